/*
 * Drives the serial window over a pseudo-terminal: the tests click and type in a real Form1, then
 * compare the widgets, the port component and the bytes at the far end of the line. init() builds
 * a new SerialWindow for each test row and cleanup() drops it, so form(), pty() and the port are
 * fresh each time. Tests that send or receive first go through openPort(), and verifyOpenState()
 * and verifyClosedState() describe the two states in full. WatchedPort records the settings
 * offered to the component and the arrivals as they came. Reception runs through the event loop,
 * so those tests wait for the byte counter before they compare text.
 */
#include "app/Form1.h"
#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/PortHolder.h"
#include "tests/support/ReceivedBox.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UnprivilegedUser.h"
#include "tests/support/UserActions.h"
#include "tests/support/WatchedPort.h"
#include "widgets/EventLabel.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <utility>

#include <unistd.h>

namespace {

// The button's caption tells three states apart: openCaption while the port is open, closedCaption
// after an open port was closed or lost, and designedCaption, with a blank inside, as long as no
// open has succeeded.
const QString openCaption = QStringLiteral("关闭");
const QString closedCaption = QStringLiteral("打开");
const QString designedCaption = QStringLiteral("打 开");
const QColor red(255, 0, 0);

// What keeps the port from opening.
enum class Refusal {
    Missing,
    Directory,
    // A QSerialPort in this same process holds the device, so the PID expected in the message is
    // the test's own.
    HeldHere,
    HeldByProgram,
    AsciiLocked,
    BinaryLocked,
    Flocked,
    // The device belongs to a group that a user can join, so the message is expected to suggest a
    // command. RootOnly is the case without such a group.
    Denied,
    RootOnly,
};

// Order is baud, parity, data bits, stop bits, the same as in the chosen and shownAfter columns,
// so whole lists can be compared. The port list is not part of it.
QStringList settingLists(const Form1 &form)
{
    return { form.ComBaud->currentText(), form.ComVerify->currentText(),
        form.ComData->currentText(), form.ComStop->currentText() };
}

// The colour most of a button's face shows as drawn: its inside, in from the frame.
QColor faceColour(QWidget *button)
{
    const QImage image = button->grab().toImage();
    // Cuts 4 pixels off each side: an 80 by 30 button is counted over 72 by 22. The caption's
    // pixels are counted too, but the fill outnumbers them.
    const QRect face = image.rect().adjusted(4, 4, -4, -4);
    QHash<QRgb, int> counts;
    for (int y = face.top(); y <= face.bottom(); ++y) {
        for (int x = face.left(); x <= face.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb most = 0;
    int mostCount = 0;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        // With a strict comparison a tie keeps the colour met first, and QHash has no defined
        // order, so the result is dependable only when one colour clearly leads.
        if (count.value() > mostCount) {
            most = count.key();
            mostCount = count.value();
        }
    }
    // This constructor ignores the alpha in the QRgb and gives an opaque colour, which lets the
    // result compare equal to red.
    return QColor(most);
}

// Plays a stream into the pty in pieces, serving the window between them, so arrivals come in
// many events as they would from a device.
bool writeInChunks(PtyPair &pty, const QByteArray &stream, qsizetype chunk)
{
    // One deadline of 20 seconds for the whole stream, not for each piece.
    const QDeadlineTimer deadline(20000);
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        // qMin shortens the last piece, because sliced() must not reach past the end. With 10
        // bytes in pieces of 4 the pieces are 4, 4 and 2.
        if (deadline.hasExpired()
            || !pty.write(QByteArrayView(stream).sliced(at, qMin(chunk, stream.size() - at)))) {
            return false;
        }
        // Lets the window read what was just written. Without it nobody would empty the pty's
        // limited queue while the stream is being played.
        QCoreApplication::processEvents();
    }
    return true;
}

// How the other program holds the device, for the refusals that have one.
std::optional<PortHolder::Way> holdingWay(Refusal refusal)
{
    switch (refusal) {
    case Refusal::HeldByProgram:
        return PortHolder::Way::QtPort;
    case Refusal::AsciiLocked:
        return PortHolder::Way::AsciiLock;
    case Refusal::BinaryLocked:
        return PortHolder::Way::BinaryLock;
    case Refusal::Flocked:
        return PortHolder::Way::Flock;
    // Missing, Directory, HeldHere, Denied and RootOnly involve no other process.
    default:
        return std::nullopt;
    }
}

} // namespace

// Lets a Refusal travel through QVariant, which addColumn() and QFETCH need. The macro specialises
// a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Refusal)

class tst_SerialPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, and for data-driven
    // tests around each row.
    void init();
    void cleanup();

    void openAndCloseWithDefaults();
    void settingsFromLists_data();
    void settingsFromLists();
    void refusedSettingsShowWhatIsInForce();
    void openFails_data();
    void openFails();
    void portOpenElsewhereOpensWithANotice();

    void sendBox_data();
    void sendBox();
    void testButtonSendsPlusUncounted();
    void refusedWriteCountsNothing();

    void receive_data();
    void receive();
    void splitCharacterShowsWhole();
    void switchingDisplaySwitchesNextArrival();
    void heldBackBytesShowAsHexAfterSwitch();
    void unfinishedCharacterAtPortEnd_data();
    void unfinishedCharacterAtPortEnd();
    void floodKeepsNewestVisible_data();
    void floodKeepsNewestVisible();

    void autoSendToggle_data();
    void autoSendToggle();

    void hangUpClosesPanel();

    void portListToolTipNamesTheDevice();

private:
    // Valid only between init() and cleanup(), since both accessors reach through m_window.
    Form1 &form() const { return m_window->form(); }
    PtyPair &pty() const { return m_window->pty(); }
    bool openPort();
    void verifyOpenState();
    void verifyClosedState(const QString &caption);

    std::unique_ptr<SerialWindow> m_window;
    // Measured anew in init(), because the closed colour depends on the style and cannot be a
    // constant.
    QColor m_closedFace;
};

void tst_SerialPanel::init()
{
    m_window = std::make_unique<SerialWindow>();
    // If this fails, Qt Test does not run the test function, so the tests can rely on a valid
    // window.
    QVERIFY(m_window->isValid());
    // The button as the style draws it before any port was open.
    m_closedFace = faceColour(form().ComTest);
    // If the style itself drew the button red, the colour checks could not tell open from closed.
    QVERIFY(m_closedFace != red);
}

void tst_SerialPanel::cleanup()
{
    // Destroys the window now. Left to the assignment in init(), the new window would be built
    // while the old one still existed.
    m_window.reset();
}

// Call it with the port closed: the same button closes an open port. It returns the outcome
// instead of checking it, so that a caller's QVERIFY ends the test itself rather than just this
// helper.
bool tst_SerialPanel::openPort()
{
    click(form().COMOpen);
    return form().MSComm1->PortOpen() && form().COMOpen->text() == openCaption;
}

// A failed check marks the test as failed but by default returns from this helper only, so the
// caller runs on to its next line.
void tst_SerialPanel::verifyOpenState()
{
    QVERIFY(form().COMPortOn);
    QVERIFY(form().MSComm1->PortOpen());
    QCOMPARE(form().COMOpen->text(), openCaption);
    QVERIFY(form().COMSend->isEnabled());
    QVERIFY(form().ComTest->isEnabled());
    // The lists are locked while the port is open, so a changed setting takes effect through
    // closing and opening again.
    for (const QComboBox *list :
        { form().ComPort, form().ComBaud, form().ComVerify, form().ComData, form().ComStop }) {
        QVERIFY2(!list->isEnabled(), qPrintable(list->objectName()));
    }
    // The palette shows what the form asked for and the grabbed face what the user sees. Both are
    // needed, because a style is free to ignore the Button colour.
    QCOMPARE(form().ComTest->palette().color(QPalette::Button), red);
    QCOMPARE(faceColour(form().ComTest), red);
}

// The caption is a parameter because it depends on the past: designedCaption if no open has
// succeeded yet, closedCaption afterwards.
void tst_SerialPanel::verifyClosedState(const QString &caption)
{
    QVERIFY(!form().COMPortOn);
    QVERIFY(!form().MSComm1->PortOpen());
    QCOMPARE(form().COMOpen->text(), caption);
    QVERIFY(!form().COMSend->isEnabled());
    QVERIFY(!form().ComTest->isEnabled());
    for (const QComboBox *list :
        { form().ComPort, form().ComBaud, form().ComVerify, form().ComData, form().ComStop }) {
        QVERIFY2(list->isEnabled(), qPrintable(list->objectName()));
    }
    // QApplication::palette() with a widget gives the default for its class, so this shows that
    // the red override is gone and not replaced by another fixed colour.
    QCOMPARE(form().ComTest->palette().color(QPalette::Button),
        QApplication::palette(form().ComTest).color(QPalette::Button));
    QCOMPARE(faceColour(form().ComTest), m_closedFace);
}

void tst_SerialPanel::openAndCloseWithDefaults()
{
    SerialPortComponent &port = *form().MSComm1;
    click(form().COMOpen);

    verifyOpenState();
    QCOMPARE(port.CommPort(), 1);
    // settings.last() is the text last offered to the component, while Settings() is what is in
    // force. They agree here because the pty accepts the defaults;
    // refusedSettingsShowWhatIsInForce() has them differ.
    QCOMPARE(m_window->port().settings.last(), QStringLiteral("115200,n,8,1"));
    QCOMPARE(port.Settings(), QStringLiteral("115200,n,8,1"));
    // Reads the line's settings from the slave side of the pty, which shows what reached the
    // system and not just what the component reports.
    termios tio = {};
    QVERIFY(pty().slaveTermios(&tio));
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B115200));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // Both bits clear means no parity and one stop bit.
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
    QCOMPARE(port.InBufferSize(), 1024);
    QCOMPARE(port.OutBufferSize(), 1024);
    QCOMPARE(port.InputLen(), 0);
    QCOMPARE(port.RThreshold(), 1);
    QCOMPARE(port.SThreshold(), 1);

    // The same button closes the port again.
    click(form().COMOpen);
    verifyClosedState(closedCaption);
    QCOMPARE(port.CommPort(), 1);
}

// offered is the text built from the lists, and shownAfter is what the lists show once the port is
// open. The two part ways when the settings are refused: the port still opens, with the settings
// already in force.
void tst_SerialPanel::settingsFromLists_data()
{
    QTest::addColumn<QString>("portItem");
    QTest::addColumn<QStringList>("chosen"); // baud, parity, data bits, stop bits
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QStringList>("shownAfter");

    const QStringList defaults = { QStringLiteral("115200"), QStringLiteral("无校验"),
        QStringLiteral("8"), QStringLiteral("1") };
    QTest::newRow("defaults") << QStringLiteral("COM1") << defaults << 1
                              << QStringLiteral("115200,n,8,1") << defaults;
    // The pty takes a low rate and two stop bits, so unlike in the refused rows the lists keep the
    // choice.
    const QStringList slow = { QStringLiteral("300"), QStringLiteral("无校验"), QStringLiteral("8"),
        QStringLiteral("2") };
    QTest::newRow("slow rate, two stop bits")
        << QStringLiteral("COM9") << slow << 9 << QStringLiteral("300,n,8,2") << slow;
    // The pty carries no parity and only 8 data bits: the lists go back to what is in force.
    QTest::newRow("COM16 57600 odd 5 2")
        << QStringLiteral("COM16")
        << QStringList { QStringLiteral("57600"), QStringLiteral("奇校验"), QStringLiteral("5"),
               QStringLiteral("2") }
        << 16 << QStringLiteral("57600,o,5,2") << defaults;
    // The item text has to match the list's, leading blank included. It goes out as the digit 1,
    // the code SerialSettings reads as mark parity.
    QTest::newRow("mark") << QStringLiteral("COM2")
                          << QStringList { QStringLiteral("9600"), QStringLiteral(" MACK"),
                                 QStringLiteral("8"), QStringLiteral("1") }
                          << 2 << QStringLiteral("9600,1,8,1") << defaults;
    // This item goes out as the digit 0, space parity. The text would be refused even on a line
    // with parity, since SerialSettings takes 1.5 stop bits with 5 data bits only.
    QTest::newRow("space") << QStringLiteral("COM3")
                           << QStringList { QStringLiteral("9600"), QStringLiteral("标  记"),
                                  QStringLiteral("8"), QStringLiteral("1.5") }
                           << 3 << QStringLiteral("9600,0,8,1.5") << defaults;
    QTest::newRow("even parity, 7 bits")
        << QStringLiteral("COM1")
        << QStringList { QStringLiteral("9600"), QStringLiteral("偶校验"), QStringLiteral("7"),
               QStringLiteral("1") }
        << 1 << QStringLiteral("9600,e,7,1") << defaults;
}

void tst_SerialPanel::settingsFromLists()
{
    QFETCH(QString, portItem);
    QFETCH(QStringList, chosen);
    QFETCH(int, portNumber);
    QFETCH(QString, offered);
    QFETCH(QStringList, shownAfter);

    // Points the chosen COM number at this test's pty, so COM9 or COM16 opens the same line as
    // COM1. It has to happen before the click that opens the port.
    QVERIFY(m_window->pointPort(portNumber, pty().slavePath()));
    form().ComPort->setCurrentText(portItem);
    form().ComBaud->setCurrentText(chosen[0]);
    form().ComVerify->setCurrentText(chosen[1]);
    form().ComData->setCurrentText(chosen[2]);
    form().ComStop->setCurrentText(chosen[3]);
    // setCurrentText() ignores a text that a non-editable list does not hold. This catches a
    // mistyped row before it silently tests other settings.
    QCOMPARE(settingLists(form()), chosen);

    click(form().COMOpen);
    verifyOpenState();
    QCOMPARE(form().MSComm1->CommPort(), portNumber);
    QCOMPARE(m_window->port().settings.last(), offered);
    QCOMPARE(settingLists(form()), shownAfter);
    // Falling back to the settings in force must not touch the port choice.
    QCOMPARE(form().ComPort->currentText(), portItem);
}

void tst_SerialPanel::refusedSettingsShowWhatIsInForce()
{
    // The first open and close leave 4800,n,8,2 in the component. These differ from the window's
    // defaults, so the fallback below cannot be mistaken for a return to the defaults.
    form().ComBaud->setCurrentText(QStringLiteral("4800"));
    form().ComStop->setCurrentText(QStringLiteral("2"));
    QVERIFY(openPort());
    click(form().COMOpen);

    // Opens at 4800,n,8,2, the settings kept from the last open, then refuses the new ones.
    form().ComBaud->setCurrentText(QStringLiteral("9600"));
    form().ComVerify->setCurrentText(QStringLiteral("偶校验"));
    form().ComData->setCurrentText(QStringLiteral("7"));
    form().ComStop->setCurrentText(QStringLiteral("1"));
    QVERIFY(openPort());
    // The new settings were offered, yet Settings() and the lists still give the old ones.
    QCOMPARE(m_window->port().settings.last(), QStringLiteral("9600,e,7,1"));
    QCOMPARE(form().MSComm1->Settings(), QStringLiteral("4800,n,8,2"));
    QCOMPARE(settingLists(form()),
        QStringList({ QStringLiteral("4800"), QStringLiteral("无校验"), QStringLiteral("8"),
            QStringLiteral("2") }));
    verifyOpenState();
    termios tio = {};
    QVERIFY(pty().slaveTermios(&tio));
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B4800));
    // CSTOPB set means two stop bits, so the line itself still runs on the earlier settings.
    QVERIFY((tio.c_cflag & CSTOPB) != 0);
}

void tst_SerialPanel::openFails_data()
{
    QTest::addColumn<Refusal>("refusal");
    // What the message adds below the design's text, besides the device: the system's reason
    // and, where there is one, what to do.
    QTest::addColumn<QStringList>("explained");
    QTest::newRow("missing device")
        << Refusal::Missing << QStringList { QStringLiteral("No such file or directory") };
    QTest::newRow("directory") << Refusal::Directory
                               << QStringList { QStringLiteral("Is a directory") };
    QTest::newRow("held by another instance")
        << Refusal::HeldHere
        << QStringList { QStringLiteral("Device or resource busy"),
               QStringLiteral("（PID %1）使用").arg(QCoreApplication::applicationPid()) };
    // The text stops after "PID " because the holding process does not exist yet while the rows
    // are built. openFails() appends the number and the rest to this last entry.
    QTest::newRow("held by another program")
        << Refusal::HeldByProgram
        << QStringList { QStringLiteral("Device or resource busy"),
               QStringLiteral("此端口正被 %1（PID ").arg(PortHolder::programName()) };
    for (const auto &[name, refusal] : { std::pair("ASCII lock file", Refusal::AsciiLocked),
             std::pair("binary lock file", Refusal::BinaryLocked),
             std::pair("flock", Refusal::Flocked) }) {
        // addRow() formats the name like printf, giving for example "held by another program's
        // flock".
        QTest::addRow("held by another program's %s", name)
            << refusal
            << QStringList { QStringLiteral("Device or resource busy"),
                   QStringLiteral("此端口正被 %1（PID ").arg(PortHolder::programName()) };
    }
    QTest::newRow("not permitted")
        << Refusal::Denied
        << QStringList { QStringLiteral("Permission denied"), QStringLiteral("dialout 组"),
               QStringLiteral("sudo adduser nobody dialout") };
    // No group to join: the system's words and the owner, and no command that cannot help.
    QTest::newRow("root's alone")
        << Refusal::RootOnly
        << QStringList { QStringLiteral("Permission denied"),
               QStringLiteral("所有者是 root（root 组，权限 0600），用户 nobody 无权使用") };
}

// Each row sets up one obstacle, clicks, checks the message and the unchanged window, then removes
// the obstacle and clicks again. The second half shows that a failed open leaves nothing behind
// that blocks the next one.
void tst_SerialPanel::openFails()
{
    QFETCH(Refusal, refusal);
    QFETCH(QStringList, explained);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // Constructed for each row but opened only for HeldHere; constructing it does not occupy the
    // device.
    QSerialPort holder(pty().slavePath());
    std::unique_ptr<PortHolder> otherProgram;
    QString device = pty().slavePath();
    if (refusal == Refusal::Missing) {
        device = scratch.filePath(QStringLiteral("no-such-device"));
        QVERIFY(m_window->pointPort(1, device));
    } else if (refusal == Refusal::Directory) {
        device = scratch.path();
        QVERIFY(m_window->pointPort(1, device));
    } else if (refusal == Refusal::HeldHere) {
        QVERIFY(holder.open(QIODevice::ReadWrite));
    } else if (const std::optional<PortHolder::Way> way = holdingWay(refusal)) {
        otherProgram = std::make_unique<PortHolder>(pty().slavePath(), *way);
        QVERIFY(otherProgram->isValid());
        // Completes the unfinished last entry, so in these rows the text with the PID has to stay
        // last in the list.
        explained.last() += QStringLiteral("%1）使用").arg(otherProgram->pid());
    }
    std::unique_ptr<UnprivilegedUser> user;
    if (refusal == Refusal::Denied || refusal == Refusal::RootOnly) {
        // Changing the device's permissions and running as another user both take root, so these
        // two rows are skipped for anyone else.
        if (::geteuid() != 0) {
            QSKIP("only root can try a device as another user");
        }
        // The user must still read the port table to find the device.
        const QString folder = m_window->programFolder();
        // path() of a folder without a trailing slash is its parent. The parents are opened as
        // well, because a directory the user may not search hides everything below it.
        const QString dataHome = QFileInfo(folder).path();
        for (const QString &path : { QFileInfo(dataHome).path(), dataHome, folder,
                 folder + QStringLiteral("/MSCOMM32.OCX") }) {
            QVERIFY(UnprivilegedUser::openToReading(path));
        }
        QVERIFY(refusal == Refusal::RootOnly
                ? UnprivilegedUser::restrictToRoot(pty().slavePath())
                : UnprivilegedUser::restrictToGroup(pty().slavePath(), QStringLiteral("dialout")));
        // Comes last in the setup, as the permission changes above need root's rights. The object
        // lives until user.reset(), so the click below happens as the other user.
        user = std::make_unique<UnprivilegedUser>();
        QVERIFY(user->isValid());
    }
    // Not the default rate, so a failed open that reset the lists would be noticed.
    form().ComBaud->setCurrentText(QStringLiteral("9600"));
    const QStringList chosen = settingLists(form());

    // Must exist before the click: a modal box keeps click() from returning until something
    // answers it.
    ModalAnswerer answerer;
    click(form().COMOpen);
    QCOMPARE(answerer.shown.size(), 1);
    const ModalAnswerer::Shown &box = answerer.shown.first();
    QCOMPARE(box.text, QStringLiteral("无此端口，或此端口被占用！"));
    QCOMPARE(box.title, QStringLiteral("提示"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, 1);
    QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY2(box.informativeText.startsWith(QStringLiteral("设备：") + device),
        qPrintable(box.informativeText));
    for (const QString &part : explained) {
        QVERIFY2(box.informativeText.contains(part), qPrintable(box.informativeText));
    }
    if (refusal == Refusal::RootOnly) {
        QVERIFY2(!box.informativeText.contains(QStringLiteral("adduser")),
            qPrintable(box.informativeText));
    }
    // The port was never open in this window, so the caption is still the designed one.
    verifyClosedState(designedCaption);
    QCOMPARE(settingLists(form()), chosen);

    // The next click tries again and opens once the device is there.
    user.reset();
    otherProgram.reset();
    holder.close();
    // Needed for the missing device and the directory, where port 1 was pointed elsewhere. In the
    // other rows it names the same pty again.
    QVERIFY(m_window->pointPort(1, pty().slavePath()));
    click(form().COMOpen);
    // Still the one box from the first click: the second attempt brought no message.
    QCOMPARE(answerer.shown.size(), 1);
    verifyOpenState();
    QCOMPARE(m_window->port().settings.last(), QStringLiteral("9600,n,8,1"));
}

// Another program has the device open without a lock: the port opens, and a box that waits for
// nothing names that program.
void tst_SerialPanel::portOpenElsewhereOpensWithANotice()
{
    PortHolder other(pty().slavePath(), PortHolder::Way::OpenOnly);
    QVERIFY(other.isValid());
    ModalAnswerer answerer;
    click(form().COMOpen);
    verifyOpenState();
    // The answerer collects modal boxes; none may appear, as the port did open.
    QVERIFY(answerer.shown.isEmpty());
    // Looked up by object name among the form's children, because the notice does not pass through
    // the answerer.
    auto *notice = form().findChild<QMessageBox *>(QStringLiteral("COMSharedNotice"));
    QVERIFY(notice);
    QVERIFY(notice->isVisible());
    QVERIFY(!notice->isModal());
    QCOMPARE(notice->windowModality(), Qt::NonModal);
    QVERIFY2(notice->informativeText().contains(
                 QStringLiteral("%1（PID %2）").arg(PortHolder::programName()).arg(other.pid())),
        qPrintable(notice->informativeText()));
    QVERIFY2(notice->informativeText().contains(pty().slavePath()),
        qPrintable(notice->informativeText()));

    // The window goes on while the box is up: the line works both ways.
    click(form().COMSend);
    // The box's designed text is 8 characters, and with CR LF that makes the 10 bytes read here.
    QCOMPARE(pty().read(10), QByteArray("tldp.org\r\n"));
    QVERIFY(notice->isVisible());
}

void tst_SerialPanel::sendBox_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("box"); // null: the box as designed
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("designed sample text") << false << QString() << QByteArray("tldp.org\r\n");
    // Typing a line feed makes a line break that goes out as CR LF, so 5 characters become 6
    // bytes.
    QTest::newRow("typed two lines") << false << QStringLiteral("ab\ncd") << QByteArray("ab\r\ncd");
    // Each of the two characters takes two bytes in GB18030, so the counter has to show 4 and not
    // 2.
    QTest::newRow("Chinese in GB18030")
        << false << QStringLiteral("中文") << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("empty text") << false << QStringLiteral("") << QByteArray();
    QTest::newRow("hex 41 42 43") << true << QStringLiteral("41 42 43") << QByteArray("ABC");
    // Nine characters typed, two bytes sent: prefixes and blanks are not counted.
    QTest::newRow("hex with 0x counts bytes sent")
        << true << QStringLiteral("0x41 0x42") << QByteArray("AB");
    QTest::newRow("hex over two lines") << true << QStringLiteral("41\n42\n") << QByteArray("AB");
    QTest::newRow("empty hex") << true << QStringLiteral("") << QByteArray();
}

void tst_SerialPanel::sendBox()
{
    QFETCH(bool, hex);
    QFETCH(QString, box);
    QFETCH(QByteArray, wire);

    QVERIFY(openPort());
    // A null box leaves the designed text in place, while an empty one that is not null clears it.
    // This is why the rows use QString() for one and a literal for the other.
    if (!box.isNull()) {
        // Typed, as a user would, so line breaks are those the box makes.
        form().COMSeText->setText(QString());
        form().COMSeText->setFocus();
        type(form().COMSeText, box);
    }
    if (hex) {
        click(form().COMCheckSeHex);
    }
    click(form().COMSend);

    QCOMPARE(pty().read(wire.size()), wire);
    // Waits briefly for one more byte, so anything sent beyond the expected bytes fails the test.
    QCOMPARE(pty().read(1, 100), QByteArray());
    QCOMPARE(form().COMTxCount(), qint32(wire.size()));
    QCOMPARE(form().COMCountTx->text(), QStringLiteral("TX：%1").arg(wire.size()));
}

// The test button's bytes reach the line but stay out of the TX counter, which covers what the
// send box sends.
void tst_SerialPanel::testButtonSendsPlusUncounted()
{
    QVERIFY(openPort());
    click(form().ComTest);
    QCOMPARE(pty().read(3), QByteArray("+++"));
    QCOMPARE(form().COMTxCount(), 0);
    QCOMPARE(form().COMCountTx->text(), QStringLiteral("TX：0"));
}

void tst_SerialPanel::refusedWriteCountsNothing()
{
    QVERIFY(openPort());
    // More than the pty can take while nobody reads it: the first send fills the queue and the
    // next is refused.
    QString line = QString(99, u'x') + QStringLiteral("\r\n");
    // 99 letters plus CR LF are 101 characters, and 2000 such lines make 202000.
    form().COMSeText->setText(line.repeated(2000));
    // Measured on the box's own text, not on the string put in, since the box decides which line
    // breaks it keeps.
    const qint32 size = qint32(NarrowCodec::length(form().COMSeText->Text()));
    click(form().COMSend);
    // No events are served between the two clicks by this test, so the first send is still queued
    // when the second is tried.
    click(form().COMSend);

    QCOMPARE(pty().read(size, 10000).size(), size);
    // Nothing of the second send may follow, not even a part of it.
    QCOMPARE(pty().read(1, 100), QByteArray());
    // Counted once the system took it; the refused send never.
    QTRY_COMPARE(form().COMTxCount(), size);
    QCOMPARE(form().COMCountTx->text(), QStringLiteral("TX：%1").arg(size));
}

void tst_SerialPanel::receive_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("shown");

    // In hex display each byte becomes two upper-case digits and a blank, the last byte included.
    QTest::newRow("hex pieces") << true << QByteArray("\x41\x0D") << QStringLiteral("41 0D ");
    // The length is given because a QByteArray made from a plain C string would end at the zero
    // byte.
    QTest::newRow("hex zero and high bytes")
        << true << QByteArray("\x00\xFF", 2) << QStringLiteral("00 FF ");
    QTest::newRow("text with CR LF")
        << false << QByteArray("hello\r\n") << QStringLiteral("hello\r\n");
    QTest::newRow("text in GB18030")
        << false << QByteArray("\xD6\xD0\xCE\xC4") << QStringLiteral("中文");
}

void tst_SerialPanel::receive()
{
    QFETCH(bool, hex);
    QFETCH(QByteArray, sent);
    QFETCH(QString, shown);

    QVERIFY(openPort());
    if (hex) {
        click(form().COMCheckReHex);
    }
    QVERIFY(pty().write(sent));
    // Waits on the counter and then compares the text at once, which relies on both being up to
    // date when the arrival has been handled.
    QTRY_COMPARE(form().COMRxCount(), qint32(sent.size()));
    QCOMPARE(form().COMReText->Text(), shown);
    QCOMPARE(form().COMCountRx->text(), QStringLiteral("RX：%1").arg(sent.size()));
    // characterCount() includes the final paragraph mark, so the last cursor position is one less.
    // The cursor at the end keeps the newest text in view; it is waited for, as it may move after
    // the count changes.
    QTRY_COMPARE(form().COMReText->textCursor().position(),
        form().COMReText->document()->characterCount() - 1);
}

// 0xD6 opens a two-byte character. It is counted on arrival but held back from the display until
// 0xD0 completes it.
void tst_SerialPanel::splitCharacterShowsWhole()
{
    QVERIFY(openPort());
    QVERIFY(pty().write("\xD6"));
    QTRY_COMPARE(form().COMRxCount(), 1);
    QCOMPARE(form().COMReText->Text(), QString());
    QVERIFY(pty().write("\xD0"));
    QTRY_COMPARE(form().COMRxCount(), 2);
    QCOMPARE(form().COMReText->Text(), QStringLiteral("中"));
}

void tst_SerialPanel::switchingDisplaySwitchesNextArrival()
{
    QVERIFY(openPort());
    QVERIFY(pty().write("A"));
    QTRY_COMPARE(form().COMRxCount(), 1);
    click(form().COMCheckReHex);
    QVERIFY(pty().write("B"));
    QTRY_COMPARE(form().COMRxCount(), 2);
    click(form().COMCheckReHex);
    QVERIFY(pty().write("C"));
    QTRY_COMPARE(form().COMRxCount(), 3);
    // A came as text, B as hex 42 with its blank, C as text again: switching leaves what is
    // already shown as it was.
    QCOMPARE(form().COMReText->Text(), QStringLiteral("A42 C"));
}

void tst_SerialPanel::heldBackBytesShowAsHexAfterSwitch()
{
    QVERIFY(openPort());
    QVERIFY(pty().write("\xD6"));
    QTRY_COMPARE(form().COMRxCount(), 1);
    click(form().COMCheckReHex);
    QVERIFY(pty().write("A"));
    // The held-back byte counted when it came; it is shown now, before the new one.
    QTRY_COMPARE(form().COMReText->Text(), QStringLiteral("D6 41 "));
    QCOMPARE(form().COMRxCount(), 2);
}

void tst_SerialPanel::unfinishedCharacterAtPortEnd_data()
{
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("close clicked") << false;
    QTest::newRow("line hangs up") << true;
}

// The first byte of a character and then the port closes: it can never become one, and shows.
void tst_SerialPanel::unfinishedCharacterAtPortEnd()
{
    QFETCH(bool, hangUp);

    QVERIFY(openPort());
    QVERIFY(pty().write("A\xD6"));
    QTRY_COMPARE(form().COMRxCount(), 2);
    QCOMPARE(form().COMReText->Text(), QStringLiteral("A"));
    if (hangUp) {
        // The loss of the line reaches the form through the event loop, so it is waited for. The
        // click in the other branch closes the port before it returns, so there the check follows
        // at once.
        pty().closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!form().COMPortOn, 1000);
    } else {
        click(form().COMOpen);
        QVERIFY(!form().COMPortOn);
    }
    // The lone 0xD6 shows as U+FFFD, the replacement character. It was counted when it came, so
    // the counter stays at 2.
    QCOMPARE(form().COMReText->Text(), QStringLiteral("A\uFFFD"));
    QCOMPARE(form().COMRxCount(), 2);
}

void tst_SerialPanel::floodKeepsNewestVisible_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("stream");

    constexpr qsizetype megabyte = 1 << 20;
    QByteArray bytes(megabyte, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // 131 is odd, so each run of 256 bytes holds each value once, and i / 256 shifts the
        // pattern from run to run: byte 1 is 131, byte 2 is 262 & 255 = 6, byte 256 is 1. A lost
        // or repeated stretch would therefore show.
        bytes[i] = char((i * 131 + i / 256) & 0xFF);
    }
    QTest::newRow("hex display") << true << bytes;

    // Lines with Chinese characters, so some characters are split between arrivals.
    QByteArray text;
    // Adds whole lines until the size is reached, so the text can end slightly past one megabyte
    // but not in mid-character.
    for (int line = 0; text.size() < megabyte; ++line) {
        text += NarrowCodec::encode(QStringLiteral("第%1行 line\r\n").arg(line));
    }
    QTest::newRow("text display") << false << text;
}

void tst_SerialPanel::floodKeepsNewestVisible()
{
    QFETCH(bool, hex);
    QFETCH(QByteArray, stream);

    QVERIFY(openPort());
    if (hex) {
        click(form().COMCheckReHex);
    }
    WatchedPort &port = m_window->port();
    // Keeps only this stream's arrivals, which textBoxAfter() needs for its replay.
    port.arrivals.clear();
    QVERIFY(writeInChunks(pty(), stream, 4096));
    QTRY_COMPARE_WITH_TIMEOUT(form().COMRxCount(), qint32(stream.size()), 20000);
    QCOMPARE(form().COMCountRx->text(), QStringLiteral("RX：%1").arg(stream.size()));

    const QString box = form().COMReText->Text();
    QVERIFY(!box.isEmpty());
    QString expected;
    if (hex) {
        // The byte-by-byte rule, whatever the arrivals were.
        expected = hexBoxAfter(stream);
        // With a single arrival the trimming between arrivals would not be tested at all.
        QVERIFY(port.arrivals.size() > 1);
    } else {
        // The rule over the arrivals as they came, each decoded in turn on the one link.
        expected = textBoxAfter(port.arrivals);
        // Nothing was lost or reordered on the way, so a difference in the box can come only from
        // decoding or trimming.
        QCOMPARE(port.arrivals.join(), stream);
        // Whatever was trimmed, the box must be the unbroken tail of the whole decoded text.
        QVERIFY(NarrowCodec().decode(stream).endsWith(box));
        QVERIFY(box.size() <= TextReceiveLimit);
        QVERIFY(port.arrivals.size() > 1);
    }
    QCOMPARE(box, expected);
    QTRY_COMPARE(form().COMReText->textCursor().position(),
        form().COMReText->document()->characterCount() - 1);
}

void tst_SerialPanel::autoSendToggle_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("periodText");
    QTest::addColumn<int>("period");

    // Only the leading number of the text counts, so the unit is ignored. 1000 in later rows is
    // the period the timer starts with.
    QTest::newRow("open, 250ms") << true << QStringLiteral("250ms") << 250;
    QTest::newRow("open, 2.5 rounds to 2") << true << QStringLiteral("2.5") << 2;
    QTest::newRow("open, abc keeps the period") << true << QStringLiteral("abc") << 1000;
    QTest::newRow("open, 0 keeps the period") << true << QStringLiteral("0") << 1000;
    QTest::newRow("open, too large keeps the period")
        << true << QStringLiteral("99999999999") << 1000;
    QTest::newRow("closed, 250 changes nothing") << false << QStringLiteral("250") << 1000;
}

// Ticking the box on an open port takes the period from the text and locks the period box, the
// open button and the send button. On a closed port the period stays and nothing gets locked.
void tst_SerialPanel::autoSendToggle()
{
    QFETCH(bool, open);
    QFETCH(QString, periodText);
    QFETCH(int, period);

    if (open) {
        QVERIFY(openPort());
    }
    PeriodicTimer &timer = *form().Timer1;
    QCOMPARE(timer.Interval(), 1000);
    form().COMTextTimer->setText(periodText);

    click(form().COMCheckAuto);
    QVERIFY(form().COMCheckAuto->isChecked());
    QCOMPARE(timer.Interval(), period);
    // The timer is enabled whether the box is ticked or not and whether the port is open or not;
    // an enabled timer is no sign that auto-send is on.
    QVERIFY(timer.Enabled());
    QCOMPARE(form().COMTextTimer->isEnabled(), !open);
    QCOMPARE(form().COMOpen->isEnabled(), !open);
    // Disabled in both cases: auto-send takes over on an open port, and a closed port cannot send
    // anyway.
    QVERIFY(!form().COMSend->isEnabled());

    click(form().COMCheckAuto);
    QVERIFY(!form().COMCheckAuto->isChecked());
    // Unticking does not bring back the earlier period.
    QCOMPARE(timer.Interval(), period);
    QVERIFY(timer.Enabled());
    QVERIFY(form().COMTextTimer->isEnabled());
    QVERIFY(form().COMOpen->isEnabled());
    QCOMPARE(form().COMSend->isEnabled(), open);
}

void tst_SerialPanel::hangUpClosesPanel()
{
    QVERIFY(openPort());
    // Auto-send locks the open button. Losing the line has to unlock it, or the port could not be
    // opened again.
    click(form().COMCheckAuto);
    QVERIFY(!form().COMOpen->isEnabled());
    // Attached after the open, so it counts only events from here on.
    QSignalSpy events(form().MSComm1, &SerialPortComponent::OnComm);
    QVERIFY(events.isValid());

    ModalAnswerer answerer;
    pty().closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!form().COMPortOn, 1000);
    verifyClosedState(closedCaption);
    QVERIFY(form().COMOpen->isEnabled());
    QVERIFY(form().COMTextTimer->isEnabled());
    QVERIFY(form().COMCheckAuto->isChecked());
    QCOMPARE(form().MSComm1->CommEvent(), int(SerialPortComponent::CommEventPortLost));

    // Quiet once closed: the loss was told once and nothing keeps firing.
    const qsizetype told = events.size();
    // Serves events for 100 ms, enough for a repeating notifier on the dead line to fire again.
    QTest::qWait(100);
    QCOMPARE(events.size(), told);
    QVERIFY(answerer.shown.isEmpty());

    // A pty whose master was closed cannot be used again, so the window gets a new pair before it
    // reopens.
    QVERIFY(m_window->replacePty());
    QVERIFY(openPort());
    // The auto-send box is still ticked here, yet the send button is expected to be enabled:
    // reopening does not apply the auto-send lock.
    verifyOpenState();
    QVERIFY(answerer.shown.isEmpty());
}

void tst_SerialPanel::portListToolTipNamesTheDevice()
{
    // Sends the event that hovering would cause and then reads the tip. sendEvent() returns after
    // the event was handled, so the text is the one made for this request.
    const auto shownTip = [this] {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), form().ComPort->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(form().ComPort, &help);
        return form().ComPort->toolTip();
    };
    QCOMPARE(shownTip(), QStringLiteral("COM1：%1\n设备存在").arg(pty().slavePath()));

    // The table is read when the tip is asked for, so an edit shows at once.
    QVERIFY(m_window->pointPort(2, QStringLiteral("/nonexistent/ttyUSB9")));
    form().ComPort->setCurrentText(QStringLiteral("COM2"));
    QCOMPARE(shownTip(), QStringLiteral("COM2：/nonexistent/ttyUSB9\n设备不存在"));
}

// Supplies main() with a QApplication, which the widgets need. The moc include follows because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_SerialPanel)
#include "tst_serialpanel.moc"
