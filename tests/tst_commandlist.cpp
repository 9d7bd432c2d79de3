// A panel's command list through the real window: opened from the send boxes' menus, rows edited
// with its buttons, sent by key or run against loopback and pty peers, kept in files.

#include "app/Form1.h"
#include "components/SerialPortComponent.h"
#include "net/NetworkPanel.h"
#include "serial/SerialPanel.h"
#include "session/CommandListFile.h"
#include "tests/support/FarEnd.h"
#include "tests/support/Files.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/CommandListWindow.h"
#include "widgets/DialogFolders.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Picks the panel a test drives, so one test body can run once per data row for each panel.
// sendBox() and openList() turn the value into that panel's widgets, and farKind() into the sort
// of far end that must answer it.
enum class Panel { Network, Serial };

// The caption as the menu holds it, access key included. openList() picks the entry by this text
// and menuAccessKeysAreUnique() looks for it among the captions, so a change to the menu's wording
// must be made here too.
const QString showList = QStringLiteral("发送列表(&M)…");

// Looks a control up by object name and type. The names are the contract between these tests and
// the list window: renaming a widget there means changing the string here.
template<class Control> Control *part(const CommandListWindow *list, const char *name)
{
    return list->findChild<Control *>(QLatin1String(name));
}

// The test stands at the far end as the network panel's server, or as the device on the pty.
FarEnd::Kind farKind(Panel panel)
{
    return panel == Panel::Network ? FarEnd::Kind::ServerOfPanel : FarEnd::Kind::Device;
}

} // namespace

// Lets a Panel travel in a QVariant, which addColumn<Panel>() and QFETCH need. The macro has to
// stand at global scope, outside the unnamed namespace, and before the first use of the type as a
// column.
Q_DECLARE_METATYPE(Panel)

class tst_CommandList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, and for data-driven
    // tests around each row, so no list, link or typed text carries over from one row to the next.
    void init();
    void cleanup();

    void opensFromEachSendBoxWithoutBlocking_data();
    void opensFromEachSendBoxWithoutBlocking();
    void menuAccessKeysAreUnique_data();
    void menuAccessKeysAreUnique();
    void rowsAreAddedEditedMovedAndDeleted();
    void keySendsItsRow_data();
    void keySendsItsRow();
    void sequenceRuns_data();
    void sequenceRuns();
    void threeRunsEndWithTheSummary();
    void stopEndsTheRun_data();
    void stopEndsTheRun();
    void linkClosingFailsTheRun();
    void rowWithAnErrorShowsItAndDoesNotRun();
    void exportThenImportRoundTrip();
    void brokenFileIsRefusedWithABox_data();
    void brokenFileIsRefusedWithABox();
    void tabReachesEveryControl();

private:
    Form1 &form() const { return m_window->form(); }
    TextArea *sendBox(Panel panel) const;
    // Opens the panel's list from its send box's menu, and waits until it is shown.
    CommandListWindow *openList(Panel panel);
    // Adds a row through the buttons and the editors below the table.
    void addRow(
        CommandListWindow *list, const QString &name, const QString &text, bool hex = false);
    QString status(const CommandListWindow *list) const;

    // All three are made anew in init() and released in cleanup(), whose order of release differs
    // from the order here.
    std::unique_ptr<SerialWindow> m_window;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<FarEnd> m_far;
};

void tst_CommandList::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
    // Set up before a test body can open a file dialog or raise a message box, since those are
    // answered from its queue of paths and noted in its records.
    m_answerer = std::make_unique<ModalAnswerer>();
    // This does not bring a link up yet. Tests that need one call bringUp() with the kind of far
    // end, while those about editing or files work without a link.
    m_far = std::make_unique<FarEnd>(*m_window);
}

void tst_CommandList::cleanup()
{
    // The window goes first, while the far end and the answerer still exist. Resetting an empty
    // pointer does nothing, so this also holds when init() stopped at its check.
    m_window.reset();
    m_far.reset();
    m_answerer.reset();
}

TextArea *tst_CommandList::sendBox(Panel panel) const
{
    return panel == Panel::Network ? form().TCPSeText : form().COMSeText;
}

CommandListWindow *tst_CommandList::openList(Panel panel)
{
    // Goes through the menu as a user would rather than showing the window directly. A failed pick
    // gives nullptr, which the callers check before they use the list.
    if (!pickFromMenu(sendBox(panel), showList)) {
        return nullptr;
    }
    // Read only after the menu entry was picked. The pointer is borrowed from the panel's view;
    // the tests never delete it.
    CommandListWindow *list = panel == Panel::Network ? form().networkPanel()->view().commandList()
                                                      : form().serialPanel()->view().commandList();
    // Being shown is not enough: a widget reports hasFocus() only in the active window, and
    // addRow() checks just that, so activation is awaited as well.
    if (!QTest::qWaitForWindowExposed(list) || !QTest::qWaitForWindowActive(list)) {
        return nullptr;
    }
    return list;
}

void tst_CommandList::addRow(
    CommandListWindow *list, const QString &name, const QString &text, bool hex)
{
    // The new row becomes the one the editors below the table work on, so everything typed from
    // here on lands in it.
    click(part<QPushButton>(list, "addRow"));
    auto *nameBox = part<QLineEdit>(list, "commandName");
    // Adding a row must put the cursor in the name box by itself; no setFocus() is called here, so
    // that the check means something.
    QVERIFY(nameBox->hasFocus());
    // Selects whatever name the row starts with, so that typing replaces it instead of adding to
    // it.
    QTest::keyClick(nameBox, Qt::Key_A, Qt::ControlModifier);
    type(nameBox, name);
    auto *textBox = part<QPlainTextEdit>(list, "commandText");
    textBox->setFocus();
    // Typed without selecting first, which relies on a new row's text being empty. Likewise the
    // click on the hex box below relies on it starting unchecked, as a click only toggles.
    type(textBox, text);
    if (hex) {
        click(part<QCheckBox>(list, "commandHex"));
    }
}

QString tst_CommandList::status(const CommandListWindow *list) const
{
    return part<QLabel>(list, "listStatus")->text();
}

void tst_CommandList::opensFromEachSendBoxWithoutBlocking_data()
{
    QTest::addColumn<Panel>("panel");
    QTest::addColumn<QString>("title");
    QTest::newRow("network") << Panel::Network << QStringLiteral("TCP/UDP发送列表");
    QTest::newRow("serial") << Panel::Serial << QStringLiteral("COM发送列表");
}

void tst_CommandList::opensFromEachSendBoxWithoutBlocking()
{
    QFETCH(Panel, panel);
    QFETCH(QString, title);
    CommandListWindow *list = openList(panel);
    QVERIFY(list);
    QCOMPARE(list->windowTitle(), title);
    QVERIFY(list->isWindow());
    QCOMPARE(list->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    // The main window still takes input: its send box is typed into and its button sends.
    QVERIFY(m_far->bringUp(farKind(panel)));
    sendBox(panel)->setFocus();
    // The send box can hold text from the start, as linkClosingFailsTheRun() shows, so it is
    // replaced; otherwise the four bytes read below would not be "main".
    QTest::keyClick(sendBox(panel), Qt::Key_A, Qt::ControlModifier);
    type(sendBox(panel), QStringLiteral("main"));
    click(panel == Panel::Network ? form().TCPSend : form().COMSend);
    QCOMPARE(m_far->received(4), QByteArray("main"));
    // Asked again, the same window comes to the front.
    form().activateWindow();
    // The main window has to be in front first, or the wait for activation in openList() would
    // prove nothing about the list coming forward again.
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    QCOMPARE(openList(panel), list);
    // The pointer comparison alone would miss a second window left open beside the first. Counting
    // visible top-level windows with this title would then give 2.
    int shown = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        shown += widget->isVisible() && widget->windowTitle() == title;
    }
    QCOMPARE(shown, 1);
}

void tst_CommandList::menuAccessKeysAreUnique_data()
{
    QTest::addColumn<Panel>("panel");
    QTest::newRow("network") << Panel::Network;
    QTest::newRow("serial") << Panel::Serial;
}

void tst_CommandList::menuAccessKeysAreUnique()
{
    QFETCH(Panel, panel);
    const QStringList captions = menuCaptions(sendBox(panel));
    QVERIFY(captions.contains(showList));
    QSet<QChar> keys;
    for (const QString &caption : captions) {
        // The character after the ampersand is the access key: "发送列表(&M)…" yields M. Captions
        // without an ampersand, or with one at the very end, have no key to compare.
        const qsizetype at = caption.indexOf(u'&');
        if (at < 0 || at + 1 >= caption.size()) {
            continue;
        }
        // Access keys ignore case, so "&m" and "&M" must count as a clash.
        const QChar key = caption.at(at + 1).toUpper();
        QVERIFY2(!keys.contains(key), qPrintable(caption));
        keys.insert(key);
    }
    // Guards against the loop passing because it found hardly any keys to compare.
    QVERIFY(keys.size() >= 3);
}

void tst_CommandList::rowsAreAddedEditedMovedAndDeleted()
{
    CommandListWindow *list = openList(Panel::Network);
    QVERIFY(list);
    addRow(list, QStringLiteral("甲"), QStringLiteral("one"));
    addRow(list, QStringLiteral("乙"), QStringLiteral("55 AA"), true);
    addRow(list, QStringLiteral("丙"), QStringLiteral("send x\nexpect y"));
    auto *table = part<QTableWidget>(list, "commandTable");
    QCOMPARE(table->rowCount(), 3);
    // The key follows from the row's place: index 1 has F2, though no key was ever typed.
    QCOMPARE(list->rows().at(1),
        (CommandRow { QStringLiteral("乙"), QStringLiteral("55 AA"), true, QStringLiteral("F2") }));
    QCOMPARE(table->item(1, CommandListWindow::HexColumn)->checkState(), Qt::Checked);
    QCOMPARE(table->item(2, CommandListWindow::KeyColumn)->text(), QStringLiteral("F3"));
    // A screen reader hears each cell with its column.
    QAccessibleInterface *cells = QAccessible::queryAccessibleInterface(table);
    QVERIFY(cells && cells->tableInterface());
    // Each expected name is the column's heading, a space and the value. The line break in the
    // text is spoken as ⏎, and the check state as 否 or 是.
    const QPair<int, QString> spoken[] = { { CommandListWindow::NameColumn, u"名称 丙"_qs },
        { CommandListWindow::TextColumn, u"内容 send x ⏎ expect y"_qs },
        { CommandListWindow::HexColumn, u"16进制 否"_qs },
        { CommandListWindow::KeyColumn, u"键 F3"_qs } };
    for (const auto &[column, name] : spoken) {
        QAccessibleInterface *cell = cells->tableInterface()->cellAt(2, column);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), name);
    }
    QCOMPARE(
        cells->tableInterface()->cellAt(1, CommandListWindow::HexColumn)->text(QAccessible::Name),
        u"16进制 是"_qs);
    // The third row goes up, above the second.
    click(part<QPushButton>(list, "moveUp"));
    // addRow() left the third row current, so the button moved that one. The keys stay with the
    // places: 丙 gives up F3 and takes F2.
    QCOMPARE(list->rows().at(1).name, QStringLiteral("丙"));
    QCOMPARE(list->rows().at(1).key, QStringLiteral("F2"));
    // The selection has to follow the moved row for this to undo the move; if it stayed at the
    // third place, 丙 would not return there.
    click(part<QPushButton>(list, "moveDown"));
    QCOMPARE(list->rows().at(2).name, QStringLiteral("丙"));
    // Its text edited below the table.
    auto *textBox = part<QPlainTextEdit>(list, "commandText");
    textBox->setFocus();
    // Ctrl+End puts the cursor behind the last line, so the typed words extend "expect y" and not
    // the first line.
    QTest::keyClick(textBox, Qt::Key_End, Qt::ControlModifier);
    type(textBox, QStringLiteral(" within 300"));
    QCOMPARE(list->rows().at(2).text, QStringLiteral("send x\nexpect y within 300"));
    table->selectRow(0);
    click(part<QPushButton>(list, "removeRow"));
    QCOMPARE(list->rows().size(), 2);
    QCOMPARE(list->rows().at(0).name, QStringLiteral("乙"));
    // With the first row gone the rest move up, so 乙 changes from F2 to F1.
    QCOMPARE(list->rows().at(0).key, QStringLiteral("F1"));
}

void tst_CommandList::keySendsItsRow_data()
{
    QTest::addColumn<Panel>("panel");
    QTest::newRow("network") << Panel::Network;
    QTest::newRow("serial") << Panel::Serial;
}

void tst_CommandList::keySendsItsRow()
{
    QFETCH(Panel, panel);
    QVERIFY(m_far->bringUp(farKind(panel)));
    CommandListWindow *list = openList(panel);
    QVERIFY(list);
    addRow(list, QStringLiteral("一"), QStringLiteral("first\n"));
    addRow(list, QStringLiteral("二"), QStringLiteral("41 42"), true);
    // The starting count is kept so that only the bytes sent by the two keys are measured.
    const qint32 txBefore = panel == Panel::Network ? form().TCPTxCount() : form().COMTxCount();
    // The key is pressed wherever editing left the focus, without going to the table first,
    // because the row keys must work throughout the list window.
    QTest::keyClick(list->focusWidget(), Qt::Key_F1);
    // The line feed in the row goes out as CR LF, which makes 5 + 2 = 7 bytes.
    QCOMPARE(m_far->received(7), QByteArray("first\r\n"));
    QTest::keyClick(list->focusWidget(), Qt::Key_F2);
    // In a hex row "41 42" stands for two bytes, 0x41 and 0x42, and not for five characters.
    QCOMPARE(m_far->received(2), QByteArray("AB"));
    // 7 bytes from the first row and 2 from the second make 9. The count is polled, as it need not
    // be up to date the moment the bytes arrive.
    QTRY_COMPARE(panel == Panel::Network ? form().TCPTxCount() : form().COMTxCount(), txBefore + 9);
    // A double-click on the first row and the send button with the second selected do the same.
    auto *table = part<QTableWidget>(list, "commandTable");
    // The rectangle is in the viewport's coordinates, so the clicks below go to the viewport and
    // not to the table itself.
    const QRect first = table->visualItemRect(table->item(0, CommandListWindow::NameColumn));
    // As a hand does it: the first press selects the row, the second makes the double-click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(m_far->received(7), QByteArray("first\r\n"));
    table->selectRow(1);
    click(part<QPushButton>(list, "sendRow"));
    QCOMPARE(m_far->received(2), QByteArray("AB"));
}

void tst_CommandList::sequenceRuns_data()
{
    QTest::addColumn<Panel>("panel");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("result");
    // Only the start of the status is compared, so the rest of a passing message may vary from run
    // to run.
    QTest::newRow("network-answers") << Panel::Network << true << QStringLiteral("通过 ");
    QTest::newRow("serial-answers") << Panel::Serial << true << QStringLiteral("通过 ");
    // Steps count from 1: "send ping" is step 1 and the expect that times out is step 2. The 300
    // ms must match the row text that sequenceRuns() types for a silent peer.
    QTest::newRow("network-silent")
        << Panel::Network << false
        << QStringLiteral("失败：第 2 步 expect \"pong\" 300 ms 内未收到");
    QTest::newRow("serial-silent")
        << Panel::Serial << false
        << QStringLiteral("失败：第 2 步 expect \"pong\" 300 ms 内未收到");
}

void tst_CommandList::sequenceRuns()
{
    QFETCH(Panel, panel);
    QFETCH(bool, answers);
    QFETCH(QString, result);
    QVERIFY(m_far->bringUp(farKind(panel)));
    CommandListWindow *list = openList(panel);
    QVERIFY(list);
    // The answered case gets a generous limit so a slow machine does not fail it; the silent case
    // gets a short one because it has to run out.
    addRow(list, QStringLiteral("握手"),
        answers ? QStringLiteral("send ping\nexpect pong within 5000")
                : QStringLiteral("send ping\nexpect pong within 300"));
    click(part<QPushButton>(list, "sendRow"));
    QCOMPARE(m_far->received(4), QByteArray("ping"));
    // The row shows the step it waits at.
    auto *table = part<QTableWidget>(list, "commandTable");
    QTRY_VERIFY(table->item(0, CommandListWindow::NameColumn)->text().contains(u"第 2 步"));
    if (answers) {
        // The reply comes in two pieces with other bytes in front. The expect must skip the ".."
        // and join "po" and "ng", so a search of each piece alone would not find "pong".
        QVERIFY(m_far->write("..po"));
        QTest::qWait(20);
        QVERIFY(m_far->write("ng"));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(status(list).startsWith(result), qPrintable(status(list)), 10000);
    // Once the run is over, the step shown in the cell is gone and the plain name is back.
    QCOMPARE(table->item(0, CommandListWindow::NameColumn)->text(), QStringLiteral("握手"));
}

void tst_CommandList::threeRunsEndWithTheSummary()
{
    QVERIFY(m_far->bringUp(farKind(Panel::Network)));
    // The peer answers each ping.
    LoopbackPeer *peer = m_far->peer();
    // The lambda keeps its own tally between calls and compares it with the pings in all that was
    // received. With 2 pings counted and 1 answered it writes one more "pong"; two pings arriving
    // together get two answers, and a ping cut in half waits until it is whole.
    connect(
        peer->socket(), &QTcpSocket::readyRead, this, [peer, answered = qsizetype(0)]() mutable {
            for (const qsizetype pings = peer->received().count("ping"); answered < pings;
                 ++answered) {
                peer->socket()->write("pong");
            }
        });
    CommandListWindow *list = openList(Panel::Network);
    QVERIFY(list);
    addRow(list, QStringLiteral("三次"), QStringLiteral("send ping\nexpect pong within 5000"));
    part<QSpinBox>(list, "runTimes")->setValue(3);
    click(part<QPushButton>(list, "runRow"));
    // The limit covers all three runs, each of which could wait up to 5000 ms for its pong.
    QTRY_VERIFY2_WITH_TIMEOUT(status(list).startsWith(QStringLiteral("运行 3 次，通过 3，失败 0")),
        qPrintable(status(list)), 20000);
    // Beyond the totals, the summary must also name the expect step.
    QVERIFY2(status(list).contains(u"expect \"pong\""), qPrintable(status(list)));
}

void tst_CommandList::stopEndsTheRun_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("escape") << true;
    QTest::newRow("stop-button") << false;
}

void tst_CommandList::stopEndsTheRun()
{
    QFETCH(bool, escape);
    QVERIFY(m_far->bringUp(farKind(Panel::Serial)));
    CommandListWindow *list = openList(Panel::Serial);
    QVERIFY(list);
    // A one-minute wait outlasts every check below, so the run cannot end by itself and pass for
    // one that was stopped.
    addRow(list, QStringLiteral("长"), QStringLiteral("send a\nwait 60000"));
    part<QSpinBox>(list, "runTimes")->setValue(0);
    click(part<QPushButton>(list, "runRow"));
    QCOMPARE(m_far->received(1), QByteArray("a"));
    // Makes sure the run is inside the wait before it is stopped, so the stop has to cut a step
    // short rather than fall between steps.
    QTRY_VERIFY(status(list).contains(u"第 2 步"));
    if (escape) {
        QTest::keyClick(list->focusWidget(), Qt::Key_Escape);
    } else {
        click(part<QPushButton>(list, "stopRun"));
    }
    QTRY_VERIFY2(status(list).contains(u"已停止"), qPrintable(status(list)));
    // Stopped, the row sends again at once.
    QTest::keyClick(list->focusWidget(), Qt::Key_F1);
    // The "a" from the stopped run was already taken above, so this one shows that the row began
    // again at its first step.
    QCOMPARE(m_far->received(1), QByteArray("a"));
    // The second run would otherwise still be in its long wait when the test ends.
    click(part<QPushButton>(list, "stopRun"));
}

void tst_CommandList::linkClosingFailsTheRun()
{
    QVERIFY(m_far->bringUp(farKind(Panel::Network)));
    CommandListWindow *list = openList(Panel::Network);
    QVERIFY(list);
    // The 20000 ms limit is longer than the 10000 ms allowed for the final check, so the failure
    // seen there comes from the closed link and not from the expect running out.
    addRow(list, QStringLiteral("断"), QStringLiteral("send ping\nexpect pong within 20000"));
    click(part<QPushButton>(list, "sendRow"));
    QCOMPARE(m_far->received(4), QByteArray("ping"));
    // Meanwhile the main window's send button sends its box as ever.
    click(form().TCPSend);
    // The box's own text is 8 characters, and CR LF brings it to 10 bytes.
    QCOMPARE(m_far->received(10), QByteArray("tldp.org\r\n"));
    // The other traffic must leave the run alone: it is still waiting at its second step.
    QVERIFY(status(list).contains(u"第 2 步"));
    m_far->peer()->socket()->disconnectFromHost();
    QTRY_VERIFY2_WITH_TIMEOUT(
        status(list).contains(QStringLiteral("链路已断开")), qPrintable(status(list)), 10000);
}

void tst_CommandList::rowWithAnErrorShowsItAndDoesNotRun()
{
    QVERIFY(m_far->bringUp(farKind(Panel::Network)));
    CommandListWindow *list = openList(Panel::Network);
    QVERIFY(list);
    addRow(list, QStringLiteral("坏"), QStringLiteral("send a\nwait soon"));
    auto *table = part<QTableWidget>(list, "commandTable");
    // The error shows as soon as the row is typed, both as a tooltip on its name and in the
    // status, before anything tries to run it.
    QVERIFY2(table->item(0, CommandListWindow::NameColumn)->toolTip().startsWith(u"第 2 行："),
        qPrintable(table->item(0, CommandListWindow::NameColumn)->toolTip()));
    QVERIFY(status(list).contains(u"第 2 行："));
    const qint32 txBefore = form().TCPTxCount();
    QTest::keyClick(list->focusWidget(), Qt::Key_F1);
    click(part<QPushButton>(list, "runRow"));
    // That nothing is sent cannot be polled for, so bytes sent by mistake get a moment to arrive
    // before the checks.
    QTest::qWait(100);
    QCOMPARE(form().TCPTxCount(), txBefore);
    // Not even the valid "send a" may go out: the whole row is checked before its first step runs.
    QVERIFY(m_far->peer()->received().isEmpty());
    QVERIFY(status(list).contains(u"第 2 行："));
}

void tst_CommandList::exportThenImportRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.json"));
    CommandListWindow *list = openList(Panel::Serial);
    QVERIFY(list);
    // The doubled backslashes put the characters \r\n as written into the row, followed by a real
    // line break, so the file has to keep the two apart.
    addRow(list, QStringLiteral("复位"), QStringLiteral("send AT+RST\\r\\n\nexpect OK"));
    addRow(list, QStringLiteral("握手"), QStringLiteral("55 AA 0D"), true);
    const QList<CommandRow> rows = list->rows();
    // The dialog's answer must be queued before the click that opens it. The same goes for the two
    // imports below, which need one path each.
    m_answerer->paths << path;
    click(part<QPushButton>(list, "exportList"));
    QVERIFY(QFile::exists(path));
    QString reason;
    // Read back directly as well, so that an error shared by the export and import buttons cannot
    // hide itself.
    QCOMPARE(CommandListFile::read(path, &reason), rows);

    // Imported into the other panel's list, and again added after the rows there.
    CommandListWindow *other = openList(Panel::Network);
    QVERIFY(other);
    m_answerer->paths << path << path;
    click(part<QPushButton>(other, "importList"));
    QCOMPARE(other->rows(), rows);
    click(part<QPushButton>(other, "importList"));
    // Importing adds to what is there: 2 rows and 2 more make 4.
    QCOMPARE(other->rows().size(), 4);
    QCOMPARE(other->rows().at(3).name, QStringLiteral("握手"));
    // The key is given anew by place: this row was F2 when exported and is F4 here.
    QCOMPARE(other->rows().at(3).key, QStringLiteral("F4"));
    // Each dialog after the first starts where the last one chose.
    QCOMPARE(m_answerer->fileDialogFolders.mid(1), QStringList(2, dir.path()));
    QCOMPARE(form().dialogFolders()->files(), dir.path());
    QVERIFY(m_answerer->shown.isEmpty());
}

void tst_CommandList::brokenFileIsRefusedWithABox_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("not-json") << QByteArray("hello");
    // Starts like a proper file and breaks off inside its first row.
    QTest::newRow("truncated") << QByteArray(
        "{ \"format\": \"tessaline-command-list\", \"version\": 1, \"rows\": [ {");
    // Well-formed JSON with the right format name, so only the version number can be the ground
    // for refusing it. The next case does the same for the format name.
    QTest::newRow("newer") << QByteArray(
        "{ \"format\": \"tessaline-command-list\", \"version\": 2, \"rows\": [] }");
    QTest::newRow("other-format") << QByteArray(
        "{ \"format\": \"x\", \"version\": 1, \"rows\": [] }");
}

void tst_CommandList::brokenFileIsRefusedWithABox()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("broken.json"));
    QVERIFY(writeFile(path, contents));
    CommandListWindow *list = openList(Panel::Network);
    QVERIFY(list);
    // Gives the list something to lose, so the last check can tell an untouched list from one that
    // was cleared.
    addRow(list, QStringLiteral("留"), QStringLiteral("stay"));
    const QList<CommandRow> rows = list->rows();
    m_answerer->paths << path;
    click(part<QPushButton>(list, "importList"));
    QTRY_COMPARE(m_answerer->shown.size(), 1);
    QVERIFY2(m_answerer->shown.first().text.startsWith(QStringLiteral("无法导入：") + path),
        qPrintable(m_answerer->shown.first().text));
    // A line break must follow the path, leaving room for the reason on a line of its own.
    QVERIFY(m_answerer->shown.first().text.count(u'\n') >= 1);
    QCOMPARE(list->rows(), rows);
}

void tst_CommandList::tabReachesEveryControl()
{
    CommandListWindow *list = openList(Panel::Serial);
    QVERIFY(list);
    addRow(list, QStringLiteral("一"), QStringLiteral("one"));
    // The last row is now current and nothing is running, yet moveDown and stopRun are among the
    // names checked at the end. A disabled widget cannot take focus, so those buttons must stay
    // enabled even then.
    addRow(list, QStringLiteral("二"), QStringLiteral("two"));
    auto *table = part<QTableWidget>(list, "commandTable");
    table->setFocus();
    QSet<QWidget *> reached;
    // Forty presses are more than one round of the controls named below. Should the text box keep
    // Tab for itself, the focus would stick there and the controls after it would be missing from
    // the set.
    for (int press = 0; press < 40; ++press) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const QList<QWidget *> controls = list->findChildren<QWidget *>();
    for (QWidget *control : controls) {
        // Only direct children that accept Tab, are shown and enabled, and pass their focus to no
        // one else are held to this. Inner parts, such as a spin box's line edit, are left out.
        if (control->focusPolicy() & Qt::TabFocus && control->isVisibleTo(list)
            && control->isEnabled() && !control->focusProxy() && control->parentWidget() == list) {
            QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
            // A screen reader needs something to say for each control. An accessible name will do,
            // or else a caption; a widget without a text property gives an empty string here.
            QVERIFY2(!control->accessibleName().isEmpty()
                    || !control->property("text").toString().isEmpty(),
                qPrintable(control->objectName()));
        }
    }
    // The loop above skips a control that no longer accepts Tab at all, so the expected ones are
    // also listed by name. The status label is among them, so it can be reached by keyboard too.
    for (const char *name : { "commandTable", "commandName", "commandText", "commandHex", "addRow",
             "removeRow", "moveUp", "moveDown", "sendRow", "runRow", "stopRun", "importList",
             "exportList", "runTimes", "listStatus" }) {
        QWidget *control = list->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(control && reached.contains(control), name);
    }
}

// Supplies main() with the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_CommandList)
#include "tst_commandlist.moc"
