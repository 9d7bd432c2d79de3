/*
 * Starts the program inside the test process and checks what it leaves in its data folder, how it
 * looks that folder up, and that its window opens and is deleted once closed. Tests that touch the
 * folder first set up a temporary home, or alter the environment and put it back, because the
 * startup and lookup code takes no path from them. Main() returns with the window showing, so the
 * tests themselves keep events running while they wait.
 */
#include "app/Form1.h"
#include "app/Module1.h"
#include "tests/support/Files.h"
#include "tests/support/ShownForm.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace {

// Both names serve twice: for the files in the program's folder and for the shipped ones under
// resources.
const QString serialFile = QStringLiteral("MSCOMM32.OCX");
const QString socketFile = QStringLiteral("MSWINSCK.OCX");

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void provisions_data();
    void provisions();
    void builtInFilesMatchTheShippedOnes_data();
    void builtInFilesMatchTheShippedOnes();
    void unwritableFolderStillOpensTheWindow();
    void otherFolderIdsGiveNothing();
    void homeWithoutHomeVariable_data();
    void homeWithoutHomeVariable();
};

void tst_Startup::provisions_data()
{
    QTest::addColumn<QByteArray>("serialBefore"); // empty: absent
    QTest::addColumn<QByteArray>("socketBefore");

    QTest::newRow("both-absent") << QByteArray() << QByteArray();
    QTest::newRow("serial-absent") << QByteArray() << QByteArray("their socket file");
    QTest::newRow("socket-absent") << QByteArray("COM1 /dev/ttyUSB3\n") << QByteArray();
    QTest::newRow("both-present-other-content")
        << QByteArray("COM1 /dev/ttyUSB3\n") << QByteArray("their socket file");
}

void tst_Startup::provisions()
{
    QFETCH(QByteArray, serialBefore);
    QFETCH(QByteArray, socketBefore);

    TempHome home;
    QVERIFY(home.isValid());
    const QDir folder(home.programFolder());
    // With both files absent the folder is not made here, so that row also needs startup to make
    // it.
    if (!serialBefore.isEmpty() || !socketBefore.isEmpty()) {
        QVERIFY(QDir().mkpath(folder.path()));
    }
    if (!serialBefore.isEmpty()) {
        QVERIFY(writeFile(folder.filePath(serialFile), serialBefore));
    }
    if (!socketBefore.isEmpty()) {
        QVERIFY(writeFile(folder.filePath(socketFile), socketBefore));
    }

    Main();
    QPointer<Form1> form = shownForm();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("Tessaline_V3.1.1"));
    form->close();
    // The pointer clears only when the form is deleted, so a window that merely hides on closing
    // fails here.
    QTRY_VERIFY(form.isNull());

    // A file that was there is left alone; a missing one is its built-in copy, whole.
    QCOMPARE(readFile(folder.filePath(serialFile)),
        serialBefore.isEmpty() ? readFile(QStringLiteral(":/CUSTOM/101")) : serialBefore);
    QCOMPARE(readFile(folder.filePath(socketFile)),
        socketBefore.isEmpty() ? readFile(QStringLiteral(":/CUSTOM/102")) : socketBefore);
    // Hidden files count too, so a leftover beside the two would fail the test.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void tst_Startup::builtInFilesMatchTheShippedOnes_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("shipped");

    const QString resources = QStringLiteral(TESSALINE_SOURCE_DIR "/resources/");
    QTest::newRow("101") << QStringLiteral(":/CUSTOM/101") << resources + serialFile;
    QTest::newRow("102") << QStringLiteral(":/CUSTOM/102") << resources + socketFile;
}

void tst_Startup::builtInFilesMatchTheShippedOnes()
{
    QFETCH(QString, resource);
    QFETCH(QString, shipped);

    const QByteArray content = readFile(resource);
    // Two empty reads would compare equal below, so an empty resource has to fail first.
    QVERIFY(!content.isEmpty());
    QCOMPARE(content, readFile(shipped));
}

void tst_Startup::unwritableFolderStillOpensTheWindow()
{
    TempHome home;
    QVERIFY(home.isValid());
    // A plain file where the folder should be: it can be neither made nor written into, even
    // for root.
    QVERIFY(writeFile(home.programFolder(), QByteArray("in the way")));

    Main();
    QPointer<Form1> form = shownForm();
    QVERIFY(form);
    form->close();
    QTRY_VERIFY(form.isNull());
    // Startup must neither replace nor write to the file in its way.
    QCOMPARE(readFile(home.programFolder()), QByteArray("in the way"));
}

void tst_Startup::otherFolderIdsGiveNothing()
{
    TempHome home;
    QVERIFY(home.isValid());
    QCOMPARE(GetSpecialFolder(37), home.programFolder());
    QVERIFY(QFileInfo(home.programFolder()).isDir());
    // A null and an empty QString compare equal, so either one passes.
    QCOMPARE(GetSpecialFolder(36), QString());
    QCOMPARE(GetSpecialFolder(0), QString());
}

void tst_Startup::homeWithoutHomeVariable_data()
{
    QTest::addColumn<QByteArray>("home"); // null: unset
    QTest::addColumn<bool>("dataHomeSet");

    QTest::newRow("home-unset") << QByteArray() << false;
    // Empty but not null, so HOME is set to nothing rather than removed.
    QTest::newRow("home-empty") << QByteArray("") << false;
    QTest::newRow("data-home-wins") << QByteArray() << true;
}

void tst_Startup::homeWithoutHomeVariable()
{
    QFETCH(QByteArray, home);
    QFETCH(bool, dataHomeSet);

    // The separate flag tells an unset variable from an empty one, so each comes back as it was.
    const auto keep = [](const char *name) {
        return qScopeGuard([name, value = qgetenv(name), set = qEnvironmentVariableIsSet(name)] {
            set ? qputenv(name, value) : qunsetenv(name);
        });
    };
    // Saved before dataHome is made; locals are destroyed in reverse order, so these values go
    // back after it is gone.
    const auto keepHome = keep("HOME");
    const auto keepDataHome = keep("XDG_DATA_HOME");
    std::optional<TempHome> dataHome;
    if (dataHomeSet) {
        dataHome.emplace();
        QVERIFY(dataHome->isValid());
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
    home.isNull() ? qunsetenv("HOME") : qputenv("HOME", home);

    // The user database gives the expected home without reading HOME, which both fallback rows
    // leave without a usable path.
    const passwd *user = getpwuid(getuid());
    QVERIFY(user && user->pw_dir);
    const QString userHome = QFile::decodeName(user->pw_dir);
    const QString expected = dataHome ? dataHome->programFolder()
                                      : userHome + QStringLiteral("/.local/share/tessaline");
    // Folders of the real home that the lookup makes go again afterwards.
    QStringList made;
    // Must run before the lookup, while missing folders can still be told from existing ones.
    // Parents come first and prepend reverses them: if only .local exists, made holds
    // share/tessaline, then share, so the child is removed before its parent.
    for (const QString &folder : { userHome + QStringLiteral("/.local"),
             userHome + QStringLiteral("/.local/share"), expected }) {
        if (!QFileInfo::exists(folder)) {
            made.prepend(folder);
        }
    }
    // Runs even when a check below returns early, and rmdir takes only empty folders, so anything
    // with content stays.
    const auto removeMade = qScopeGuard([&made] {
        for (const QString &folder : made) {
            QDir().rmdir(folder);
        }
    });

    QCOMPARE(GetSpecialFolder(37), expected);
    QVERIFY(QFileInfo(expected).isDir());
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
