/*
 * Drives the serial line menu as a user would and checks what reaches the port, the menu, the
 * caption, the recording's log and the settings file. Each test gets a fresh window from init(),
 * with a pty behind its serial port. Tests that need modem lines call ADOPT() before opening the
 * port; this puts the pty under a preloaded shim that holds the line states and records their
 * changes with times. The other tests run on the bare pty, which has a termios but no modem lines,
 * and one of them relies on that refusal.
 */
#include "app/BenchKeeper.h"
#include "app/Form1.h"
#include "components/SerialPortComponent.h"
#include "serial/SerialLineMenu.h"
#include "serial/SerialPanel.h"
#include "session/SerialSession.h"
#include "tests/support/Files.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ModemLines.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/ioctl.h>
#include <termios.h>

namespace {

// Items are picked by these texts, mnemonics included, so a change of wording in the menu has to
// be made here as well.
const QString lineMenu = QStringLiteral("串口线路(&N)");
const QString dtrItem = QStringLiteral("DTR(&D)");
const QString rtsItem = QStringLiteral("RTS(&R)");
const QString dtrPulseItem = QStringLiteral("DTR 复位脉冲(&P)");
const QString rtsPulseItem = QStringLiteral("RTS 复位脉冲(&T)");
const QString breakItem = QStringLiteral("发送 Break(&B)");
const QString noFlowItem = QStringLiteral("无流控(&0)");
const QString hardwareFlowItem = QStringLiteral("硬件流控 RTS/CTS(&H)");
const QString softwareFlowItem = QStringLiteral("软件流控 XON/XOFF(&X)");
const QString showLinesItem = QStringLiteral("显示线路状态(&S)");

// The link events of a recording's .log, without their times.
QStringList linkEvents(const QString &logPath)
{
    QStringList events;
    const QList<QByteArray> lines = readFile(logPath).split('\n');
    for (const QByteArray &line : lines) {
        // Keeps what follows the first separator, which is 4 characters long: a line ending in "
        // -- DTR on" gives "DTR on". Lines without it, such as the empty one after the last
        // newline, are left out.
        const qsizetype at = line.indexOf(" -- ");
        if (at >= 0) {
            events << QString::fromUtf8(line.mid(at + 4));
        }
    }
    return events;
}

} // namespace

class tst_SerialLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void outputLineFollowsItsItem_data();
    void outputLineFollowsItsItem();
    void pulseLastsItsLength_data();
    void pulseLastsItsLength();
    void breakIsSent();
    void pulseLengthStaysInItsRange_data();
    void pulseLengthStaysInItsRange();
    void flowControlReachesTheTermios_data();
    void flowControlReachesTheTermios();
    void lineItemsOnlyWhileOpen();
    void captionFollowsTheInputLines();
    void menuTopLineFollowsWhileOpen();
    void logHoldsEveryLineEvent();
    void keptLinesApplyAtTheNextOpen();
    void closeLeavesTheLinesAlone();
    void portWithoutLinesSaysSoOnce();
    void linesComeBackAfterARestart();

private:
    // The accessors go through m_window on each call, so they hold only between init() and
    // cleanup().
    Form1 &form() const { return m_window->form(); }
    TextArea *box() const { return form().COMReText; }
    SerialLineMenu &menu() const { return form().serialPanel()->lineMenu(); }
    SerialSession &session() const { return *form().serialSession(); }
    bool openPort();
    bool closePort();
    // Adopts the window's pty into the modem shim; skips the test without the shim.
    bool adopt();

    std::unique_ptr<SerialWindow> m_window;
    // Stays null in a test that does not call ADOPT().
    std::unique_ptr<ModemLines> m_modem;
};

void tst_SerialLines::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
}

void tst_SerialLines::cleanup()
{
    // A failed check returns from its test at once and may leave a menu open; it is closed while
    // its window still exists.
    closeMenus();
    // The window goes before the shim's hold on its pty, so a port left open is closed while the
    // pty is still adopted.
    m_window.reset();
    m_modem.reset();
}

// Clicks the same button as closePort(), so it opens the port only when that is closed. The state
// is read right after the click, which means the open must be complete by then.
bool tst_SerialLines::openPort()
{
    click(form().COMOpen);
    return session().isOpen();
}

bool tst_SerialLines::closePort()
{
    click(form().COMOpen);
    return !session().isOpen();
}

bool tst_SerialLines::adopt()
{
    if (!ModemLines::shimLoaded()) {
        return false;
    }
    m_modem = std::make_unique<ModemLines>(m_window->pty().slavePath());
    return m_modem->isValid();
}

// A macro and not a function, because QSKIP and QVERIFY return from the function they stand in:
// inside a helper they would end the helper and let the test run on. The do/while makes it one
// statement.
#define ADOPT()                                                                                    \
    do {                                                                                           \
        if (!ModemLines::shimLoaded()) {                                                           \
            QSKIP("needs the modem shim preloaded (ctest sets LD_PRELOAD)");                       \
        }                                                                                          \
        QVERIFY(adopt());                                                                          \
    } while (false)

void tst_SerialLines::outputLineFollowsItsItem_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("line");
    QTest::newRow("DTR") << dtrItem << int(TIOCM_DTR);
    QTest::newRow("RTS") << rtsItem << int(TIOCM_RTS);
}

void tst_SerialLines::outputLineFollowsItsItem()
{
    QFETCH(QString, item);
    QFETCH(int, line);
    ADOPT();
    QVERIFY(openPort());
    QAction *action = item == dtrItem ? menu().dtr : menu().rts;
    // Both outputs are on after an open with untouched settings, so the first pick switches the
    // line off and the second switches it on again.
    QVERIFY(action->isChecked());
    QCOMPARE(m_modem->lines() & line, line);

    QVERIFY(pickFromSubmenu(box(), lineMenu, item));
    QCOMPARE(m_modem->lines() & line, 0);
    QVERIFY(!action->isChecked());
    // The other line stays.
    QCOMPARE(m_modem->lines() & (TIOCM_DTR | TIOCM_RTS) & ~line, (TIOCM_DTR | TIOCM_RTS) & ~line);

    QVERIFY(pickFromSubmenu(box(), lineMenu, item));
    QCOMPARE(m_modem->lines() & line, line);
    QVERIFY(action->isChecked());
}

void tst_SerialLines::pulseLastsItsLength_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("heldOff");
    QTest::addColumn<int>("ms"); // 0: as the program starts
    QTest::newRow("DTR from on") << dtrPulseItem << int(TIOCM_DTR) << false << 0;
    QTest::newRow("RTS from on") << rtsPulseItem << int(TIOCM_RTS) << false << 0;
    QTest::newRow("DTR from off") << dtrPulseItem << int(TIOCM_DTR) << true << 0;
    QTest::newRow("RTS kept 250 ms") << rtsPulseItem << int(TIOCM_RTS) << false << 250;
}

// A pulse is two changes of the line, away from its state and back to it. The shim's list holds
// the time of each change in milliseconds, so the distance between the two new entries is the
// length of the pulse.
void tst_SerialLines::pulseLastsItsLength()
{
    QFETCH(QString, item);
    QFETCH(int, line);
    QFETCH(bool, heldOff);
    QFETCH(int, ms);
    ADOPT();
    if (ms > 0) {
        session().setPulseMs(ms);
    }
    const double expected = ms > 0 ? ms : 100;
    QVERIFY(openPort());
    if (heldOff) {
        // Picks the DTR item whatever the row's line is, so heldOff fits DTR rows only; the next
        // check would fail for RTS.
        QVERIFY(pickFromSubmenu(box(), lineMenu, dtrItem));
        QCOMPARE(m_modem->lines() & line, 0);
    }
    // Counted after the line was switched off, so that this change is not taken for the start of
    // the pulse.
    const qsizetype before = m_modem->changesOf(line).size();
    QVERIFY(pickFromSubmenu(box(), lineMenu, item));
    QTRY_COMPARE(m_modem->changesOf(line).size(), before + 2);
    const QList<double> changes = m_modem->changesOf(line);
    const double length = changes[before + 1] - changes[before];
    // Allows 20 ms either way for timers: the 250 ms row passes from 230 to 270.
    QVERIFY2(qAbs(length - expected) <= 20, qPrintable(QString::number(length)));
    // Back where it was.
    QCOMPARE(m_modem->lines() & line, heldOff ? 0 : line);
}

void tst_SerialLines::breakIsSent()
{
    ADOPT();
    QVERIFY(openPort());
    QVERIFY(pickFromSubmenu(box(), lineMenu, breakItem));
    // Leaves out the changes of the lines and keeps the break events. It reads the shim's events
    // anew on each call, so the wait below sees the second one arrive.
    auto breaks = [this] {
        QList<ModemShimEvent> found;
        for (const ModemShimEvent &event : m_modem->events()) {
            if (event.kind != ModemShimLines) {
                found << event;
            }
        }
        return found;
    };
    QTRY_COMPARE(breaks().size(), 2);
    QCOMPARE(breaks()[0].kind, int(ModemShimBreakOn));
    QCOMPARE(breaks()[1].kind, int(ModemShimBreakOff));
    // Nanoseconds to milliseconds: 250000000 becomes 250, the middle of the allowed range.
    const double length = double(breaks()[1].ns - breaks()[0].ns) / 1e6;
    QVERIFY2(length >= 230 && length <= 270, qPrintable(QString::number(length)));
}

// Both ends of 1 to 5000 are accepted. Anything outside ends at 100, the length a session starts
// with.
void tst_SerialLines::pulseLengthStaysInItsRange_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("kept");
    QTest::newRow("shortest") << 1 << 1;
    QTest::newRow("longest") << 5000 << 5000;
    QTest::newRow("zero") << 0 << 100;
    QTest::newRow("negative") << -5 << 100;
    QTest::newRow("too long") << 5001 << 100;
}

void tst_SerialLines::pulseLengthStaysInItsRange()
{
    QFETCH(int, asked);
    QFETCH(int, kept);
    QSignalSpy changes(&session(), &SerialSession::lineSettingsChanged);
    QVERIFY(changes.isValid());
    session().setPulseMs(asked);
    QCOMPARE(session().pulseMs(), kept);
    // No row asks for 100, so a kept 100 marks a refused value, and that must not be announced as
    // a change.
    QCOMPARE(changes.size(), kept == 100 ? 0 : 1);
}

void tst_SerialLines::flowControlReachesTheTermios_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("crtscts");
    QTest::addColumn<bool>("xonXoff");
    QTest::newRow("RTS/CTS") << hardwareFlowItem << true << false;
    QTest::newRow("XON/XOFF") << softwareFlowItem << false << true;
    QTest::newRow("none") << noFlowItem << false << false;
}

// On a real pty, no shim: what the driver is told lands in its termios.
void tst_SerialLines::flowControlReachesTheTermios()
{
    QFETCH(QString, item);
    QFETCH(bool, crtscts);
    QFETCH(bool, xonXoff);
    // Reads the termios afresh on each call. The text in when tells the check after the pick from
    // the one after the reopening.
    auto check = [&](const char *when) {
        termios tio = {};
        QVERIFY(m_window->pty().slaveTermios(&tio));
        QVERIFY2(((tio.c_cflag & CRTSCTS) != 0) == crtscts, when);
        QVERIFY2(((tio.c_iflag & IXON) != 0) == xonXoff, when);
        QVERIFY2(((tio.c_iflag & IXOFF) != 0) == xonXoff, when);
    };
    QVERIFY(openPort());
    // Another choice first, so the one under test changes something.
    QVERIFY(pickFromSubmenu(box(), lineMenu, item == noFlowItem ? hardwareFlowItem : noFlowItem));
    QVERIFY(pickFromSubmenu(box(), lineMenu, item));
    check("applied at once");
    QVERIFY(closePort());
    // Cleared behind the program's back; the next open applies it again.
    termios tio = {};
    QVERIFY(m_window->pty().slaveTermios(&tio));
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF);
    // On Linux a termios call on the master end of a pty acts on the slave's settings, so they can
    // be altered while the program has the port closed.
    QVERIFY(::tcsetattr(m_window->pty().masterDescriptor(), TCSANOW, &tio) == 0);
    QVERIFY(openPort());
    check("at the next open");
    QCOMPARE(menu().hardwareFlowControl->isChecked(), crtscts);
    QCOMPARE(menu().softwareFlowControl->isChecked(), xonXoff);
    // The three choices exclude each other: with neither hardware nor software flow control on,
    // this one must be checked.
    QCOMPARE(menu().noFlowControl->isChecked(), !crtscts && !xonXoff);
    // The driver owns RTS under hardware flow control.
    QCOMPARE(menu().rts->isEnabled(), !crtscts);
    QCOMPARE(menu().rtsPulse->isEnabled(), !crtscts);
    QVERIFY(menu().dtr->isEnabled());
}

// Runs without ADOPT(): even on a pty without modem lines the items are enabled by an open, since
// the lack shows only when a line is first used.
void tst_SerialLines::lineItemsOnlyWhileOpen()
{
    QList<QAction *> items
        = { menu().dtr, menu().rts, menu().dtrPulse, menu().rtsPulse, menu().sendBreak };
    for (QAction *item : items) {
        QVERIFY2(!item->isEnabled(), qPrintable(item->text()));
    }
    // A disabled item cannot be picked, so a pick that succeeds elsewhere also shows that its item
    // was enabled.
    QVERIFY(!pickFromSubmenu(box(), lineMenu, dtrItem));
    QVERIFY(openPort());
    for (QAction *item : items) {
        QVERIFY2(item->isEnabled(), qPrintable(item->text()));
    }
    QVERIFY(closePort());
    for (QAction *item : items) {
        QVERIFY2(!item->isEnabled(), qPrintable(item->text()));
    }
}

void tst_SerialLines::captionFollowsTheInputLines()
{
    ADOPT();
    QVERIFY(openPort());
    const QString caption = QStringLiteral("COM接收区");
    m_modem->setInputs(TIOCM_CTS);
    // Not shown, the caption stays as it is.
    QTest::qWait(3 * SerialSession::LinesPollMs);
    QCOMPARE(form().Frame7->title(), caption);

    QVERIFY(pickFromSubmenu(box(), lineMenu, showLinesItem));
    // Lines that are on follow the caption after two spaces, and those that are off are left out.
    // CTS, DSR and RNG together give "  CTS DSR RI".
    QTRY_COMPARE(form().Frame7->title(), caption + QStringLiteral("  CTS"));
    m_modem->setInputs(TIOCM_CTS | TIOCM_DSR | TIOCM_RNG);
    QTRY_COMPARE(form().Frame7->title(), caption + QStringLiteral("  CTS DSR RI"));
    m_modem->setInputs(TIOCM_CD);
    QTRY_COMPARE(form().Frame7->title(), caption + QStringLiteral("  DCD"));
    // After the recording mark.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(form().serialPanel()->view().startRecording(folder.path()));
    // The recording mark comes between the caption and the lines, so the caption is built from
    // three parts that change independently.
    QTRY_COMPARE(form().Frame7->title(),
        caption + PanelView::RecordingMark.toString() + QStringLiteral("  DCD"));
    form().serialPanel()->view().stopRecording();
    m_modem->setInputs(0);
    QTRY_COMPARE(form().Frame7->title(), caption);
    m_modem->setInputs(TIOCM_DSR);
    QTRY_COMPARE(form().Frame7->title(), caption + QStringLiteral("  DSR"));
    QVERIFY(closePort());
    // DSR is still on in the shim, so it is the close that takes the lines out of the caption.
    QCOMPARE(form().Frame7->title(), caption);
    // The item toggles, also while the port is closed. This second pick hides the lines, so the
    // reopened port must leave the caption bare although DSR is on.
    QVERIFY(pickFromSubmenu(box(), lineMenu, showLinesItem));
    QVERIFY(openPort());
    QTest::qWait(3 * SerialSession::LinesPollMs);
    QCOMPARE(form().Frame7->title(), caption);
}

void tst_SerialLines::menuTopLineFollowsWhileOpen()
{
    ADOPT();
    QVERIFY(openPort());
    // Opened from the send box here, while the other tests use the receive box; both offer the
    // line menu.
    QMenu *open = openSubmenu(form().COMSeText, lineMenu);
    QVERIFY(open);
    // The first entry is a display and not a command, hence disabled. It has to be rewritten in
    // place while the menu is open, as the user may be watching it.
    QAction *top = open->actions().constFirst();
    QVERIFY(!top->isEnabled());
    QCOMPARE(top->text(), QStringLiteral("CTS ○ DSR ○ DCD ○ RI ○"));
    m_modem->setInputs(TIOCM_CTS | TIOCM_CD);
    QTRY_COMPARE(top->text(), QStringLiteral("CTS ● DSR ○ DCD ● RI ○"));
    QVERIFY(open->isVisible());
    closeMenus();
}

void tst_SerialLines::logHoldsEveryLineEvent()
{
    ADOPT();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    PanelView &view = form().serialPanel()->view();
    // Recording starts before the port opens, so that the open itself and the lines set by it are
    // in the log.
    QVERIFY(view.startRecording(folder.path()));
    const QStringList files = view.recordingFiles();
    // On before the open, so "DSR on" is expected among the events of the open, ahead of the
    // panel's settings.
    m_modem->setInputs(TIOCM_DSR);
    QVERIFY(openPort());
    QTRY_COMPARE(
        session().inputLines() & SerialPortComponent::LineDsr, int(SerialPortComponent::LineDsr));
    QVERIFY(pickFromSubmenu(box(), lineMenu, dtrItem));
    QVERIFY(pickFromSubmenu(box(), lineMenu, rtsPulseItem));
    // Waits for both edges of the pulse before going on. They are the only RTS changes so far, as
    // the open found the line already on; the log has one entry for the whole pulse.
    QTRY_COMPARE(m_modem->changesOf(TIOCM_RTS).size(), 2);
    QVERIFY(pickFromSubmenu(box(), lineMenu, breakItem));
    QVERIFY(pickFromSubmenu(box(), lineMenu, hardwareFlowItem));
    // Replaces all inputs at once: CTS comes on and DSR goes off, which gives two entries. The
    // wait below keeps them ahead of the next pick.
    m_modem->setInputs(TIOCM_CTS);
    QTRY_COMPARE(
        session().inputLines() & SerialPortComponent::LineCts, int(SerialPortComponent::LineCts));
    QVERIFY(pickFromSubmenu(box(), lineMenu, dtrItem));
    QVERIFY(closePort());
    view.stopRecording();
    // The recording may still be written after stopRecording(), so the log is read only after this
    // wait.
    QVERIFY(session().waitForRecordings());

    QString log;
    for (const QString &file : files) {
        if (file.endsWith(QLatin1String(".log"))) {
            log = file;
        }
    }
    QVERIFY(!log.isEmpty());
    QStringList events = linkEvents(log);
    QVERIFY(!events.isEmpty());
    // Only the start of the first entry is compared, then it is taken off so that the remaining
    // entries can be compared as a whole.
    QVERIFY2(events.first().startsWith(QLatin1String("opened COM1 ")), qPrintable(events.first()));
    events.removeFirst();
    const QStringList expected = { QStringLiteral("flow control none"), QStringLiteral("DTR on"),
        QStringLiteral("RTS on"), QStringLiteral("DSR on"),
        // The panel's settings, applied once the port is open.
        QStringLiteral("settings 115200,n,8,1"), QStringLiteral("DTR off"),
        QStringLiteral("RTS pulse 100 ms"), QStringLiteral("break 250 ms"),
        QStringLiteral("flow control RTS/CTS"), QStringLiteral("CTS on"), QStringLiteral("DSR off"),
        QStringLiteral("DTR on"), QStringLiteral("closed") };
    QCOMPARE(events, expected);
}

void tst_SerialLines::keptLinesApplyAtTheNextOpen()
{
    ADOPT();
    QVERIFY(openPort());
    QVERIFY(pickFromSubmenu(box(), lineMenu, dtrItem));
    QVERIFY(pickFromSubmenu(box(), lineMenu, rtsItem));
    QCOMPARE(m_modem->lines() & (TIOCM_DTR | TIOCM_RTS), 0);
    QVERIFY(closePort());
    // As the kernel raises both at an open.
    m_modem.reset();
    // Made only after the old one is gone: a plain assignment would build the second ModemLines
    // while the first still held the same pty.
    m_modem = std::make_unique<ModemLines>(m_window->pty().slavePath());
    QCOMPARE(m_modem->lines() & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
    QVERIFY(openPort());
    // The fresh shim had both lines on, so zero here comes from the choices kept in the session
    // and applied by the open.
    QCOMPARE(m_modem->lines() & (TIOCM_DTR | TIOCM_RTS), 0);
    QVERIFY(!menu().dtr->isChecked());
    QVERIFY(!menu().rts->isChecked());
}

// Qt puts back the termios it found, HUPCL with it; the close must not drop the lines.
void tst_SerialLines::closeLeavesTheLinesAlone()
{
    // As a serial driver starts a port; a pty's slave starts without it.
    termios tio = {};
    QVERIFY(m_window->pty().slaveTermios(&tio));
    tio.c_cflag |= HUPCL;
    QVERIFY(::tcsetattr(m_window->pty().masterDescriptor(), TCSANOW, &tio) == 0);
    QVERIFY(openPort());
    QVERIFY(m_window->pty().slaveTermios(&tio));
    // The open has cleared the flag set above. While it is set, the last close of a port makes the
    // kernel lower DTR and RTS.
    QCOMPARE(tio.c_cflag & HUPCL, tcflag_t(0));
    QVERIFY(closePort());
    QVERIFY(m_window->pty().slaveTermios(&tio));
    QCOMPARE(tio.c_cflag & HUPCL, tcflag_t(0));
}

void tst_SerialLines::portWithoutLinesSaysSoOnce()
{
    // Has to exist before the pick that brings up the message box. It notes each box in shown,
    // which is how the test counts them.
    ModalAnswerer answerer;
    QVERIFY(openPort());
    // The open does not find out that the port lacks modem lines; the first use does, and only
    // then are the items disabled.
    QVERIFY(menu().dtr->isEnabled());
    QVERIFY(pickFromSubmenu(box(), lineMenu, rtsPulseItem));
    // A QPointer turns null when its object is deleted, so the wait below shows that the answered
    // box does not stay behind in the form.
    QPointer<QMessageBox> refusal
        = form().findChild<QMessageBox *>(QStringLiteral("COMLinesRefused"));
    QVERIFY(refusal);
    QCOMPARE(refusal->text(), QStringLiteral("此端口不支持线路控制"));
    QVERIFY2(refusal->informativeText().contains(m_window->pty().slavePath()),
        qPrintable(refusal->informativeText()));
    // Which of the two errors a pty gives for a modem line call depends on the kernel, so either
    // text will do.
    QVERIFY2(refusal->informativeText().contains(qt_error_string(ENOTTY))
            || refusal->informativeText().contains(qt_error_string(EINVAL)),
        qPrintable(refusal->informativeText()));
    QVERIFY(!refusal->isModal() || refusal->windowModality() == Qt::WindowModal);
    QTRY_VERIFY(answerer.shown.size() == 1);
    QTRY_VERIFY(refusal.isNull());

    for (QAction *item :
        { menu().dtr, menu().rts, menu().dtrPulse, menu().rtsPulse, menu().sendBreak }) {
        QVERIFY2(!item->isEnabled(), qPrintable(item->text()));
    }
    QVERIFY(!pickFromSubmenu(box(), lineMenu, dtrItem));
    // Goes past the disabled menu straight to the session. A refused port must stay quiet here
    // too, and the short wait gives a second box time to appear.
    session().setDtr(false);
    QTest::qWait(50);
    QCOMPARE(answerer.shown.size(), 1);
    // Sending and receiving go on.
    click(form().COMSend);
    // Eight characters of text and the CR LF after them make the ten bytes read.
    QCOMPARE(m_window->pty().read(10), QByteArray("tldp.org\r\n"));
    QVERIFY(m_window->pty().write("back"));
    QTRY_VERIFY(form().COMReText->Text().endsWith(QLatin1String("back")));

    // A new open asks again.
    QVERIFY(closePort());
    QVERIFY(openPort());
    QVERIFY(menu().dtr->isEnabled());
    QVERIFY(pickFromSubmenu(box(), lineMenu, breakItem));
    // Closing forgets the refusal, so the first use after a new open reports it again and the
    // count goes from 1 to 2.
    QTRY_COMPARE(answerer.shown.size(), 2);
}

void tst_SerialLines::linesComeBackAfterARestart()
{
    ADOPT();
    const QString settingsFile
        = QDir(m_window->programFolder()).filePath(QStringLiteral("kept.conf"));
    {
        // Lives in its own block so that the first keeper is gone, and the settings written,
        // before the file is read and a second keeper uses it.
        BenchKeeper keeper(form(), settingsFile);
        keeper.restore();
        QVERIFY(openPort());
        QVERIFY(pickFromSubmenu(box(), lineMenu, dtrItem));
        QVERIFY(pickFromSubmenu(box(), lineMenu, softwareFlowItem));
        QVERIFY(pickFromSubmenu(box(), lineMenu, showLinesItem));
        session().setPulseMs(250);
        QVERIFY(closePort());
        form().close();
    }
    const QByteArray kept = readFile(settingsFile);
    // The newline belongs to each entry, so a longer value such as 2500 would not pass for 250.
    for (const char *line : { "Dtr=false\n", "Rts=true\n", "FlowControl=XON/XOFF\n",
             "PulseMs=250\n", "ShowLines=true\n", "Version=1\n" }) {
        QVERIFY2(kept.contains(line), kept.constData());
    }

    // A second window with its own pty plays the restarted program; it shares only the settings
    // file with the first.
    SerialWindow second;
    QVERIFY(second.isValid());
    BenchKeeper keeper(second.form(), settingsFile);
    keeper.restore();
    SerialLineMenu &lines = second.form().serialPanel()->lineMenu();
    SerialSession &again = *second.form().serialSession();
    QVERIFY(!again.isOpen());
    QVERIFY(!lines.dtr->isChecked());
    QVERIFY(lines.rts->isChecked());
    QVERIFY(lines.softwareFlowControl->isChecked());
    QVERIFY(lines.showLines->isChecked());
    QCOMPARE(again.pulseMs(), 250);
    // The restored choice shows as unchecked, but it cannot be changed until the port is open.
    QVERIFY(!lines.dtr->isEnabled());

    click(second.form().COMOpen);
    QVERIFY(again.isOpen());
    termios tio = {};
    QVERIFY(second.pty().slaveTermios(&tio));
    // ADOPT() took in the first window's pty only, so the modem lines of this one are not under
    // the shim. XON/XOFF in the termios shows that restored settings reach the port at the open.
    QVERIFY((tio.c_iflag & IXON) != 0);
}

// Widgets, menus and message boxes need a QApplication, which this main function creates.
QTEST_MAIN(tst_SerialLines)
#include "tst_seriallines.moc"
