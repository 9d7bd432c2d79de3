/*
 * Starts the real program and reads from /proc how it runs: which executable the process ended up
 * as, which allocator settings it was given and whether its heap is marked for large pages. The
 * helpers each read one /proc or /sys file afresh and give a plain answer when it cannot be
 * opened. The main test waits until the process catches SIGTERM before it looks at anything,
 * because before that the process may still be the starting program. A second test runs the
 * starting program alone in a folder and checks how it reports that it cannot go on.
 */
#include "tests/support/TempHome.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer brings its own malloc in place of glibc's, so the glibc setting has no effect on the
// heap and the heap check is left out in such builds.
constexpr bool ownAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool ownAllocator = true;
#else
constexpr bool ownAllocator = false;
#endif
#else
constexpr bool ownAllocator = false;
#endif

// The kernel puts brackets around the mode in force, as in "always [madvise] never". A system
// without the file counts as not offering large pages.
bool systemOffersLargePages()
{
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return mode.open(QIODevice::ReadOnly) && !mode.readLine().contains("[never]");
}

QByteArray environmentOf(qint64 pid, const QByteArray &name)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        // Differs from the empty result for a variable that is not set, so a failed read cannot
        // pass for an expected empty value.
        return "(unreadable)";
    }
    const QList<QByteArray> entries = file.readAll().split('\0');
    for (qsizetype at = 0; at < entries.size(); ++at) {
        if (!entries[at].startsWith(name + '=')) {
            continue;
        }
        // glibc's loader ends each setting in place where it reads them.
        QByteArray value = entries[at].sliced(name.size() + 1);
        // The ':' between two settings may have become a zero byte, which the split above took for
        // the end of an entry. The pieces "glibc.malloc.arena_max=2" and "glibc.malloc.hugetlb=1"
        // are joined again with ':'.
        while (++at < entries.size() && entries[at].startsWith("glibc.")) {
            value += ':' + entries[at];
        }
        return value;
    }
    return {};
}

// Whether any part of the process's heap is marked for large pages.
bool heapAdvised(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // In smaps a mapping starts with a line that carries its name and ends with its VmFlags line.
    // The flag is cleared there so that the next mapping is not taken for the heap.
    bool inHeap = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.contains(" [heap]")) {
            inHeap = true;
        } else if (inHeap && line.startsWith("VmFlags:")) {
            // The added blank lets "hg" match as a whole word at the end of the line too.
            if ((line + ' ').contains(" hg ")) {
                return true;
            }
            inHeap = false;
        }
    }
    return false;
}

bool catchesTerm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            // SigCgt is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15, so the
            // bit looked at is 0x4000.
            return ((line.sliced(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        }
    }
    return false;
}

} // namespace

class tst_LargePages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programRunsOnLargePages_data();
    void programRunsOnLargePages();
    void startWithoutTheWindowProgram();
};

void tst_LargePages::programRunsOnLargePages_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("advised");

    // Expected values depend on the machine: where the kernel has large pages turned off, the
    // program must leave the settings as they were.
    const bool offered = systemOffersLargePages();
    QTest::newRow("nothing set") << QByteArray()
                                 << (offered ? QByteArray("glibc.malloc.hugetlb=1") : QByteArray())
                                 << offered;
    QTest::newRow("another setting kept")
        << QByteArray("glibc.malloc.arena_max=2")
        << (offered ? QByteArray("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1")
                    : QByteArray("glibc.malloc.arena_max=2"))
        << offered;
    QTest::newRow("the user's own choice")
        << QByteArray("glibc.malloc.hugetlb=0") << QByteArray("glibc.malloc.hugetlb=0") << false;
}

void tst_LargePages::programRunsOnLargePages()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, expected);
    QFETCH(bool, advised);

    TempHome home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configHome());
    // A value inherited from the shell that runs the tests would change the result, so it goes
    // first; an empty given value leaves the variable unset.
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    if (!given.isEmpty()) {
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(given));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TESSALINE_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    // Once it takes SIGTERM in hand, its window is being made: the window program has taken over
    // the process the program a user starts began.
    QTRY_VERIFY_WITH_TIMEOUT(catchesTerm(program.processId()), 30000);
    const QString running
        = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(program.processId()));
    // The process id is still the one that was started, so this shows that the executable was
    // replaced within the same process.
    QVERIFY2(running.endsWith(QStringLiteral("/libexec/tessaline/tessaline")), qPrintable(running));

    QCOMPARE(environmentOf(program.processId(), "GLIBC_TUNABLES"), expected);
    if (!ownAllocator) {
        QCOMPARE(heapAdvised(program.processId()), advised);
    }
    // The handler is known to be in place by now. Without it SIGTERM would kill the process, and
    // the exit below would not be a normal one.
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void tst_LargePages::startWithoutTheWindowProgram()
{
    // The program a user starts, alone in a folder of its own.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString alone = folder.filePath(QStringLiteral("tessaline"));
    QVERIFY(QFile::copy(QStringLiteral(TESSALINE_PROGRAM), alone));
    QProcess program;
    program.start(alone, { QStringLiteral("--version") });
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // 127 is also what a shell returns for a command it cannot find.
    QCOMPARE(program.exitCode(), 127);
    const QByteArray said = program.readAllStandardError();
    QVERIFY2(said.contains("cannot start") && said.contains("No such file"), said.constData());
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(tst_LargePages)
#include "tst_largepages.moc"
