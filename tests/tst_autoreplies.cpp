// A panel's automatic replies through the real window: the rules' window opened from the receive
// boxes' menus, rules edited in its table from the keyboard, the caption's mark, the rules' files,
// and rules answering loopback and pty peers.

#include "app/Form1.h"
#include "components/SerialPortComponent.h"
#include "components/Winsock.h"
#include "net/NetworkPanel.h"
#include "serial/SerialPanel.h"
#include "session/AutoReplier.h"
#include "session/NetworkSession.h"
#include "session/ReplyRuleFile.h"
#include "session/SerialSession.h"
#include "tests/support/FarEnd.h"
#include "tests/support/Files.h"
#include "tests/support/FreePorts.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/AutoReplyWindow.h"
#include "widgets/DialogFolders.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Chooses which half of the main window a test drives. receiveBox(), receiveFrame(), replier() and
// openRules() test for Network and treat any other value as Serial, so a third value would quietly
// get the serial panel's widgets.
enum class Panel { Network, Serial };
// Whom the test plays: the client of the panel as a TCP server, the server of the panel as a TCP
// client, or the device on the serial panel's port.

const QString showRules = QStringLiteral("自动应答(&A)…");

// Return in a cell's editor: the view takes the edit and closes the editor once the key's event
// is over.
void commit(QWidget *editor)
{
    QTest::keyClick(editor, Qt::Key_Return);
    // The edit lands only after events are processed, so this spins the event loop until focus is
    // back on a table or nowhere. On a timeout the macro returns from commit() alone: the failure
    // is recorded, but the calling test runs on.
    QTRY_VERIFY(
        !QApplication::focusWidget() || qobject_cast<QTableWidget *>(QApplication::focusWidget()));
}

// Finds a control by its object name and type together. A wrong name or a wrong type gives null,
// and several callers use the result directly, so renaming a control in the window means changing
// the names here too.
template<class Control> Control *part(const AutoReplyWindow *rules, const char *name)
{
    return rules->findChild<Control *>(QLatin1String(name));
}

QTableWidget *tableOf(const AutoReplyWindow *rules)
{
    return part<QTableWidget>(rules, "replyTable");
}

QString cellText(const AutoReplyWindow *rules, int row, int column)
{
    // A cell that never got an item is null in QTableWidget. Returning an empty string for it
    // makes a comparison fail with a readable message instead of crashing the test.
    const QTableWidgetItem *item = tableOf(rules)->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

// QFETCH and addColumn carry values in QVariant, which needs these two declarations. They have to
// stand at global scope, after the enum and outside the unnamed namespace.
Q_DECLARE_METATYPE(Panel)
Q_DECLARE_METATYPE(FarEnd::Kind)

class tst_AutoReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // Qt Test pairs slots by name: the one ending in _data fills the table, then the slot without
    // the suffix runs once for each row. Renaming one of a pair means renaming both.
    void opensFromEachReceiveBoxWithoutBlocking_data();
    void opensFromEachReceiveBoxWithoutBlocking();
    void closesWithTheMainWindow();
    void markFollowsTheCheck_data();
    void markFollowsTheCheck();
    void settingsAreTheReplier();
    void rulesAreAddedEditedMovedAndDeleted();
    void emptyPatternIsRefused();
    void badRegexShowsQtsReasonAndCannotBeEnabled();
    void escapeCloses();
    void tabReachesEveryControlAndEachIsNamed();
    void accessKeysAreUnique();
    void rulesAnswerThePeer_data();
    void rulesAnswerThePeer();
    void hitsFollowTheirRule();
    void hitsAreShownOncePerFrame();
    void refusedRepliesAreShownBesideTheHits();
    void exportThenImportRoundTrip();
    void brokenFileChangesNothing_data();
    void brokenFileChangesNothing();

private:
    // The reference leads into m_window, so it is good only between init() and cleanup().
    Form1 &form() const { return m_window->form(); }
    TextArea *receiveBox(Panel panel) const;
    QGroupBox *receiveFrame(Panel panel) const;
    AutoReplier &replier(Panel panel) const;
    // Opens the panel's rules from its receive box's menu, and waits until they are shown.
    AutoReplyWindow *openRules(Panel panel);
    // Types over the cell's text in its editor, opened with F2, and commits it with Return.
    void typeInto(AutoReplyWindow *rules, int row, int column, const QString &text);
    // Picks a match kind in the cell's drop-down from the keyboard.
    void chooseMatch(AutoReplyWindow *rules, int row, ReplyRule::Match match);
    // Adds a rule through the button, its pattern typed into the editor the button opens.
    void addRule(AutoReplyWindow *rules, const QString &pattern, const QString &reply,
        ReplyRule::Match match = ReplyRule::Match::Contains);
    QString status(const AutoReplyWindow *rules) const;

    // These three are built anew by init() and released by cleanup() in its own explicit order, so
    // the order of declaration does not decide which goes first.
    std::unique_ptr<SerialWindow> m_window;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<FarEnd> m_far;
};

// Runs before each test function and each data row, so each gets a window, an answerer and a far
// end of its own. The far end takes the window by reference, so the window has to be made first.
// If the window is not valid, QVERIFY returns with the other two still null, which the reset()
// calls in cleanup() accept.
void tst_AutoReplies::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
    m_answerer = std::make_unique<ModalAnswerer>();
    m_far = std::make_unique<FarEnd>(*m_window);
}

// Runs after each test function and row. The window is destroyed while the far end and the
// answerer still exist, and the answerer goes last.
void tst_AutoReplies::cleanup()
{
    m_window.reset();
    m_far.reset();
    m_answerer.reset();
}

TextArea *tst_AutoReplies::receiveBox(Panel panel) const
{
    return panel == Panel::Network ? form().TCPReText : form().COMReText;
}

QGroupBox *tst_AutoReplies::receiveFrame(Panel panel) const
{
    return panel == Panel::Network ? form().Frame3 : form().Frame7;
}

// Gives the session's own replier, not the window's view of it. Tests compare it with the table's
// cells to see that an edit reached the rules, and call its setters to see that the controls
// follow.
AutoReplier &tst_AutoReplies::replier(Panel panel) const
{
    return panel == Panel::Network ? form().networkSession()->replies()
                                   : form().serialSession()->replies();
}

// Goes through the menu as a user would, then asks the panel's view for the window that the menu
// item brought up. Returns null when any step fails, so callers check the pointer before using it.
// Comparing the pointers of two calls shows whether the window was reused.
AutoReplyWindow *tst_AutoReplies::openRules(Panel panel)
{
    if (!pickFromMenu(receiveBox(panel), showRules)) {
        return nullptr;
    }
    AutoReplyWindow *rules = panel == Panel::Network ? form().networkPanel()->view().replyRules()
                                                     : form().serialPanel()->view().replyRules();
    // Being visible is not enough: the helpers find cell editors through
    // QApplication::focusWidget(), which follows the active window. Without the second wait they
    // could pick up a widget of the main window, or null.
    if (!QTest::qWaitForWindowExposed(rules) || !QTest::qWaitForWindowActive(rules)) {
        return nullptr;
    }
    return rules;
}

// Its checks return from this helper only, so after a failure the calling test carries on with the
// cell as it was. It leaves the given cell current and, once the edit is committed, the focus on
// the table.
void tst_AutoReplies::typeInto(AutoReplyWindow *rules, int row, int column, const QString &text)
{
    QTableWidget *table = tableOf(rules);
    table->setFocus();
    table->setCurrentCell(row, column);
    QTest::keyClick(table, Qt::Key_F2);
    // The table does not hand out its cell editor, but the editor takes the focus when F2 opens
    // it, so it is picked up from there.
    QWidget *editor = QApplication::focusWidget();
    // If F2 opened nothing, the focus is still on the table itself. Asking for a descendant other
    // than the table tells that case from a real editor, and keeps the typing out of the wrong
    // widget.
    QVERIFY(editor && editor != table && table->isAncestorOf(editor));
    // A screen reader says what is being typed.
    QCOMPARE(editor->accessibleName(), table->horizontalHeaderItem(column)->text());
    // Selecting everything first makes the typed text replace the old one, whatever selection the
    // editor opened with.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    type(editor, text);
    commit(editor);
}

// Home goes to the first entry and one Down follows for each step of the enum's value: a kind with
// the value 2 takes Home and two Downs. This relies on the drop-down listing the kinds in the
// order of the enum, which the last check confirms by reading the stored value back.
void tst_AutoReplies::chooseMatch(AutoReplyWindow *rules, int row, ReplyRule::Match match)
{
    QTableWidget *table = tableOf(rules);
    table->setFocus();
    table->setCurrentCell(row, AutoReplyWindow::MatchColumn);
    QTest::keyClick(table, Qt::Key_F2);
    // The cast gives null if F2 opened a plain text editor or nothing at all, and the next check
    // stops there before any key is sent.
    auto *list = qobject_cast<QComboBox *>(QApplication::focusWidget());
    QVERIFY(list);
    QCOMPARE(list->accessibleName(), QStringLiteral("方式"));
    QTest::keyClick(list, Qt::Key_Home);
    for (int step = 0; step < int(match); ++step) {
        QTest::keyClick(list, Qt::Key_Down);
    }
    commit(list);
    // The cell keeps the kind as a number under UserRole, apart from the caption it displays, so
    // this check does not depend on the wording.
    QCOMPARE(tableOf(rules)->item(row, AutoReplyWindow::MatchColumn)->data(Qt::UserRole).toInt(),
        int(match));
}

// Drives the button and the cell editors in the order a user meets them: pattern, match kind,
// reply. The new rule is left as the current row, which later steps use to remove it or to add
// after it.
void tst_AutoReplies::addRule(
    AutoReplyWindow *rules, const QString &pattern, const QString &reply, ReplyRule::Match match)
{
    QTableWidget *table = tableOf(rules);
    const int count = table->rowCount();
    click(part<QPushButton>(rules, "addRule"));
    QCOMPARE(table->rowCount(), count + 1);
    // The row is read from the table rather than taken as the last one, because a new rule goes in
    // after the current rule and may land in the middle.
    const int row = table->currentRow();
    QCOMPARE(table->currentColumn(), int(AutoReplyWindow::PatternColumn));
    // The button leaves the new rule's pattern open for typing.
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != table && table->isAncestorOf(editor));
    type(editor, pattern);
    commit(editor);
    // A new rule starts as Contains, so the drop-down is left alone for that kind. If the starting
    // kind changed, this shortcut would leave rules with the wrong one.
    if (match != ReplyRule::Match::Contains) {
        chooseMatch(rules, row, match);
    }
    typeInto(rules, row, AutoReplyWindow::ReplyColumn, reply);
}

QString tst_AutoReplies::status(const AutoReplyWindow *rules) const
{
    return part<QLabel>(rules, "replyStatus")->text();
}

// The title is also what the test counts top-level windows by, so the two panels' titles have to
// differ.
void tst_AutoReplies::opensFromEachReceiveBoxWithoutBlocking_data()
{
    QTest::addColumn<Panel>("panel");
    QTest::addColumn<QString>("title");
    QTest::newRow("network") << Panel::Network << QStringLiteral("TCP/UDP自动应答");
    QTest::newRow("serial") << Panel::Serial << QStringLiteral("COM自动应答");
}

void tst_AutoReplies::opensFromEachReceiveBoxWithoutBlocking()
{
    QFETCH(Panel, panel);
    QFETCH(QString, title);
    QVERIFY(menuCaptions(receiveBox(panel)).contains(showRules));
    AutoReplyWindow *rules = openRules(panel);
    QVERIFY(rules);
    QCOMPARE(rules->windowTitle(), title);
    // A separate, non-modal window that does not count for quitting: with WA_QuitOnClose off, a
    // rules' window left open cannot keep the application running once the main window is closed.
    QVERIFY(rules->isWindow());
    QCOMPARE(rules->windowModality(), Qt::NonModal);
    QVERIFY(!rules->testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(!QApplication::activeModalWidget());
    // The main window still takes input while the rules are open.
    form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    TextArea *send = panel == Panel::Network ? form().TCPSeText : form().COMSeText;
    send->setFocus();
    // Selecting all first removes any text the send box starts with, so the exact comparison below
    // holds.
    QTest::keyClick(send, Qt::Key_A, Qt::ControlModifier);
    type(send, QStringLiteral("main"));
    QCOMPARE(send->toPlainText(), QStringLiteral("main"));
    // Asked again, the same window comes to the front.
    QCOMPARE(openRules(panel), rules);
    // Each visible top-level widget with this title adds one, as a bool turned into a number. A
    // second window made by the second request would raise the count to 2, even if openRules()
    // still returned the first.
    int shown = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        shown += widget->isVisible() && widget->windowTitle() == title;
    }
    QCOMPARE(shown, 1);
}

// Both pointers are read after the main window has closed, so closing must hide the rules' windows
// at once without deleting them. They are opened one after the other, which also shows that the
// two panels' windows can stand side by side.
void tst_AutoReplies::closesWithTheMainWindow()
{
    AutoReplyWindow *network = openRules(Panel::Network);
    AutoReplyWindow *serial = openRules(Panel::Serial);
    QVERIFY(network && serial);
    QVERIFY(network->isVisible() && serial->isVisible());
    form().close();
    QVERIFY(!network->isVisible());
    QVERIFY(!serial->isVisible());
}

// Each panel runs once alone and once while it records to a file, because both states put a mark
// in the same caption and must not wipe each other out.
void tst_AutoReplies::markFollowsTheCheck_data()
{
    QTest::addColumn<Panel>("panel");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("caption");
    QTest::newRow("network") << Panel::Network << false << QStringLiteral("TCP/UDP接收区");
    QTest::newRow("serial") << Panel::Serial << false << QStringLiteral("COM接收区");
    QTest::newRow("network-recording") << Panel::Network << true << QStringLiteral("TCP/UDP接收区");
    QTest::newRow("serial-recording") << Panel::Serial << true << QStringLiteral("COM接收区");
}

// Follows one caption through its states. In the serial-recording row it goes from the plain title
// to title plus recording mark, then to title, recording mark and reply mark, then to title and
// reply mark once recording stops, and back to the plain title when the check is cleared.
void tst_AutoReplies::markFollowsTheCheck()
{
    QFETCH(Panel, panel);
    QFETCH(bool, recording);
    QFETCH(QString, caption);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QGroupBox *frame = receiveFrame(panel);
    QCOMPARE(frame->title(), caption);
    const QString recordingMark = recording ? PanelView::RecordingMark.toString() : QString();
    if (recording) {
        // The folder is queued before the menu item is picked, since the answerer needs it by the
        // time the dialog opens.
        m_answerer->paths << dir.path();
        QVERIFY(pickFromMenu(receiveBox(panel), QStringLiteral("记录到文件(&L)…")));
        QCOMPARE(frame->title(), caption + recordingMark);
    }
    AutoReplyWindow *rules = openRules(panel);
    QVERIFY(rules);
    auto *enabled = part<QCheckBox>(rules, "repliesEnabled");
    QVERIFY(enabled);
    QVERIFY(!enabled->isChecked());
    click(enabled);
    QVERIFY(replier(panel).isEnabled());
    QCOMPARE(frame->title(), caption + recordingMark + QStringLiteral(" ● 自动应答"));
    // Only this panel's caption.
    QGroupBox *other = receiveFrame(panel == Panel::Network ? Panel::Serial : Panel::Network);
    // The two panels have a replier each, so switching one on must leave the other's caption
    // alone.
    QVERIFY(!other->title().contains(u"自动应答"));
    if (recording) {
        // Stopping takes out only the recording mark from the middle; the reply mark moves up next
        // to the caption.
        QVERIFY(pickFromMenu(receiveBox(panel), QStringLiteral("停止记录(&O)")));
        QCOMPARE(frame->title(), caption + QStringLiteral(" ● 自动应答"));
    }
    click(enabled);
    QVERIFY(!replier(panel).isEnabled());
    QCOMPARE(frame->title(), caption);
    // Switched on elsewhere (a kept setting), the check and the mark follow.
    replier(panel).setEnabled(true);
    QVERIFY(enabled->isChecked());
    QCOMPARE(frame->title(), caption + QStringLiteral(" ● 自动应答"));
}

// Checks both directions: what is typed or clicked reaches the serial replier, and what is set on
// the replier shows up in the controls.
void tst_AutoReplies::settingsAreTheReplier()
{
    AutoReplyWindow *rules = openRules(Panel::Serial);
    QVERIFY(rules);
    auto *gap = part<QSpinBox>(rules, "gapMs");
    auto *byLine = part<QCheckBox>(rules, "byLine");
    QVERIFY(gap && byLine);
    QCOMPARE(gap->value(), AutoReplier::DefaultGapMs);
    // Pins the number itself, since the line above would still pass if the constant and the box
    // changed together.
    QCOMPARE(gap->value(), 20);
    QVERIFY(!byLine->isChecked());
    gap->setFocus();
    QTest::keyClick(gap, Qt::Key_A, Qt::ControlModifier);
    // No Return and no change of focus follows, so the replier is expected to take the value as it
    // is typed.
    type(gap, QStringLiteral("75"));
    QCOMPARE(replier(Panel::Serial).gapMs(), 75);
    QCOMPARE(replier(Panel::Network).gapMs(), AutoReplier::DefaultGapMs);
    click(byLine);
    QVERIFY(replier(Panel::Serial).byLine());
    // Now the other way round, without the user: the setters have to reach the controls of an open
    // window.
    replier(Panel::Serial).setGapMs(5);
    replier(Panel::Serial).setByLine(false);
    QCOMPARE(gap->value(), 5);
    QVERIFY(!byLine->isChecked());
}

// One long sequence on the network panel, in which each step builds on the rows the last one left:
// three rules are added and edited, read by accessibility, moved, added to, removed, and then
// joined by forty more.
void tst_AutoReplies::rulesAreAddedEditedMovedAndDeleted()
{
    AutoReplyWindow *rules = openRules(Panel::Network);
    QVERIFY(rules);
    AutoReplier &replies = replier(Panel::Network);
    addRule(rules, QStringLiteral("ping"), QStringLiteral("pong"));
    // The doubled backslashes are for C++ only. The cell receives a backslash followed by a
    // letter, and turning that into a control character is left to the replier.
    addRule(rules, QStringLiteral("AT"), QStringLiteral("OK\\r\\n"), ReplyRule::Match::StartsWith);
    addRule(rules, QStringLiteral("55 AA"), QStringLiteral("01 02"), ReplyRule::Match::Equals);
    QTableWidget *table = tableOf(rules);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(replies.rules().size(), 3);
    // Each check ticked with Space, the delay typed.
    table->setCurrentCell(2, AutoReplyWindow::PatternHexColumn);
    QTest::keyClick(table, Qt::Key_Space);
    // Three steps to the right lead from the pattern's hex check past the match kind and the reply
    // to the reply's hex check. The comparison below ties the keys to the column order, so
    // inserting a column there needs another step.
    QTest::keyClick(table, Qt::Key_Right);
    QTest::keyClick(table, Qt::Key_Right);
    QTest::keyClick(table, Qt::Key_Right);
    QCOMPARE(table->currentColumn(), int(AutoReplyWindow::ReplyHexColumn));
    QTest::keyClick(table, Qt::Key_Space);
    typeInto(rules, 2, AutoReplyWindow::DelayColumn, QStringLiteral("250"));
    // The values stand for enabled, pattern, pattern as hex, match kind, reply, reply as hex and
    // delay in milliseconds. Enabled is true though nobody ticked it: the first pattern typed into
    // a new rule turns it on.
    const ReplyRule third { true, QStringLiteral("55 AA"), true, ReplyRule::Match::Equals,
        QStringLiteral("01 02"), true, 250 };
    QCOMPARE(replies.rules().at(2), third);
    QCOMPARE(replies.rules().at(0),
        (ReplyRule { true, QStringLiteral("ping"), false, ReplyRule::Match::Contains,
            QStringLiteral("pong"), false, 0 }));
    QCOMPARE(replies.rules().at(1).match, ReplyRule::Match::StartsWith);
    QCOMPARE(cellText(rules, 1, AutoReplyWindow::MatchColumn), QStringLiteral("开头"));
    QCOMPARE(cellText(rules, 2, AutoReplyWindow::DelayColumn), QStringLiteral("250"));
    QCOMPARE(cellText(rules, 2, AutoReplyWindow::HitsColumn), QStringLiteral("0"));
    // Unticked from the keyboard, the rule stays and stops answering.
    table->setCurrentCell(0, AutoReplyWindow::EnabledColumn);
    QTest::keyClick(table, Qt::Key_Space);
    QVERIFY(!replies.rules().at(0).enabled);
    QTest::keyClick(table, Qt::Key_Space);
    QVERIFY(replies.rules().at(0).enabled);

    // A screen reader hears each cell with its column.
    QAccessibleInterface *cells = QAccessible::queryAccessibleInterface(table);
    QVERIFY(cells && cells->tableInterface());
    // A spoken name is the column's header followed by the value. Checks, which have no text of
    // their own, are spoken as 是, and the delay gains its unit here while the cell itself shows
    // just 250.
    const QPair<int, QString> spoken[] = { { AutoReplyWindow::EnabledColumn, u"启用 是"_qs },
        { AutoReplyWindow::PatternColumn, u"匹配 55 AA"_qs },
        { AutoReplyWindow::PatternHexColumn, u"匹配16进制 是"_qs },
        { AutoReplyWindow::MatchColumn, u"方式 等于"_qs },
        { AutoReplyWindow::ReplyColumn, u"应答 01 02"_qs },
        { AutoReplyWindow::ReplyHexColumn, u"应答16进制 是"_qs },
        { AutoReplyWindow::DelayColumn, u"延时 250 毫秒"_qs },
        { AutoReplyWindow::HitsColumn, u"命中 0"_qs } };
    // Row 2 is the rule whose checks were ticked and whose delay was typed above, so its hex
    // columns and its delay have values worth hearing.
    for (const auto &[column, name] : spoken) {
        QAccessibleInterface *cell = cells->tableInterface()->cellAt(2, column);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), name);
    }

    // The third rule goes up, above the second, and down again.
    table->setCurrentCell(2, AutoReplyWindow::PatternColumn);
    click(part<QPushButton>(rules, "moveUp"));
    QCOMPARE(replies.rules().at(1), third);
    QCOMPARE(cellText(rules, 1, AutoReplyWindow::PatternColumn), QStringLiteral("55 AA"));
    // The selection moves with the rule. That is why the click on moveDown below takes the same
    // rule back without selecting it again.
    QCOMPARE(table->currentRow(), 1);
    click(part<QPushButton>(rules, "moveDown"));
    QCOMPARE(replies.rules().at(2), third);
    // Added after the current rule.
    table->setCurrentCell(0, AutoReplyWindow::PatternColumn);
    addRule(rules, QStringLiteral("新"), QStringLiteral("答"));
    // Row 0 was current, so the new rule lands at index 1 and the order becomes ping, 新, AT, 55
    // AA.
    QCOMPARE(replies.rules().at(1).pattern, QStringLiteral("新"));
    QCOMPARE(replies.rules().size(), 4);
    // addRule() left the new rule current, so the button removes that one, and AT is back at index
    // 1.
    click(part<QPushButton>(rules, "removeRule"));
    QCOMPARE(replies.rules().size(), 3);
    QCOMPARE(replies.rules().at(1).pattern, QStringLiteral("AT"));
    table->setCurrentCell(0, AutoReplyWindow::PatternColumn);
    click(part<QPushButton>(rules, "removeRule"));
    QCOMPARE(replies.rules().size(), 2);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(cellText(rules, 0, AutoReplyWindow::PatternColumn), QStringLiteral("AT"));
    // With the first rule gone, the current row stays 0 and now stands for AT, so the buttons
    // still have a rule to act on.
    QCOMPARE(table->currentRow(), 0);
    // As many as the user likes.
    for (int more = 0; more < 40; ++more) {
        click(part<QPushButton>(rules, "addRule"));
        // The button opens the new pattern's editor, and Escape closes it without text. The rule
        // stays in the list, so the 2 rules left plus 40 make 42. Each Escape has to end in the
        // editor: one that reached the window would close it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    QCOMPARE(replies.rules().size(), 42);
    QVERIFY(rules->isVisible());
}

// Works on a single row and keeps pointers to its pattern and enabled items throughout, so the
// window must update a row's items in place when a rule changes rather than put new ones in.
void tst_AutoReplies::emptyPatternIsRefused()
{
    AutoReplyWindow *rules = openRules(Panel::Serial);
    QVERIFY(rules);
    AutoReplier &replies = replier(Panel::Serial);
    QTableWidget *table = tableOf(rules);
    // A new rule has no pattern yet: it says so and cannot be ticked.
    click(part<QPushButton>(rules, "addRule"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The expected wording comes from the replier itself, asked about a default rule, so the test
    // does not repeat the text and still finds it in the tooltip, the description and the status
    // line.
    const QString empty = AutoReplier::problem(ReplyRule {});
    QVERIFY(!empty.isEmpty());
    QTableWidgetItem *pattern = table->item(0, AutoReplyWindow::PatternColumn);
    QCOMPARE(pattern->toolTip(), empty);
    // The tooltip serves the mouse; the same reason is needed under this role for a screen reader,
    // which does not show tooltips.
    QCOMPARE(pattern->data(Qt::AccessibleDescriptionRole).toString(), empty);
    QVERIFY(!pattern->icon().isNull());
    QVERIFY(status(rules).contains(empty));
    QTableWidgetItem *enabled = table->item(0, AutoReplyWindow::EnabledColumn);
    QVERIFY(!(enabled->flags() & Qt::ItemIsUserCheckable));
    QVERIFY(!(enabled->flags() & Qt::ItemIsEnabled));
    // Item views take mouse events on their viewport, and visualItemRect() is in the viewport's
    // coordinates, so the click goes there rather than to the table.
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, {}, table->visualItemRect(enabled).center());
    QVERIFY(!replies.rules().at(0).enabled);
    QCOMPARE(enabled->checkState(), Qt::Unchecked);

    // Its first pattern turns it on; emptied again, it goes off and says why.
    typeInto(rules, 0, AutoReplyWindow::PatternColumn, QStringLiteral("hello"));
    QVERIFY(replies.rules().at(0).enabled);
    QVERIFY(pattern->toolTip().isEmpty());
    QVERIFY(pattern->icon().isNull());
    QVERIFY(enabled->flags() & Qt::ItemIsUserCheckable);
    QCOMPARE(enabled->checkState(), Qt::Checked);
    QVERIFY(status(rules).isEmpty());
    // Typed by hand because typeInto() ends by typing a text, while here the editor has to be
    // committed with nothing in it.
    table->setCurrentCell(0, AutoReplyWindow::PatternColumn);
    QTest::keyClick(table, Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    commit(QApplication::focusWidget());
    // The empty text is taken into the rule and the rule is switched off; the edit itself is not
    // turned down.
    QCOMPARE(replies.rules().at(0).pattern, QString());
    QVERIFY(!replies.rules().at(0).enabled);
    QCOMPARE(enabled->checkState(), Qt::Unchecked);
    QCOMPARE(pattern->toolTip(), empty);
    QVERIFY(status(rules).contains(empty));
}

// Escape has two meanings: in an open cell editor it drops the edit, and anywhere else it closes
// the window. The test goes from the inner meaning to the outer one, then tries a table, a button
// and a spin box as the starting point.
void tst_AutoReplies::escapeCloses()
{
    AutoReplyWindow *rules = openRules(Panel::Network);
    QVERIFY(rules);
    addRule(rules, QStringLiteral("keep"), QStringLiteral("this"));
    // Escape in a cell's editor gives the edit up and leaves the window open.
    QTableWidget *table = tableOf(rules);
    table->setCurrentCell(0, AutoReplyWindow::ReplyColumn);
    QTest::keyClick(table, Qt::Key_F2);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor != table);
    type(editor, QStringLiteral("lost"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(rules->isVisible());
    QCOMPARE(replier(Panel::Network).rules().at(0).reply, QStringLiteral("this"));
    // Focus has to come back to the table when the editor closes, or the next Escape would have
    // nowhere useful to go.
    QCOMPARE(QApplication::focusWidget(), table);
    // Then it closes the window, from the table or from a button.
    QTest::keyClick(table, Qt::Key_Escape);
    QVERIFY(!rules->isVisible());
    // The same pointer comes back, so Escape hid the window and its table was kept for the next
    // opening.
    QCOMPARE(openRules(Panel::Network), rules);
    QPushButton *add = part<QPushButton>(rules, "addRule");
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Escape);
    QVERIFY(!rules->isVisible());
    QCOMPARE(openRules(Panel::Network), rules);
    QSpinBox *gap = part<QSpinBox>(rules, "gapMs");
    gap->setFocus();
    QTest::keyClick(gap, Qt::Key_Escape);
    QVERIFY(!rules->isVisible());
    // Its rules stay.
    QCOMPARE(replier(Panel::Network).rules().size(), 1);
}

// Walks the window with Tab, collects what took the focus, and checks that set twice: against the
// focusable children the window has, and against a fixed list of names.
void tst_AutoReplies::tabReachesEveryControlAndEachIsNamed()
{
    AutoReplyWindow *rules = openRules(Panel::Serial);
    QVERIFY(rules);
    addRule(rules, QStringLiteral("one"), QStringLiteral("1"));
    QTableWidget *table = tableOf(rules);
    QCOMPARE(table->accessibleName(), QStringLiteral("应答规则"));
    part<QCheckBox>(rules, "repliesEnabled")->setFocus();
    QSet<QWidget *> reached;
    // Focus is noted before each press, so the starting check box is included. Thirty presses go
    // round the twelve named controls more than twice, which leaves room for further stops.
    for (int press = 0; press < 30; ++press) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const QList<QWidget *> controls = rules->findChildren<QWidget *>();
    for (QWidget *control : controls) {
        // Only direct children count. Inner parts, such as the line edit inside a spin box or the
        // viewport of the table, have another parent and are reached through the control that owns
        // them. Hidden and disabled controls are skipped, as Tab skips them too.
        if (control->focusPolicy() & Qt::TabFocus && control->isVisibleTo(rules)
            && control->isEnabled() && !control->focusProxy() && control->parentWidget() == rules) {
            QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
            QVERIFY2(face && !face->text(QAccessible::Name).isEmpty(),
                qPrintable(control->objectName()));
        }
    }
    // The loop above passes over a control that has lost its Tab focus; this list does not. Since
    // Tab skips disabled widgets, it also requires the move buttons to be enabled with just one
    // rule, and the status label to take the focus.
    for (const char *name :
        { "repliesEnabled", "gapMs", "byLine", "replyTable", "addRule", "removeRule", "moveUp",
            "moveDown", "resetHits", "importRules", "exportRules", "replyStatus" }) {
        QWidget *control = rules->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(control && reached.contains(control), name);
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(part<QSpinBox>(rules, "gapMs"))
                 ->text(QAccessible::Name),
        QStringLiteral("分包间隔"));
    // The table's cells move by the arrows, as the edits above went.
    table->setFocus();
    table->setCurrentCell(0, AutoReplyWindow::PatternColumn);
    QTest::keyClick(table, Qt::Key_Right);
    QCOMPARE(table->currentColumn(), int(AutoReplyWindow::PatternHexColumn));
    // A mnemonic reaches its control from anywhere in the window.
    QTest::keyClick(table, Qt::Key_G, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), part<QSpinBox>(rules, "gapMs"));
    // Sent from inside the spin box, so the key has to work as the window's shortcut and not be
    // taken as input by the focused control.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), table);
}

// Collects the letters after the ampersands in the rules' window, where two equal ones would make
// a key ambiguous, and then does the same for the serial receive box's menu.
void tst_AutoReplies::accessKeysAreUnique()
{
    AutoReplyWindow *rules = openRules(Panel::Network);
    QVERIFY(rules);
    QSet<QChar> keys;
    QStringList captions;
    for (const QAbstractButton *button : rules->findChildren<QAbstractButton *>()) {
        captions << button->text();
    }
    // Labels are included because a spin box or a table has no caption of its own; its access key
    // sits in the text of the label that points to it.
    for (const QLabel *label : rules->findChildren<QLabel *>()) {
        captions << label->text();
    }
    for (const QString &caption : captions) {
        // In 自动应答(&A)…, for example, the ampersand is at index 5 and the key is the A at index 6.
        // A caption without one, or with one as its last character, has no key to read and is
        // skipped.
        const qsizetype at = caption.indexOf(u'&');
        if (at < 0 || at + 1 >= caption.size()) {
            continue;
        }
        const QChar key = caption.at(at + 1).toUpper();
        QVERIFY2(!keys.contains(key), qPrintable(caption));
        keys.insert(key);
    }
    // The exact number also catches a caption that lost its key, which uniqueness alone would let
    // through. Adding or removing a control with an access key means changing it.
    QCOMPARE(keys.size(), 11);
    // The menu item's own key is unique in its menu.
    QSet<QChar> menuKeys;
    for (const QString &caption : menuCaptions(form().COMReText)) {
        const qsizetype at = caption.indexOf(u'&');
        if (at >= 0 && at + 1 < caption.size()) {
            const QChar key = caption.at(at + 1).toUpper();
            QVERIFY2(!menuKeys.contains(key), qPrintable(caption));
            menuKeys.insert(key);
        }
    }
    QVERIFY(menuKeys.contains(u'A'));
}

void tst_AutoReplies::badRegexShowsQtsReasonAndCannotBeEnabled()
{
    AutoReplyWindow *rules = openRules(Panel::Network);
    QVERIFY(rules);
    AutoReplier &replies = replier(Panel::Network);
    // addRule() types the pattern while the rule is still of the Contains kind, where this text is
    // valid and turns the rule on. Only the later change to Regex makes it invalid, so the change
    // of kind has to switch the rule off as well.
    addRule(rules, QStringLiteral("a(b"), QStringLiteral("x"), ReplyRule::Match::Regex);
    // The reason is taken from Qt at run time, so the test holds for whatever wording the library
    // uses. The checks look for it inside the shown text, which may have more around it.
    const QString reason = QRegularExpression(QStringLiteral("a(b")).errorString();
    QVERIFY(!reason.isEmpty());
    QTableWidget *table = tableOf(rules);
    QTableWidgetItem *pattern = table->item(0, AutoReplyWindow::PatternColumn);
    QVERIFY2(pattern->toolTip().contains(reason), qPrintable(pattern->toolTip()));
    QVERIFY(pattern->data(Qt::AccessibleDescriptionRole).toString().contains(reason));
    QVERIFY(!pattern->icon().isNull());
    // The reason is looked for in the status line with the faulty rule as the current one.
    table->setCurrentCell(0, AutoReplyWindow::PatternColumn);
    QVERIFY2(status(rules).contains(reason), qPrintable(status(rules)));
    QVERIFY(!replies.rules().at(0).enabled);
    QTableWidgetItem *enabled = table->item(0, AutoReplyWindow::EnabledColumn);
    QVERIFY(!(enabled->flags() & Qt::ItemIsUserCheckable));
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, {}, table->visualItemRect(enabled).center());
    QVERIFY(!replies.rules().at(0).enabled);
    // The same text as a plain pattern is fine, and so is the expression mended.
    chooseMatch(rules, 0, ReplyRule::Match::Contains);
    QVERIFY(pattern->toolTip().isEmpty());
    QVERIFY(enabled->flags() & Qt::ItemIsUserCheckable);
    chooseMatch(rules, 0, ReplyRule::Match::Regex);
    QVERIFY(!replies.rules().at(0).enabled);
    typeInto(rules, 0, AutoReplyWindow::PatternColumn, QStringLiteral("a(b)"));
    QVERIFY(pattern->toolTip().isEmpty());
    table->setCurrentCell(0, AutoReplyWindow::EnabledColumn);
    // Mending the expression makes the rule tickable again but does not tick it: Space toggles the
    // check, so the rule must be off at this point for it to end up on. This differs from a new
    // rule's first pattern, which turns it on.
    QTest::keyClick(table, Qt::Key_Space);
    QVERIFY(replies.rules().at(0).enabled);
}

void tst_AutoReplies::rulesAnswerThePeer_data()
{
    QTest::addColumn<FarEnd::Kind>("far");
    QTest::newRow("tcp-server") << FarEnd::Kind::ClientOfPanel;
    QTest::newRow("tcp-client") << FarEnd::Kind::ServerOfPanel;
    QTest::newRow("serial") << FarEnd::Kind::Device;
}

// Runs the same conversation over three links. It first answers messages split by the quiet gap,
// then messages split by line ends, and finally checks that a panel with its replies off sends
// nothing.
void tst_AutoReplies::rulesAnswerThePeer()
{
    QFETCH(FarEnd::Kind, far);
    const Panel panel = far == FarEnd::Kind::Device ? Panel::Serial : Panel::Network;
    QVERIFY(m_far->bringUp(far));
    AutoReplyWindow *rules = openRules(panel);
    QVERIFY(rules);
    addRule(rules, QStringLiteral("ping"), QStringLiteral("pong"));
    addRule(rules, QStringLiteral("AT"), QStringLiteral("OK\\r\\n"), ReplyRule::Match::StartsWith);
    click(part<QCheckBox>(rules, "repliesEnabled"));
    // The two counters are read through lambdas so that the retrying comparisons below ask for the
    // current value each time.
    const auto tx = [this, panel] {
        return panel == Panel::Network ? form().TCPTxCount() : form().COMTxCount();
    };
    const auto rx = [this, panel] {
        return panel == Panel::Network ? form().TCPRxCount() : form().COMRxCount();
    };
    const qint32 txBefore = tx();
    // The dots around the word show that Contains finds the pattern in the middle of a message.
    QVERIFY(m_far->write("..ping.."));
    QCOMPARE(m_far->received(4), QByteArray("pong"));
    // The peer can have the reply before the table shows the hit, so the cell is waited for
    // instead of read once.
    QTRY_COMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QStringLiteral("1"));
    // Each round waits for its answer before the next request goes out. The count then goes from 1
    // to 4.
    for (int more = 0; more < 3; ++more) {
        QVERIFY(m_far->write("ping"));
        QCOMPARE(m_far->received(4), QByteArray("pong"));
    }
    QTRY_COMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QStringLiteral("4"));
    QCOMPARE(cellText(rules, 1, AutoReplyWindow::HitsColumn), QStringLiteral("0"));
    // Four answers of four bytes each make 16. The counter is compared with its value from before
    // the first request.
    QTRY_COMPARE(tx(), txBefore + 16);
    // A message of its own for the second rule: the line ends it.
    click(part<QCheckBox>(rules, "byLine"));
    QVERIFY(m_far->write("AT+GMR\r\n"));
    // The two escapes typed into the cell arrive as two real bytes, so the reply is four bytes
    // long and not six.
    QCOMPARE(m_far->received(4), QByteArray("OK\r\n"));
    QTRY_COMPARE(cellText(rules, 1, AutoReplyWindow::HitsColumn), QStringLiteral("1"));
    QAccessibleInterface *cells = QAccessible::queryAccessibleInterface(tableOf(rules));
    QCOMPARE(
        cells->tableInterface()->cellAt(0, AutoReplyWindow::HitsColumn)->text(QAccessible::Name),
        QStringLiteral("命中 4"));
    click(part<QPushButton>(rules, "resetHits"));
    QCOMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QStringLiteral("0"));
    QCOMPARE(cellText(rules, 1, AutoReplyWindow::HitsColumn), QStringLiteral("0"));
    // Switched off, the panel only listens.
    click(part<QCheckBox>(rules, "repliesEnabled"));
    const qint32 txOff = tx();
    const qint32 rxOff = rx();
    QVERIFY(m_far->write("ping\r\n"));
    // Waiting for the 6 bytes of the request proves that it arrived, so the silence that follows
    // is not just a slow link. The extra 100 ms is five times the default gap, time enough for an
    // unwanted reply to show up.
    QTRY_COMPARE(rx(), rxOff + 6);
    QTest::qWait(100);
    QCOMPARE(tx(), txOff);
    QCOMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QStringLiteral("0"));
}

// Gives two rules different counts, then moves, edits and removes rows and checks that each count
// stays with its rule and not with its row.
void tst_AutoReplies::hitsFollowTheirRule()
{
    QVERIFY(m_far->bringUp(FarEnd::Kind::ClientOfPanel));
    AutoReplyWindow *rules = openRules(Panel::Network);
    QVERIFY(rules);
    AutoReplier &replies = replier(Panel::Network);
    addRule(rules, QStringLiteral("aa"), QStringLiteral("1"));
    addRule(rules, QStringLiteral("bb"), QStringLiteral("2"));
    click(part<QCheckBox>(rules, "repliesEnabled"));
    // Three hits here against one for the other rule: with equal counts a mix-up of rows would go
    // unnoticed.
    for (int times = 0; times < 3; ++times) {
        QVERIFY(m_far->write("bb"));
        QCOMPARE(m_far->received(1), QByteArray("2"));
    }
    QVERIFY(m_far->write("aa"));
    QCOMPARE(m_far->received(1), QByteArray("1"));
    QTRY_COMPARE(cellText(rules, 1, AutoReplyWindow::HitsColumn), QStringLiteral("3"));
    QTRY_COMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QStringLiteral("1"));
    QTableWidget *table = tableOf(rules);
    table->setCurrentCell(1, AutoReplyWindow::PatternColumn);
    click(part<QPushButton>(rules, "moveUp"));
    QCOMPARE(cellText(rules, 0, AutoReplyWindow::PatternColumn), QStringLiteral("bb"));
    QCOMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QStringLiteral("3"));
    QCOMPARE(cellText(rules, 1, AutoReplyWindow::HitsColumn), QStringLiteral("1"));
    // The replier's own count is checked beside the cell, so a table that only moved its texts
    // would not pass.
    QCOMPARE(replies.state(0).hits, 3);
    // Edited, a rule keeps its hits; the one below goes and the rest keep theirs.
    typeInto(rules, 0, AutoReplyWindow::ReplyColumn, QStringLiteral("22"));
    QCOMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QStringLiteral("3"));
    table->setCurrentCell(1, AutoReplyWindow::PatternColumn);
    click(part<QPushButton>(rules, "removeRule"));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QStringLiteral("3"));
    QVERIFY(m_far->write("bb"));
    // The longer reply shows that the edit is in use, while the count goes on from 3 to 4 instead
    // of starting again.
    QCOMPARE(m_far->received(2), QByteArray("22"));
    QTRY_COMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QStringLiteral("4"));
}

// Listens to the table's model while a burst of requests is answered and records each text the
// hits cell takes on, to see that the cell is not rewritten for each hit.
void tst_AutoReplies::hitsAreShownOncePerFrame()
{
    QVERIFY(m_far->bringUp(FarEnd::Kind::ClientOfPanel));
    AutoReplyWindow *rules = openRules(Panel::Network);
    QVERIFY(rules);
    addRule(rules, QStringLiteral("ping"), QStringLiteral("k"));
    click(part<QCheckBox>(rules, "repliesEnabled"));
    QStringList shown;
    QTableWidget *table = tableOf(rules);
    connect(table->model(), &QAbstractItemModel::dataChanged, this,
        [&shown, table](const QModelIndex &from, const QModelIndex &to) {
            // dataChanged reports a rectangle of cells, not a single one, so the test asks whether
            // row 0 and the hits column lie within it. A comparison with the exact cell would miss
            // an update of the whole row.
            if (from.row() <= 0 && to.row() >= 0 && from.column() <= AutoReplyWindow::HitsColumn
                && to.column() >= AutoReplyWindow::HitsColumn) {
                shown << table->item(0, AutoReplyWindow::HitsColumn)->text();
            }
        });
    // Fifty requests in one arrival, fifty answers.
    constexpr int requests = 50;
    QVERIFY(m_far->write(QByteArray("ping").repeated(requests)));
    QByteArray answers;
    // QTRY_VERIFY evaluates its expression again and again, so the bytes are gathered with += and
    // each pass adds what has come since. The comparison below then also fails on an answer too
    // many.
    QTRY_VERIFY((answers += m_far->received(0)).size() >= requests);
    QCOMPARE(answers, QByteArray(requests, 'k'));
    QTRY_COMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QString::number(requests));
    // Updates that leave the text as it was are dropped, so what is counted is the number of
    // different values shown: fewer than ten on the way to 50.
    shown.removeDuplicates();
    QVERIFY2(shown.size() < 10, qPrintable(shown.join(u' ')));
    QCOMPARE(shown.last(), QString::number(requests));
}

void tst_AutoReplies::refusedRepliesAreShownBesideTheHits()
{
    // A UDP peer sends to its own port on loopback, so the panel answers itself; a reply larger
    // than a datagram carries is refused by the link.
    QVERIFY(bindPanel(form(), freeUdpPort()));
    AutoReplyWindow *rules = openRules(Panel::Network);
    QVERIFY(rules);
    addRule(rules, QStringLiteral("PING"), QStringLiteral("ok"));
    addRule(rules, QStringLiteral("PONG"), QStringLiteral("later"));
    // Pasted over the short reply, as a long text is.
    QApplication::clipboard()->setText(QString(Winsock::MaxDatagramSize + 1, u'x'));
    QTableWidget *table = tableOf(rules);
    table->setCurrentCell(1, AutoReplyWindow::ReplyColumn);
    QTest::keyClick(table, Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    commit(QApplication::focusWidget());
    // The text is one character longer than the largest datagram, the shortest reply that is over
    // the limit. This also confirms that the cell's editor did not cut it.
    QCOMPARE(replier(Panel::Network).rules().at(1).reply.size(), Winsock::MaxDatagramSize + 1);
    click(part<QCheckBox>(rules, "repliesEnabled"));
    // One message matches both rules, so a reply that goes out and one that is refused come from
    // the same arrival. The ok that returns to the panel matches neither pattern, so the panel
    // does not go on answering itself.
    form().TCPSeText->setText(QStringLiteral("PINGPONG"));
    click(form().TCPSend);
    // A refused reply is not a hit: the count stays 0 and the refusal is shown behind it in
    // brackets.
    QTRY_COMPARE(cellText(rules, 1, AutoReplyWindow::HitsColumn), QStringLiteral("0 (拒绝 1)"));
    QTRY_COMPARE(cellText(rules, 0, AutoReplyWindow::HitsColumn), QStringLiteral("1"));
    QAccessibleInterface *cells = QAccessible::queryAccessibleInterface(tableOf(rules));
    QCOMPARE(
        cells->tableInterface()->cellAt(1, AutoReplyWindow::HitsColumn)->text(QAccessible::Name),
        QStringLiteral("命中 0 (拒绝 1)"));
    click(part<QPushButton>(rules, "resetHits"));
    // The bracketed part is gone as well, so the reset clears the refusals together with the hits.
    QCOMPARE(cellText(rules, 1, AutoReplyWindow::HitsColumn), QStringLiteral("0"));
}

// Exports from the serial panel and imports into the network panel, so what arrives can only have
// come through the file. The rules here have escapes, a backslash in a regular expression and a
// delay, texts that a careless writer would damage.
void tst_AutoReplies::exportThenImportRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rules.json"));
    AutoReplyWindow *serial = openRules(Panel::Serial);
    QVERIFY(serial);
    addRule(
        serial, QStringLiteral("AT\\r\\n"), QStringLiteral("OK\\r\\n"), ReplyRule::Match::Equals);
    addRule(serial, QStringLiteral("^READ (\\d+)"), QStringLiteral("VALUE \\1"),
        ReplyRule::Match::Regex);
    typeInto(serial, 1, AutoReplyWindow::DelayColumn, QStringLiteral("40"));
    QSpinBox *gap = part<QSpinBox>(serial, "gapMs");
    gap->setFocus();
    QTest::keyClick(gap, Qt::Key_A, Qt::ControlModifier);
    type(gap, QStringLiteral("35"));
    click(part<QCheckBox>(serial, "byLine"));
    // Taken from the replier before the export: both rules, the gap of 35 and splitting by line.
    // The same value is the yardstick for the file and for the import.
    const ReplyRuleFile::Contents kept { replier(Panel::Serial).rules(), 35, true };
    QCOMPARE(kept.rules.size(), 2);
    m_answerer->paths << path;
    click(part<QPushButton>(serial, "exportRules"));
    QString reason;
    // The file is read back directly, so a fault in writing is told apart from a fault in the
    // import further down.
    QCOMPARE(ReplyRuleFile::read(path, &reason), kept);
    QVERIFY(status(serial).contains(u"2"));

    // Into the other panel's rules, after one of its own that keeps its place.
    AutoReplyWindow *network = openRules(Panel::Network);
    QVERIFY(network);
    addRule(network, QStringLiteral("own"), QStringLiteral("mine"));
    const ReplyRule own = replier(Panel::Network).rules().at(0);
    m_answerer->paths << path;
    click(part<QPushButton>(network, "importRules"));
    // An import adds its rules after the existing ones and replaces none. The gap and the line
    // setting are single values, so there the file's values take over.
    QCOMPARE(replier(Panel::Network).rules(), QList<ReplyRule> { own } + kept.rules);
    QCOMPARE(replier(Panel::Network).gapMs(), 35);
    QVERIFY(replier(Panel::Network).byLine());
    QCOMPARE(part<QSpinBox>(network, "gapMs")->value(), 35);
    QVERIFY(part<QCheckBox>(network, "byLine")->isChecked());
    // One rule of its own and two imported make three rows; row 2 is therefore the second imported
    // rule, the regular expression with the 40 ms delay.
    QCOMPARE(tableOf(network)->rowCount(), 3);
    QCOMPARE(cellText(network, 2, AutoReplyWindow::MatchColumn), QStringLiteral("正则"));
    QCOMPARE(cellText(network, 2, AutoReplyWindow::DelayColumn), QStringLiteral("40"));
    // Each dialog after the first starts where the last one chose.
    QCOMPARE(m_answerer->fileDialogFolders.mid(1), QStringList { dir.path() });
    QCOMPARE(form().dialogFolders()->files(), dir.path());
    QVERIFY(m_answerer->shown.isEmpty());
}

void tst_AutoReplies::brokenFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("not-json") << QByteArray("hello");
    QTest::newRow("truncated") << QByteArray(
        "{ \"format\": \"tessaline-reply-rules\", \"version\": 1, \"rules\": [ {");
    // The right format with a higher version number, and otherwise well formed: it has to be
    // turned down for the version alone.
    QTest::newRow("newer") << QByteArray(
        "{ \"format\": \"tessaline-reply-rules\", \"version\": 2, \"rules\": [] }");
    QTest::newRow("command-list") << QByteArray(
        "{ \"format\": \"tessaline-command-list\", \"version\": 1, \"rows\": [] }");
    // The file starts out valid, with a gap of its own, and goes wrong only inside a rule. An
    // import that applied settings as it read them would be caught halfway.
    QTest::newRow("unknown-match") << QByteArray(
        "{ \"format\": \"tessaline-reply-rules\", \"version\": 1, \"gapMs\": 90, \"rules\": "
        "[ { \"pattern\": \"a\", \"match\": \"sounds-like\", \"reply\": \"b\" } ] }");
}

// Tries to import each broken file into a panel that already has a rule, then checks the message
// box and that the rule is still as it was.
void tst_AutoReplies::brokenFileChangesNothing()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("broken.json"));
    QVERIFY(writeFile(path, contents));
    AutoReplyWindow *rules = openRules(Panel::Network);
    QVERIFY(rules);
    addRule(rules, QStringLiteral("stay"), QStringLiteral("here"));
    // The rules are kept as text from before the import, so one comparison afterwards covers them
    // together.
    const QString before = replier(Panel::Network).rulesJson();
    m_answerer->paths << path;
    click(part<QPushButton>(rules, "importRules"));
    QTRY_COMPARE(m_answerer->shown.size(), 1);
    const ModalAnswerer::Shown &box = m_answerer->shown.first();
    // The message names the file right after the prefix, and the line break required below means
    // that more text follows the path.
    QVERIFY2(box.text.startsWith(QStringLiteral("无法导入：") + path), qPrintable(box.text));
    QVERIFY(box.text.count(u'\n') >= 1);
    // Opened with open(), not exec(): the click's handler did not wait for it.
    QCOMPARE(box.loopLevel, 0);
    QCOMPARE(replier(Panel::Network).rulesJson(), before);
    QCOMPARE(tableOf(rules)->rowCount(), 1);
}

// Makes the main function with a QApplication, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_AutoReplies)
#include "tst_autoreplies.moc"
