/*
 * Checks that the window's settings survive a restart and that the program's command line behaves
 * as promised. Most tests open the real window through start(), change controls as a user would,
 * close it with finish(), which waits until the window is deleted, and then look at the settings
 * file or at a second window. Each test gets a temporary home from init(), and cleanup() closes
 * windows left open before that home goes away. The program's own warnings are caught in a list so
 * that tests can count them. The command line tests run the built program as a child process and
 * judge its output, its exit status and the files it leaves.
 */
#include "app/BenchKeeper.h"
#include "app/BenchSettings.h"
#include "app/CommandLine.h"
#include "app/Form1.h"
#include "app/Module1.h"
#include "components/SerialChoices.h"
#include "components/SerialPortComponent.h"
#include "net/NetworkPanel.h"
#include "serial/SerialLineMenu.h"
#include "serial/SerialPanel.h"
#include "session/AutoReplier.h"
#include "session/NetworkSession.h"
#include "session/ReplyRuleFile.h"
#include "session/SerialSession.h"
#include "tests/support/Controls.h"
#include "tests/support/Files.h"
#include "tests/support/FreePorts.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/PermissionsEnforced.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/ShownForm.h"
#include "tests/support/TempHome.h"
#include "tests/support/UserActions.h"
#include "widgets/CommandListWindow.h"
#include "widgets/DialogFolders.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include <linux/capability.h>
#include <sys/prctl.h>

namespace {

// Each control whose setting is kept, by name, with what it shows as text: a check box as
// "true" or "false", a list its shown item.
using Shown = QMap<QString, QString>;

// Object names, looked up with findChild(). The whole maps are compared, so a control added here
// also needs an entry in keptShown and releaseShown.
const char *const keptControls[]
    = { "TCPIP", "TCPPort", "TCPCheckUDP", "TCPCheckServer", "TCPCheckReHex", "TCPCheckSeHex",
          "TCPTextTimer", "TCPSeText", "ComPort", "ComBaud", "ComVerify", "ComData", "ComStop",
          "COMCheckReHex", "COMCheckSeHex", "COMTextTimer", "COMSeText" };

// Tries the known control types in turn. A null widget fails every cast and ends as "(no such
// control)", so a renamed control shows up as a readable difference in the comparison and not as a
// crash.
QString shownValue(const QWidget *widget)
{
    if (auto *field = qobject_cast<const QLineEdit *>(widget)) {
        return field->text();
    }
    if (auto *box = qobject_cast<const QCheckBox *>(widget)) {
        return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (auto *list = qobject_cast<const QComboBox *>(widget)) {
        return list->currentText();
    }
    if (auto *area = qobject_cast<const TextArea *>(widget)) {
        // Line ends come back as "\r\n" here, even where the text was typed with a plain "\n".
        return area->Text();
    }
    return QStringLiteral("(no such control)");
}

Shown shownSettings(const Form1 &form)
{
    Shown shown;
    for (const char *name : keptControls) {
        shown[QLatin1String(name)] = shownValue(form.findChild<QWidget *>(QLatin1String(name)));
    }
    return shown;
}

// Every named control of the window with whether it is enabled.
QMap<QString, bool> enabledStates(const Form1 &form)
{
    QMap<QString, bool> states;
    for (const QWidget *widget : form.findChildren<QWidget *>()) {
        // Controls without a name could not be told apart in the map. Those sharing a name share
        // one entry, and the last one found decides it.
        if (!widget->objectName().isEmpty()) {
            states[widget->objectName()] = widget->isEnabled();
        }
    }
    return states;
}

// A file as the program writes it, with every setting away from its default.
const QByteArray keptFile = R"([General]
Version=1

[Folders]
Files=
Recording=

[Network]
Address=127.0.0.1
Period=250
Port=40001
SendHex=false
SendText=55 AA\r\n0D 0A
ServerMode=false
ShowHex=true
UdpMode=true

[Serial]
Baud=9600
DataBits=7
Parity=" MACK"
Period=2000
Port=7
SendHex=true
SendText=41 42
ShowHex=false
StopBits=1.5
)";

// What the window shows after starting from keptFile.
const Shown keptShown = {
    { QStringLiteral("TCPIP"), QStringLiteral("127.0.0.1") },
    { QStringLiteral("TCPPort"), QStringLiteral("40001") },
    { QStringLiteral("TCPCheckUDP"), QStringLiteral("true") },
    { QStringLiteral("TCPCheckServer"), QStringLiteral("false") },
    { QStringLiteral("TCPCheckReHex"), QStringLiteral("true") },
    { QStringLiteral("TCPCheckSeHex"), QStringLiteral("false") },
    { QStringLiteral("TCPTextTimer"), QStringLiteral("250") },
    { QStringLiteral("TCPSeText"), QStringLiteral("55 AA\r\n0D 0A") },
    { QStringLiteral("ComPort"), QStringLiteral("COM7") },
    { QStringLiteral("ComBaud"), QStringLiteral("9600") },
    { QStringLiteral("ComVerify"), QStringLiteral(" MACK") },
    { QStringLiteral("ComData"), QStringLiteral("7") },
    { QStringLiteral("ComStop"), QStringLiteral("1.5") },
    { QStringLiteral("COMCheckReHex"), QStringLiteral("false") },
    { QStringLiteral("COMCheckSeHex"), QStringLiteral("true") },
    { QStringLiteral("COMTextTimer"), QStringLiteral("2000") },
    { QStringLiteral("COMSeText"), QStringLiteral("41 42") },
};

// A file as version 3.1.1 wrote it, taken as it stood: a later version reads it alike and writes
// the same keys.
const QByteArray releaseFile = R"([General]
Version=1

[Folders]
Files="/srv/bench/images, old"
Recording=/srv/bench/records

[Network]
Address=192.168.1.20
Period=500
Port=6000
SendHex=true
SendText=01 03 00 00 00 0A C5 CD
ServerMode=true
ShowHex=true
UdpMode=false

[Serial]
Baud=115200
DataBits=6
Parity=偶校验
Period=100
Port=12
SendHex=false
SendText="AT+GMR, \"版本\"\r\nATI"
ShowHex=true
StopBits=2
)";

// What the window shows after starting from releaseFile. The port is kept as the bare number 12
// but shown as the item COM12, and the quoted, escaped send text comes back as two lines with its
// comma and quotes.
const Shown releaseShown = {
    { QStringLiteral("TCPIP"), QStringLiteral("192.168.1.20") },
    { QStringLiteral("TCPPort"), QStringLiteral("6000") },
    { QStringLiteral("TCPCheckUDP"), QStringLiteral("false") },
    { QStringLiteral("TCPCheckServer"), QStringLiteral("true") },
    { QStringLiteral("TCPCheckReHex"), QStringLiteral("true") },
    { QStringLiteral("TCPCheckSeHex"), QStringLiteral("true") },
    { QStringLiteral("TCPTextTimer"), QStringLiteral("500") },
    { QStringLiteral("TCPSeText"), QStringLiteral("01 03 00 00 00 0A C5 CD") },
    { QStringLiteral("ComPort"), QStringLiteral("COM12") },
    { QStringLiteral("ComBaud"), QStringLiteral("115200") },
    { QStringLiteral("ComVerify"), QStringLiteral("偶校验") },
    { QStringLiteral("ComData"), QStringLiteral("6") },
    { QStringLiteral("ComStop"), QStringLiteral("2") },
    { QStringLiteral("COMCheckReHex"), QStringLiteral("true") },
    { QStringLiteral("COMCheckSeHex"), QStringLiteral("false") },
    { QStringLiteral("COMTextTimer"), QStringLiteral("100") },
    { QStringLiteral("COMSeText"), QStringLiteral("AT+GMR, \"版本\"\r\nATI") },
};

// keptFile with one whole line replaced; an empty replacement drops the line. Nothing when
// keptFile has no such line.
std::optional<QByteArray> keptFileWith(const QByteArray &line, const QByteArray &replacement)
{
    // The line is searched for with a newline on both sides, so it has to match whole: "Port=7"
    // finds the serial port's line and not a longer number starting with 7. The very first line of
    // the file has no newline before it and cannot be replaced this way.
    QByteArray text = keptFile;
    const qsizetype at = text.indexOf('\n' + line + '\n');
    if (at < 0) {
        return std::nullopt;
    }
    // Starts after the newline that precedes the line and takes the one that ends it. Dropping
    // "Version=1" therefore removes 10 bytes, 9 of text and 1 newline, and leaves no blank line
    // behind.
    text.replace(
        at + 1, line.size() + 1, replacement.isEmpty() ? QByteArray() : replacement + '\n');
    return text;
}

// The program's own lines on stderr, taken out of the test log so a test can count them.
class ProgramLines
{
public:
    // Installs the handler and remembers the one it replaces. The state is static because Qt takes
    // a plain function as handler, so there can be only one of these objects at a time; a second
    // would clear the first one's lines and forward messages to the same function.
    ProgramLines()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&ProgramLines::handle);
    }
    ~ProgramLines() { qInstallMessageHandler(s_previous); }
    // A copy would put the old handler back when it was destroyed, while the first object was
    // still collecting.
    ProgramLines(const ProgramLines &) = delete;
    ProgramLines &operator=(const ProgramLines &) = delete;

    QStringList lines() const { return s_lines; }
    void clear() { s_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Takes only warnings that start with the program's own prefix. Everything else goes on to
        // the handler that was there before, so Qt's messages still reach the test log.
        if (type == QtWarningMsg && message.startsWith(QLatin1String("tessaline: "))) {
            s_lines << message;
            return;
        }
        s_previous(type, context, message);
    }

    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Whether each line matches its pattern, in order, and there are no more lines than patterns.
bool linesMatch(const QStringList &lines, const QStringList &patterns)
{
    // Comparing the sizes first keeps patterns[i] in range below and makes an extra or missing
    // line a failure. The patterns are searched for anywhere in a line, so those that must cover
    // all of it bring their own "^" and "$".
    if (lines.size() != patterns.size()) {
        return false;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!QRegularExpression(patterns[i]).match(lines[i]).hasMatch()) {
            return false;
        }
    }
    return true;
}

// How the settings file stands: a file, a folder where the file should be, or a file with the
// content and no permission to read it.
enum class Layout { File, Folder, Unreadable };

} // namespace

// Lets the "layout" column of the test table hold the enum.
Q_DECLARE_METATYPE(Layout)

class tst_Settings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void benchComesBackAsLeft();
    void modeComesBackThroughItsBox_data();
    void modeComesBackThroughItsBox();
    void firstStartIsTheDefaults();
    void changeIsWrittenWhileTheWindowStaysOpen();
    void closingWritesTheLastChangeAtOnce();
    void changeUndoneWritesNothing();
    void linksPortsAndSendingNeverComeBack();
    void longSendBoxKeepsItsStart();
    void noRestoreLeavesTheKeptSettingsAlone();
    void foldersChosenComeBackForBothPanels();
    void lineChoicesComeBack();
    void commandListsComeBackForBothPanels();
    void repliesComeBackForBothPanels();
    void releaseFileComesBackAndIsWrittenAlike();
    void linkedFileStaysALink();
    void linkLoopCostsOneLineAndStays_data();
    void linkLoopCostsOneLineAndStays();
    void interruptedWritesAreCleanedUp_data();
    void interruptedWritesAreCleanedUp();
    void brokenFile_data();
    void brokenFile();
    void unwritableFolder_data();
    void unwritableFolder();

    void parsedOptions_data();
    void parsedOptions();
    void commandLine_data();
    void commandLine();
    void qtOptionsOpenTheWindow_data();
    void qtOptionsOpenTheWindow();
    void recordFolderRefused_data();
    void recordFolderRefused();
    void recordFolderTheSystemRefuses();
    void unreachableDisplay_data();
    void unreachableDisplay();

private:
    Form1 *start(const StartOptions &options = {});
    static bool finish(Form1 *form);
    static void type(Form1 &form, const char *name, const QString &text);
    // The built program run as a child with the given arguments, without any display unless
    // withDisplay; its settings and data go into the test's temporary home.
    QProcessEnvironment childEnvironment(bool withDisplay) const;
    // Starts the program so, in a temporary working folder: what it makes there stays there.
    void startProgram(QProcess &program, const QStringList &arguments, bool withDisplay) const;

    // What a window shows with nothing restored, taken once in initTestCase(). Tests use it for
    // the controls they expect at their defaults.
    Shown m_defaults;
    // Made anew for each test by init() and released by cleanup(), unlike the two folders below,
    // which serve the child processes of all tests.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<ProgramLines> m_lines;
    QTemporaryDir m_runtimeDir;
    QTemporaryDir m_workingDir;
};

// Runs before the first init(), so it needs a temporary home of its own to keep the user's real
// settings out of the defaults. The window is declared after that home and is therefore destroyed
// before it. The one address checked shows that real controls were read, since a missing one would
// have given a placeholder text.
void tst_Settings::initTestCase()
{
    TempHome home;
    QVERIFY(home.isValid());
    Form1 plain;
    plain.show();
    m_defaults = shownSettings(plain);
    QCOMPARE(m_defaults[QStringLiteral("TCPIP")], QStringLiteral("192.168.1.10"));
    QVERIFY(m_runtimeDir.isValid());
    QVERIFY(m_workingDir.isValid());
}

void tst_Settings::init()
{
    m_home = std::make_unique<TempHome>();
    QVERIFY(m_home->isValid());
    m_lines = std::make_unique<ProgramLines>();
}

// A test that failed halfway leaves its window open. Closing a window can write the settings, so
// the windows must be gone before the temporary home is released; otherwise that late write would
// fall outside the test's home.
void tst_Settings::cleanup()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<Form1 *>(widget)) {
            widget->close();
        }
    }
    QTRY_VERIFY(!shownForm());
    m_lines.reset();
    m_home.reset();
}

// Goes through the same Main() as the program, so restoring and keeping settings take part.
// Returns null when no window came up or it was not exposed in time, and callers check for that
// before using it. The window is not the caller's to delete: it goes away by itself once closed.
Form1 *tst_Settings::start(const StartOptions &options)
{
    Main(options);
    Form1 *form = shownForm();
    return form && QTest::qWaitForWindowExposed(form) ? form : nullptr;
}

// Waits for the deletion and not just for the close, so that a following start() cannot meet the
// old window. The QPointer turns null when the object dies. The form must not be null on entry.
bool tst_Settings::finish(Form1 *form)
{
    QPointer<Form1> closing = form;
    closing->close();
    return QTest::qWaitFor([&closing] { return closing.isNull(); });
}

// Selects everything and deletes it before typing, so the text replaces what the control showed.
// Real key presses are used because they raise the signals of an edit by the user. A failed check
// here ends this helper only, and the calling test carries on.
void tst_Settings::type(Form1 &form, const char *name, const QString &text)
{
    auto *widget = control<QWidget>(form, name);
    QVERIFY(widget);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
    ::type(widget, text);
}

// Moves every kind of control away from its default, closes, and expects a second window to show
// the same values with the same controls enabled. Values and enabled states are noted just before
// closing, so the comparison is with what the window really showed and not with what was typed.
void tst_Settings::benchComesBackAsLeft()
{
    Form1 *first = start();
    QVERIFY(first);
    QVERIFY(first->TCPCheckUDP && first->COMSeText);
    type(*first, "TCPIP", QStringLiteral("127.0.0.1"));
    type(*first, "TCPPort", QStringLiteral("40001"));
    click(*first, "TCPCheckUDP");
    click(*first, "TCPCheckReHex");
    type(*first, "TCPTextTimer", QStringLiteral("250"));
    // Two lines, a comma, a leading blank and Chinese: what an INI value must quote or escape.
    type(*first, "TCPSeText", QStringLiteral("你好, bench\n @ 55 AA"));
    first->ComPort->setCurrentText(QStringLiteral("COM7"));
    first->ComBaud->setCurrentText(QStringLiteral("9600"));
    first->ComVerify->setCurrentText(QStringLiteral("偶校验"));
    first->ComData->setCurrentText(QStringLiteral("7"));
    first->ComStop->setCurrentText(QStringLiteral("1.5"));
    click(*first, "COMCheckSeHex");
    type(*first, "COMTextTimer", QStringLiteral("2000"));
    type(*first, "COMSeText", QStringLiteral("41 42\t43"));
    const Shown left = shownSettings(*first);
    // The typed "\n" reads back as "\r\n". Checking it here shows that the first window already
    // held the awkward text whole, so a later difference must come from keeping or restoring it.
    QCOMPARE(left[QStringLiteral("TCPSeText")], QStringLiteral("你好, bench\r\n @ 55 AA"));
    QCOMPARE(left[QStringLiteral("TCPCheckUDP")], QStringLiteral("true"));
    const QMap<QString, bool> enabled = enabledStates(*first);
    QVERIFY(finish(first));
    QVERIFY(QFileInfo(m_home->settingsFile()).isFile());

    Form1 *second = start();
    QVERIFY(second);
    QCOMPARE(shownSettings(*second), left);
    QCOMPARE(enabledStates(*second), enabled);
    // Nothing open, nothing sending.
    QVERIFY(!second->TCPCheckAuto->isChecked());
    // The links' own state is not part of the comparison above, so it is checked directly: no
    // automatic sending, and both links closed.
    QVERIFY(!second->COMCheckAuto->isChecked());
    QCOMPARE(second->TCPStatus->text(), QStringLiteral("未连接"));
    QCOMPARE(second->COMOpen->text(), QStringLiteral("打 开"));
    QVERIFY(!second->MSComm1->PortOpen());
    QCOMPARE(m_lines->lines(), QStringList());
}

// Gives the two kept values, the ticks they should lead to and the enabled state of seven
// controls. Kept and ticked differ only in "both", where ticking UDP shuts the server box out.
void tst_Settings::modeComesBackThroughItsBox_data()
{
    QTest::addColumn<bool>("udpKept");
    QTest::addColumn<bool>("serverKept");
    QTest::addColumn<bool>("udpTicked");
    QTest::addColumn<bool>("serverTicked");
    // TCPIP TCPConnect TCPClose TCPSend TCPUDPServer TCPCheckServer TCPCheckUDP, as the boxes'
    // clicks after load leave them.
    QTest::addColumn<QList<bool>>("enabled");

    QTest::newRow("client") << false << false << false << false
                            << QList<bool> { true, true, true, false, false, true, true };
    QTest::newRow("udp") << true << false << true << false
                         << QList<bool> { true, false, true, false, true, false, true };
    QTest::newRow("server") << false << true << false << true
                            << QList<bool> { false, false, false, false, true, true, false };
    // Not written by the program: the UDP box is ticked first and switches the server box off.
    QTest::newRow("both") << true << true << true << false
                          << QList<bool> { true, false, true, false, true, false, true };
}

void tst_Settings::modeComesBackThroughItsBox()
{
    QFETCH(bool, udpKept);
    QFETCH(bool, serverKept);
    QFETCH(bool, udpTicked);
    QFETCH(bool, serverTicked);
    QFETCH(QList<bool>, enabled);

    // Writes just the two mode keys through the program's own writer. What becomes of the other
    // settings is not looked at here.
    const BenchState bench = { { QStringLiteral("Network/UdpMode"), udpKept },
        { QStringLiteral("Network/ServerMode"), serverKept } };
    QVERIFY(BenchSettings(m_home->settingsFile()).write(bench));

    Form1 *form = start();
    QVERIFY(form);
    QCOMPARE(form->TCPCheckUDP->isChecked(), udpTicked);
    QCOMPARE(form->TCPCheckServer->isChecked(), serverTicked);
    // The order has to match the control names listed above the "enabled" column in the data
    // function.
    const QList<bool> shown = { form->TCPIP->isEnabled(), form->TCPConnect->isEnabled(),
        form->TCPClose->isEnabled(), form->TCPSend->isEnabled(), form->TCPUDPServer->isEnabled(),
        form->TCPCheckServer->isEnabled(), form->TCPCheckUDP->isEnabled() };
    QCOMPARE(shown, enabled);
    QCOMPARE(form->TCPStatus->text(), QStringLiteral("未连接"));
}

// Compares the first window in an empty home with one constructed directly, in values and in
// enabled controls. An untouched window must then close without leaving a settings file.
void tst_Settings::firstStartIsTheDefaults()
{
    Form1 *form = start();
    QVERIFY(form);
    Form1 plain;
    plain.show();
    QCOMPARE(shownSettings(*form), m_defaults);
    QCOMPARE(enabledStates(*form), enabledStates(plain));
    QVERIFY(finish(form));
    // Nothing changed, so nothing was written.
    QVERIFY(!QFileInfo::exists(m_home->settingsFile()));
    QCOMPARE(m_lines->lines(), QStringList());
}

void tst_Settings::changeIsWrittenWhileTheWindowStaysOpen()
{
    Form1 *form = start();
    QVERIFY(form);
    type(*form, "TCPPort", QStringLiteral("40002"));
    click(*form, "COMCheckReHex");
    const QString file = m_home->settingsFile();
    // Opens the file afresh on each try until the delayed write has happened. The checks after it
    // do not wait, so the tick made after the port was typed must have reached the file by then as
    // well.
    QTRY_COMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Network/Port")),
        QVariant(QStringLiteral("40002")));
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Serial/ShowHex")),
        QVariant(QStringLiteral("true")));
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Version")),
        QVariant(QStringLiteral("1")));
    // Still open, so closing cannot have been what wrote the file.
    QVERIFY(form->isVisible());
}

void tst_Settings::closingWritesTheLastChangeAtOnce()
{
    Form1 *form = start();
    QVERIFY(form);
    // Set from code and not typed, which must count as a change too.
    form->TCPTextTimer->setText(QStringLiteral("125"));
    QPointer<Form1> closing = form;
    form->close();
    // Before any timer could have run.
    QCOMPARE(QSettings(m_home->settingsFile(), QSettings::IniFormat)
                 .value(QStringLiteral("Network/Period")),
        QVariant(QStringLiteral("125")));
    QTRY_VERIFY(closing.isNull());
}

// Each control is changed and put back: the box by two clicks, the rate by going to 300 and back
// to 115200. The values are what counts, not the signals on the way, so neither the delayed write
// nor the close may create a file.
void tst_Settings::changeUndoneWritesNothing()
{
    Form1 *form = start();
    QVERIFY(form);
    click(*form, "TCPCheckSeHex");
    click(*form, "TCPCheckSeHex");
    form->ComBaud->setCurrentText(QStringLiteral("300"));
    form->ComBaud->setCurrentText(QStringLiteral("115200"));
    // Twice the delay, so a write that had been scheduled would have happened before the window
    // closes.
    QTest::qWait(BenchKeeper::WriteDelayMs * 2);
    QVERIFY(finish(form));
    QVERIFY(!QFileInfo::exists(m_home->settingsFile()));
}

// Closes a window with its serial port open, UDP bound and both automatic sendings on, the busiest
// state to close in. Only the choices, such as the port number and the UDP tick, may come back;
// the open links and the controls they had disabled must not.
void tst_Settings::linksPortsAndSendingNeverComeBack()
{
    SerialWindow window;
    QVERIFY(window.isValid());
    Form1 &first = window.form();
    // This window is not made by Main(), so the test attaches the keeper itself, on the default
    // path that the second start will read.
    BenchKeeper keeper(first, BenchSettings::DefaultPath());
    keeper.restore();

    click(first.COMOpen);
    QVERIFY(first.MSComm1->PortOpen());
    click(first, "COMCheckAuto");
    // The open button is disabled while automatic sending runs. The second window must show it
    // enabled again, as checked below.
    QVERIFY(!first.COMOpen->isEnabled());

    const quint16 port = freeUdpPort();
    QVERIFY(port != 0);
    type(first, "TCPIP", QStringLiteral("127.0.0.1"));
    type(first, "TCPPort", QString::number(port));
    click(first, "TCPCheckUDP");
    click(first.TCPUDPServer);
    QCOMPARE(first.TCPStatus->text(), QStringLiteral("UDP已侦听"));
    click(first, "TCPCheckAuto");
    QVERIFY(first.TCPCheckAuto->isChecked());
    first.close();

    Form1 *second = start();
    QVERIFY(second);
    QCOMPARE(second->TCPPort->text(), QString::number(port));
    QVERIFY(second->TCPCheckUDP->isChecked());
    QVERIFY(second->TCPCheckUDP->isEnabled());
    QVERIFY(second->TCPUDPServer->isEnabled());
    // This button is off until a link is up. An enabled one would mean that the state of the bound
    // socket had been restored along with the UDP tick.
    QVERIFY(!second->TCPSend->isEnabled());
    QVERIFY(!second->TCPCheckAuto->isChecked());
    QVERIFY(second->TCPTextTimer->isEnabled());
    QCOMPARE(second->TCPStatus->text(), QStringLiteral("未连接"));
    QVERIFY(!second->COMCheckAuto->isChecked());
    QVERIFY(!second->MSComm1->PortOpen());
    QVERIFY(!second->COMPortOn);
    QCOMPARE(second->COMOpen->text(), QStringLiteral("打 开"));
    QVERIFY(second->COMOpen->isEnabled());
    QVERIFY(second->ComPort->isEnabled());
    // Nobody holds the port: the window is not listening on it.
    QUdpSocket probe;
    // Binding works only if the first window has let go of the port too, although its object still
    // exists at this point.
    QVERIFY(probe.bind(QHostAddress::AnyIPv4, port));
}

void tst_Settings::longSendBoxKeepsItsStart()
{
    Form1 *first = start();
    QVERIFY(first);
    // Three bytes each: 64 KiB is no whole number of them.
    const QString pasted(30000, QChar(0x4E2D));
    // 30000 characters of three UTF-8 bytes each are 90000 bytes, well over what is kept.
    first->COMSeText->setText(pasted);
    QVERIFY(finish(first));

    Form1 *second = start();
    QVERIFY(second);
    // The limit of 65536 bytes holds 21845 whole characters, which take 65535 bytes. The byte left
    // over would cut the next character in two, so the kept text must end before it and read back
    // without a complaint.
    QCOMPARE(second->COMSeText->Text(), pasted.left(BenchSettings::SendTextLimit / 3));
    QCOMPARE(m_lines->lines(), QStringList());
}

// A folder chosen for a recording and one a file was sent from are where the dialogs of both
// panels start next time.
void tst_Settings::foldersChosenComeBackForBothPanels()
{
    QTemporaryDir records;
    QTemporaryDir images;
    QVERIFY(records.isValid() && images.isValid());
    Form1 *form = start();
    QVERIFY(form);
    PanelView &network = form->networkPanel()->view();
    // A recording is started and stopped for real, so that the later check for no running
    // recording has something to disprove. The folders are then set directly, in place of a
    // dialog.
    QVERIFY(network.startRecording(records.path()));
    network.stopRecording();
    form->dialogFolders()->setRecording(records.path());
    form->dialogFolders()->setFiles(images.path());
    QVERIFY(finish(form));

    form = start();
    QVERIFY(form);
    QCOMPARE(form->dialogFolders()->recording(), records.path());
    QCOMPARE(form->dialogFolders()->files(), images.path());
    // The folder comes back but the recording does not: neither panel may be recording after the
    // restart.
    for (PanelView *view : { &form->networkPanel()->view(), &form->serialPanel()->view() }) {
        QVERIFY(!view->isRecording());
    }
}

// "自动重连" and a rate past the baud list, chosen from the boxes' menus.
void tst_Settings::lineChoicesComeBack()
{
    // The title of the submenu that holds both choices. It is opened once from the receive box and
    // once from the send box, so both boxes must offer it.
    const QString lines = QStringLiteral("串口线路(&N)");
    Form1 *form = start();
    QVERIFY(form);
    QVERIFY(!form->serialPanel()->lineMenu().reconnect->isChecked());
    QVERIFY(pickFromMenu(form->COMReText, { lines, QStringLiteral("自动重连(&C)") }));
    // Must exist before the menu item is picked, because the item opens a modal dialog and the
    // call does not return until that is answered. It enters 250000, a rate the list does not
    // offer.
    ModalAnswerer answerer;
    answerer.inputs << QStringLiteral("250000");
    QVERIFY(pickFromMenu(form->COMSeText, { lines, QStringLiteral("其他波特率(&U)…") }));
    QCOMPARE(form->ComBaud->currentText(), QStringLiteral("250000"));
    // Written while the window stays open, as every kept value is.
    const QString file = m_home->settingsFile();
    QTRY_COMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Serial/Reconnect")),
        QVariant(QStringLiteral("true")));
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Serial/Baud")),
        QVariant(QStringLiteral("250000")));
    QVERIFY(finish(form));

    form = start();
    QVERIFY(form);
    QVERIFY(form->serialPanel()->lineMenu().reconnect->isChecked());
    QVERIFY(form->serialSession()->reconnects());
    QCOMPARE(form->ComBaud->currentText(), QStringLiteral("250000"));
    // A rate from outside the list is added as one more item at the end, so its index equals the
    // number of standard items and the count is one higher.
    QCOMPARE(form->ComBaud->currentIndex(), int(SerialChoices::baudItems().size()));
    QCOMPARE(form->ComBaud->count(), int(SerialChoices::baudItems().size()) + 1);
    QCOMPARE(m_lines->lines(), QStringList());

    // Unticked is kept too, and a list item again leaves the list as it was made.
    QVERIFY(pickFromMenu(form->COMReText, { lines, QStringLiteral("自动重连(&C)") }));
    form->ComBaud->setCurrentText(QStringLiteral("9600"));
    QVERIFY(finish(form));
    form = start();
    QVERIFY(form);
    // Off is a value like on and has to replace the earlier "true" in the file.
    QVERIFY(!form->serialPanel()->lineMenu().reconnect->isChecked());
    QVERIFY(!form->serialSession()->reconnects());
    QCOMPARE(form->ComBaud->currentText(), QStringLiteral("9600"));
    // With a standard rate kept, no extra item is added at the start, so 250000 is gone from the
    // list.
    QCOMPARE(form->ComBaud->count(), int(SerialChoices::baudItems().size()));
}

// Each panel's rows, added and typed in its list's window, are there after a restart.
void tst_Settings::commandListsComeBackForBothPanels()
{
    Form1 *form = start();
    QVERIFY(form);
    // The expected rows include the keys F1 and F2, though the loop below never sets a key: adding
    // a row hands out the next one. The serial list starts at F1 again, so each panel counts for
    // itself.
    const QList<CommandRow> network = {
        { QStringLiteral("复位检查"), QStringLiteral("send AT+RST\\r\\n\nexpect OK within 500"),
            false, QStringLiteral("F1") },
        { QStringLiteral("握手"), QStringLiteral("55 AA 0D"), true, QStringLiteral("F2") },
    };
    const QList<CommandRow> serial = {
        { QStringLiteral("坏行"), QStringLiteral("hex 1FF"), false, QStringLiteral("F1") },
    };
    const std::pair<PanelView *, QList<CommandRow>> lists[] = {
        { &form->networkPanel()->view(), network },
        { &form->serialPanel()->view(), serial },
    };
    for (const auto &[view, rows] : lists) {
        CommandListWindow *list = view->commandList();
        list->show();
        for (const CommandRow &row : rows) {
            // Adding a row also makes it the one being edited, so the name, text and hex controls
            // found next belong to it.
            click(*list, "addRow");
            auto *name = list->findChild<QLineEdit *>(QStringLiteral("commandName"));
            name->setText(row.name);
            // setText() does not emit textEdited(), which Qt keeps for edits by the user, so the
            // signal is sent by hand for the list to take the name.
            Q_EMIT name->textEdited(row.name);
            list->findChild<QPlainTextEdit *>(QStringLiteral("commandText"))
                ->setPlainText(row.text);
            // Clicked only when needed, as a click toggles the box and a new row starts without
            // hex.
            if (row.hex) {
                click(*list, "commandHex");
            }
        }
        // Checked before the restart as well, so a row that was entered wrongly is not blamed on
        // the settings.
        QCOMPARE(list->rows(), rows);
    }
    QVERIFY(finish(form));

    form = start();
    QVERIFY(form);
    QCOMPARE(form->networkPanel()->view().commandList()->rows(), network);
    QCOMPARE(form->serialPanel()->view().commandList()->rows(), serial);
    // The list window was open when the program closed, but only its rows come back, not the
    // window.
    QVERIFY(!form->networkPanel()->view().commandList()->isVisible());
    QCOMPARE(m_lines->lines(), QStringList());
}

// Each panel's rules and how it cuts messages are there after a restart, a rule that cannot
// answer still disabled; replies themselves start off.
void tst_Settings::repliesComeBackForBothPanels()
{
    Form1 *form = start();
    QVERIFY(form);
    ReplyRule regex;
    regex.enabled = true;
    regex.match = ReplyRule::Match::Regex;
    regex.pattern = QStringLiteral("^ID=(\\d+)$");
    regex.reply = QStringLiteral("应答 \\1\\r\\n");
    regex.delayMs = 5;
    ReplyRule broken = regex;
    // The bracket is never closed, so this is no valid expression. The rule stays in the list,
    // switched off, and the reason is found in its state.
    broken.pattern = QStringLiteral("(ID");
    ReplyRule hex;
    hex.enabled = true;
    hex.match = ReplyRule::Match::Equals;
    hex.pattern = QStringLiteral("55 AA");
    hex.patternHex = true;
    hex.reply = QStringLiteral("0D 0A");
    hex.replyHex = true;
    AutoReplier &network = form->networkSession()->replies();
    network.setRules({ regex, broken });
    // The two panels get different kinds of settings: a gap away from its default here, cutting by
    // line on the serial side. Mixing up the panels would fail the checks after the restart.
    network.setGapMs(35);
    network.setEnabled(true);
    AutoReplier &serial = form->serialSession()->replies();
    serial.setRules({ hex });
    serial.setByLine(true);
    serial.setEnabled(true);
    // Read back from the repliers and not taken from the rules passed in, because setRules() has
    // switched the broken one off by then.
    const QList<ReplyRule> networkRules = network.rules();
    const QList<ReplyRule> serialRules = serial.rules();
    QVERIFY(!networkRules.at(1).enabled);
    QVERIFY(finish(form));

    form = start();
    QVERIFY(form);
    AutoReplier &networkAgain = form->networkSession()->replies();
    AutoReplier &serialAgain = form->serialSession()->replies();
    QCOMPARE(networkAgain.rules(), networkRules);
    QCOMPARE(networkAgain.gapMs(), 35);
    QVERIFY(!networkAgain.byLine());
    // The reason is worked out again after the restart: the broken rule still has its error and is
    // not merely a rule that is off.
    QVERIFY(!networkAgain.state(1).error.isEmpty());
    QCOMPARE(serialAgain.rules(), serialRules);
    QCOMPARE(serialAgain.gapMs(), AutoReplier::DefaultGapMs);
    QVERIFY(serialAgain.byLine());
    QVERIFY(!networkAgain.isEnabled());
    QVERIFY(!serialAgain.isEnabled());
    QCOMPARE(m_lines->lines(), QStringList());

    // A setting changed alone is written as any change, before the window closes.
    const auto keptByLine = [this] {
        // The rules are kept as JSON inside one string value. A missing value or unreadable text
        // gives no contents, which reads as false here.
        const QString text = QSettings(m_home->settingsFile(), QSettings::IniFormat)
                                 .value(QStringLiteral("Network/Replies"))
                                 .toString();
        QString reason;
        const std::optional<ReplyRuleFile::Contents> kept
            = ReplyRuleFile::fromJson(text.toUtf8(), &reason);
        return kept && kept->byLine;
    };
    QVERIFY(!keptByLine());
    // The only change in this window, made from code while it stays open. It must be enough by
    // itself to cause a write, with no rule touched.
    networkAgain.setByLine(true);
    QTRY_VERIFY(keptByLine());
    QVERIFY(finish(form));
    form = start();
    QVERIFY(form);
    QVERIFY(form->networkSession()->replies().byLine());
    QCOMPARE(form->networkSession()->replies().rules(), networkRules);

    // Back to none, nothing is kept again.
    AutoReplier &networkThird = form->networkSession()->replies();
    AutoReplier &serialThird = form->serialSession()->replies();
    // Rules, gap and line cutting all go back to their defaults, as any one of them left changed
    // would be something to keep. The serial gap was never moved, so it needs no reset.
    networkThird.setRules({});
    networkThird.setGapMs(AutoReplier::DefaultGapMs);
    networkThird.setByLine(false);
    serialThird.setRules({});
    serialThird.setByLine(false);
    QVERIFY(finish(form));
    // Looks at the raw text, so the key has to be gone for both panels; an empty value left in its
    // place would fail.
    QVERIFY(!readFile(m_home->settingsFile()).contains("Replies"));
}

// The release's file brings the same window back, the server mode through its box, and a change
// writes every key it had, each as it was but the one changed.
void tst_Settings::releaseFileComesBackAndIsWrittenAlike()
{
    QVERIFY(writeFile(m_home->settingsFile(), releaseFile));
    Form1 *form = start();
    QVERIFY(form);
    // A reference window in server mode, reached by clicking the box as a user would. The restored
    // window must have the same controls enabled.
    Form1 plain;
    plain.show();
    plain.TCPCheckServer->click();
    QCOMPARE(shownSettings(*form), releaseShown);
    QCOMPARE(enabledStates(*form), enabledStates(plain));
    QCOMPARE(form->dialogFolders()->recording(), QStringLiteral("/srv/bench/records"));
    QCOMPARE(form->dialogFolders()->files(), QStringLiteral("/srv/bench/images, old"));
    QCOMPARE(m_lines->lines(), QStringList());

    // One change is needed to have the file written again at all.
    type(*form, "COMTextTimer", QStringLiteral("250"));
    QVERIFY(finish(form));
    // The keys added since come at their defaults: the port's lines as an open raises them.
    QByteArray expected = releaseFile;
    // The writer sorts the keys within a section, so the added ones go in by name: Dtr and
    // FlowControl after DataBits, then PulseMs, Reconnect and Rts after Port. Period is the single
    // value that differs, 250 in place of 100.
    expected.replace("[Serial]\nBaud=115200\nDataBits=6\nParity=偶校验\nPeriod=100\nPort=12\n",
        "[Serial]\nBaud=115200\nDataBits=6\nDtr=true\nFlowControl=none\nParity=偶校验\n"
        "Period=250\nPort=12\nPulseMs=100\nReconnect=false\nRts=true\n");
    // Matches in the serial section alone, since in the network section UdpMode follows ShowHex. A
    // replace() that finds nothing changes nothing, so these texts must follow releaseFile to the
    // letter.
    expected.replace("ShowHex=true\nStopBits=2\n", "ShowHex=true\nShowLines=false\nStopBits=2\n");
    QVERIFY(expected != releaseFile);
    QFile written(m_home->settingsFile());
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Compares bytes and not parsed values, so key order, quoting and escapes have to stay as they
    // were too.
    QCOMPARE(written.readAll(), expected);
}

void tst_Settings::noRestoreLeavesTheKeptSettingsAlone()
{
    QVERIFY(writeFile(m_home->settingsFile(), keptFile));
    // An empty record folder, and no restoring of the bench.
    Form1 *form = start({ QString(), false });
    QVERIFY(form);
    QCOMPARE(shownSettings(*form), m_defaults);
    // A change that an ordinary window would write. Here neither the change nor the close may
    // touch the file, which is compared byte for byte.
    type(*form, "TCPPort", QStringLiteral("40003"));
    QVERIFY(finish(form));
    QCOMPARE(readFile(m_home->settingsFile()), keptFile);

    // And the next ordinary start finds them.
    form = start();
    QVERIFY(form);
    QCOMPARE(shownSettings(*form), keptShown);
}

void tst_Settings::linkedFileStaysALink()
{
    // Kept with other dotfiles, the file linked into place.
    const QString elsewhere = m_home->configHome() + QStringLiteral("/dotfiles/tessaline.conf");
    QVERIFY(writeFile(elsewhere, keptFile));
    // The program has not run in this home yet, so the folder that is to hold the link must be
    // made first.
    QVERIFY(QDir().mkpath(QFileInfo(m_home->settingsFile()).absolutePath()));
    QVERIFY(QFile::link(elsewhere, m_home->settingsFile()));

    Form1 *form = start();
    QVERIFY(form);
    QCOMPARE(shownSettings(*form), keptShown);
    type(*form, "TCPPort", QStringLiteral("40012"));
    QVERIFY(finish(form));
    // A save that put a new file in place of this name would turn the link into a plain file and
    // leave the real one outdated. Both are checked: the link is still a link, and the new port is
    // in the file it points to.
    QVERIFY(QFileInfo(m_home->settingsFile()).isSymLink());
    QCOMPARE(QSettings(elsewhere, QSettings::IniFormat).value(QStringLiteral("Network/Port")),
        QVariant(QStringLiteral("40012")));
}

// Two shapes of loop: a link that names itself, and two links that name each other. The system
// reports both as ELOOP.
void tst_Settings::linkLoopCostsOneLineAndStays_data()
{
    QTest::addColumn<QString>("target"); // relative to the settings folder

    QTest::newRow("to-itself") << QStringLiteral("tessaline.conf");
    QTest::newRow("through-another-link") << QStringLiteral("other.conf");
}

void tst_Settings::linkLoopCostsOneLineAndStays()
{
    QFETCH(QString, target);

    const QString path = m_home->settingsFile();
    const QDir folder = QFileInfo(path).absoluteDir();
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(QFile::link(target, path));
    // For "other.conf" a second link is made back to the settings file, which closes the loop. The
    // link to itself is already complete and would clash with its own name.
    if (target != QFileInfo(path).fileName()) {
        QVERIFY(QFile::link(QFileInfo(path).fileName(), folder.filePath(target)));
    }
    // Lists each entry with where it points. QDir::System is needed because Qt leaves out links
    // that lead to no file without it.
    const auto links = [&folder] {
        QStringList found;
        for (const QFileInfo &entry :
            folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            found << entry.fileName() + QStringLiteral(" -> ")
                    + (entry.isSymLink() ? entry.symLinkTarget() : QStringLiteral("(not a link)"));
        }
        return found;
    };
    const QStringList before = links();

    Form1 *form = start();
    QVERIFY(form);
    QCOMPARE(shownSettings(*form), m_defaults);
    type(*form, "TCPPort", QStringLiteral("40013"));
    QVERIFY(finish(form));
    // One line for the whole run, although the port was changed and the window closed afterwards:
    // the failed read is reported and no second complaint follows. The reason is the system's own
    // text for ELOOP, escaped for use in a pattern.
    QVERIFY2(linesMatch(m_lines->lines(),
                 { QStringLiteral("^tessaline: cannot read the settings in .+ \\(%1\\); ")
                         .arg(QRegularExpression::escape(qt_error_string(ELOOP))) }),
        qPrintable(m_lines->lines().join('\n')));
    // The same links and nothing else, so no half-written file was left beside them.
    QCOMPARE(links(), before);
}

void tst_Settings::interruptedWritesAreCleanedUp_data()
{
    // The files lying beside tessaline.conf when the program starts. The settings file itself is
    // not listed in any of the columns; the test adds it.
    QTest::addColumn<QStringList>("left");
    // Of those ending in ".lock", the ones a live process holds; the others name a dead one.
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("staying");

    QTest::newRow("killed-before-qsettings")
        << QStringList { "tessaline.conf.Ab12Cd.new" } << QStringList() << QStringList();
    QTest::newRow("killed-in-qsettings") << QStringList { "tessaline.conf.Ab12Cd.new",
        "tessaline.conf.Ab12Cd.new.lock", "tessaline.conf.Ab12Cd.new.Xy34Zw" }
                                         << QStringList() << QStringList();
    // These names lack the ".new" ending, so it is the lock file next to them that marks them as
    // remains of a write. In the last row the same kind of name stands without a lock and has to
    // stay.
    QTest::newRow("killed-in-an-earlier-version") << QStringList { "tessaline.conf.JAwlZG",
        "tessaline.conf.JAwlZG.lock", "tessaline.conf.JAwlZG.RMHSLf" }
                                                  << QStringList() << QStringList();
    QTest::newRow("killed-holding-only-the-write-lock")
        << QStringList { "tessaline.conf.lock" } << QStringList() << QStringList();
    QTest::newRow("killed-holding-the-write-lock")
        << QStringList { "tessaline.conf.lock", "tessaline.conf.Ab12Cd.new" } << QStringList()
        << QStringList();
    // A lock on the settings file that a live process holds also protects the stage beside it, so
    // both stay. The row before has the same two files with a dead lock, and both go.
    QTest::newRow("write-in-progress-elsewhere")
        << QStringList { "tessaline.conf.lock", "tessaline.conf.Ab12Cd.new" }
        << QStringList { "tessaline.conf.lock" }
        << QStringList { "tessaline.conf.lock", "tessaline.conf.Ab12Cd.new" };
    QTest::newRow("qsettings-writing-elsewhere")
        << QStringList { "tessaline.conf.JAwlZG", "tessaline.conf.JAwlZG.lock" }
        << QStringList { "tessaline.conf.JAwlZG.lock" }
        << QStringList { "tessaline.conf.JAwlZG", "tessaline.conf.JAwlZG.lock" };
    // Names that merely start like the settings file belong to the user. "tessaline.conf.Ab12Cd"
    // has the shape of an older stage, but without a lock beside it there is no sign that it is
    // one.
    QTest::newRow("the-users-own-files")
        << QStringList { "tessaline.conf.backup", "tessaline.conf.old", "tessaline.conf.Ab12Cd" }
        << QStringList()
        << QStringList { "tessaline.conf.backup", "tessaline.conf.old", "tessaline.conf.Ab12Cd" };
}

// A run killed while it wrote the settings leaves its stage and QSettings' lock and temporary;
// the next start removes them, unless a live process still holds their lock.
void tst_Settings::interruptedWritesAreCleanedUp()
{
    QFETCH(QStringList, left);
    QFETCH(QStringList, held);
    QFETCH(QStringList, staying);

    QVERIFY(writeFile(m_home->settingsFile(), keptFile));
    const QDir folder = QFileInfo(m_home->settingsFile()).absoluteDir();
    // A lock file as QLockFile writes it, naming a process that has ended.
    QByteArray deadLock;
    {
        // Runs a short command to its end just to obtain a process id that no longer belongs to a
        // running process.
        QProcess ended;
        ended.start(QStringLiteral("true"), {});
        QVERIFY(ended.waitForStarted());
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        // Takes a real lock to get the exact format and swaps its first line, the process id, for
        // the dead one; the remaining lines stay genuine. The sample goes out of scope with this
        // block, which releases the lock and removes its file before the folder is examined.
        QLockFile sample(folder.filePath(QStringLiteral("sample.lock")));
        QVERIFY(sample.lock());
        const QByteArray content = readFile(folder.filePath(QStringLiteral("sample.lock")));
        deadLock = QByteArray::number(endedPid) + content.mid(content.indexOf('\n'));
    }
    // Keeps the live locks held until the test returns. They are taken by the test process, which
    // is certainly running while the window starts.
    std::vector<std::unique_ptr<QLockFile>> live;
    for (const QString &name : left) {
        if (held.contains(name)) {
            live.push_back(std::make_unique<QLockFile>(folder.filePath(name)));
            QVERIFY(live.back()->tryLock(0));
        } else {
            // Lock files that are not held get the dead process's content. The others need only
            // exist, so one byte will do.
            QVERIFY(writeFile(
                folder.filePath(name), name.endsWith(QLatin1String(".lock")) ? deadLock : "x"));
        }
    }

    Form1 *form = start();
    QVERIFY(form);
    QCOMPARE(shownSettings(*form), keptShown);
    // Cleaning up is done silently, whether the files were removed or left alone.
    QCOMPARE(m_lines->lines(), QStringList());
    QVERIFY(finish(form));
    staying << QStringLiteral("tessaline.conf");
    std::sort(staying.begin(), staying.end());
    // Lists hidden and system files too, so no remains can escape the check. Both lists are sorted
    // by name, as the comparison depends on the order.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), staying);
}

// Each row gives the file's content, how it stands on disk, the controls expected at their
// defaults and the one line the program should say. Damage to a single value costs that value
// alone; a file that is unreadable, too large or of a newer format costs them all.
void tst_Settings::brokenFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Layout>("layout");
    // Controls left at their defaults; "*" for all. The others show what keptFile keeps.
    QTest::addColumn<QStringList>("defaulted");
    QTest::addColumn<QString>("said");

    const QStringList all = { QStringLiteral("*") };
    const QString cannotRead = QStringLiteral("^tessaline: cannot read the settings in .+; "
                                              "starting with the defaults$");
    // Builds the pattern for a file that could be read in part. The optional group allows another
    // complaint to stand before the list of keys, but the list must be complete, since "$" follows
    // it.
    const auto damaged = [](const QString &keys) {
        return QStringLiteral("^tessaline: the settings in .+ are damaged; (.*; )?missing or "
                              "invalid, so at the defaults: %1$")
            .arg(keys);
    };

    // The lines a row means to replace, when keptFile has none such.
    QList<QByteArray> notKept;
    // Hides the function of the same name to note any line that keptFile lacks. Without this, a
    // row whose line had been changed in keptFile would test an empty file instead of the damage
    // it names.
    const auto keptFileWith = [&notKept](const QByteArray &line, const QByteArray &replacement) {
        const std::optional<QByteArray> text = ::keptFileWith(line, replacement);
        if (!text) {
            notKept << line;
        }
        return text.value_or(QByteArray());
    };

    QByteArray garbage;
    // A fixed sequence, so a failure can be repeated: it runs 0, 239, 222 and so on. As 7919 is
    // odd, each 256 steps go through every byte value once, which makes 16 rounds in 4096 bytes.
    for (int i = 0; i < 4096; ++i) {
        garbage += char((i * 7919) % 256);
    }
    QTest::newRow("garbage") << garbage << Layout::File << all
                             << "^tessaline: the settings in .+ are damaged";
    QTest::newRow("empty") << QByteArray() << Layout::File << all
                           << damaged(QStringLiteral("Version, .*"));
    // "DataBits=7\n" is 11 bytes long, so cutting 14 bytes after its start leaves "Par" of the
    // next line. Baud and DataBits come before the cut and still count; the serial settings after
    // it fall back to their defaults.
    QTest::newRow("truncated")
        << keptFile.left(keptFile.indexOf("DataBits=7\n") + 14) << Layout::File
        << QStringList { "ComVerify", "COMTextTimer", "ComPort", "COMCheckSeHex", "COMSeText",
               "COMCheckReHex", "ComStop" }
        << damaged(QStringLiteral("Serial/Port, Serial/Parity, Serial/StopBits, Serial/SendHex, "
                                  "Serial/ShowHex, Serial/Period, Serial/SendText"));
    QTest::newRow("folder") << QByteArray() << Layout::Folder << all << cannotRead;
    QTest::newRow("no-permission") << keptFile << Layout::Unreadable << all << cannotRead;
    // Nothing is taken from a newer format, although all the other lines are as valid as before:
    // its keys might mean something else.
    QTest::newRow("newer-version")
        << keptFileWith("Version=1", "Version=2") << Layout::File << all
        << "^tessaline: the settings in .+ come from a newer version \\(format 2\\); starting "
           "with the defaults$";
    // Losing the version alone costs no setting. It is reported as damage, and the remaining
    // values are used.
    QTest::newRow("no-version") << keptFileWith("Version=1", {}) << Layout::File << QStringList()
                                << damaged(QStringLiteral("Version"));
    QTest::newRow("version-not-a-number")
        << keptFileWith("Version=1", "Version=one") << Layout::File << QStringList()
        << damaged(QStringLiteral("Version"));
    // The padding alone is as long as the limit, so the whole is above it whatever the length of
    // keptFile. The settings in front of it are valid and still go unused.
    QTest::newRow("far-too-large")
        << keptFile + "[Padding]\nFill=" + QByteArray(BenchSettings::FileSizeLimit, 'x') + '\n'
        << Layout::File << all
        << "^tessaline: the settings in .+ are too large to be ours \\(\\d+ bytes\\); starting "
           "with the defaults$";
    // 70000 bytes are more than the 65536 a send box keeps. A value of that length in the file is
    // refused whole and not shortened, unlike a long text typed into the window, which is cut as
    // it is written.
    QTest::newRow("huge-send-text")
        << keptFileWith("SendText=41 42", "SendText=" + QByteArray(70000, 'x')) << Layout::File
        << QStringList { "COMSeText" } << damaged(QStringLiteral("Serial/SendText"));
    QTest::newRow("huge-address") << keptFileWith(
        "Address=127.0.0.1", "Address=" + QByteArray(40000, '1'))
                                  << Layout::File << QStringList { "TCPIP" }
                                  << damaged(QStringLiteral("Network/Address"));
    // Twenty digits, too large even for a 64-bit integer, so the number must be refused and not
    // wrapped into some other port.
    QTest::newRow("huge-com-number")
        << keptFileWith("Port=7", "Port=99999999999999999999") << Layout::File
        << QStringList { "ComPort" } << damaged(QStringLiteral("Serial/Port"));
    QTest::newRow("unknown-com-number")
        << keptFileWith("Port=7", "Port=17") << Layout::File << QStringList { "ComPort" }
        << damaged(QStringLiteral("Serial/Port"));
    QTest::newRow("com-number-zero")
        << keptFileWith("Port=7", "Port=0") << Layout::File << QStringList { "ComPort" }
        << damaged(QStringLiteral("Serial/Port"));
    // The file keeps the bare number, so the text of the list item is not accepted in its place.
    QTest::newRow("com-item-for-number")
        << keptFileWith("Port=7", "Port=COM7") << Layout::File << QStringList { "ComPort" }
        << damaged(QStringLiteral("Serial/Port"));
    // A rate past the list's items stands when the port may run at it.
    QTest::newRow("baud-above-range")
        << keptFileWith("Baud=9600", "Baud=12000001") << Layout::File << QStringList { "ComBaud" }
        << damaged(QStringLiteral("Serial/Baud"));
    QTest::newRow("baud-below-range")
        << keptFileWith("Baud=9600", "Baud=49") << Layout::File << QStringList { "ComBaud" }
        << damaged(QStringLiteral("Serial/Baud"));
    // The number would be 250000, which is accepted when written without the zero. The form the
    // program writes itself is the only one taken.
    QTest::newRow("baud-leading-zero")
        << keptFileWith("Baud=9600", "Baud=0250000") << Layout::File << QStringList { "ComBaud" }
        << damaged(QStringLiteral("Serial/Baud"));
    // The replacement holds two lines, which adds a key that keptFile does not have. No control in
    // keptControls shows it, so none is listed as defaulted. Booleans have to be spelled out, and
    // 1 is not one.
    QTest::newRow("reconnect-not-a-boolean")
        << keptFileWith("Baud=9600", "Baud=9600\nReconnect=1") << Layout::File << QStringList {}
        << damaged(QStringLiteral("Serial/Reconnect"));
    // The leading blank belongs to the item's text, so the name without it matches nothing in the
    // list.
    QTest::newRow("unknown-parity")
        << keptFileWith("Parity=\" MACK\"", "Parity=MACK") << Layout::File
        << QStringList { "ComVerify" } << damaged(QStringLiteral("Serial/Parity"));
    QTest::newRow("not-a-boolean")
        << keptFileWith("UdpMode=true", "UdpMode=yes") << Layout::File
        << QStringList { "TCPCheckUDP" } << damaged(QStringLiteral("Network/UdpMode"));
    // QSettings reads a value with an unquoted comma as a list of strings, which is no text and so
    // is refused.
    QTest::newRow("list-for-text")
        << keptFileWith("Address=127.0.0.1", "Address=127.0.0.1, 10.0.0.1") << Layout::File
        << QStringList { "TCPIP" } << damaged(QStringLiteral("Network/Address"));
    // QSettings turns this notation into a rectangle, so the value arrives as a type that is not
    // text at all.
    QTest::newRow("other-type-for-text")
        << keptFileWith("Period=250", "Period=@Rect(1 2 3 4)") << Layout::File
        << QStringList { "TCPTextTimer" } << damaged(QStringLiteral("Network/Period"));
    QTest::newRow("lines-that-are-no-settings")
        << keptFile + "[Unclosed\n=no key\n"
        << Layout::File << QStringList()
        << "^tessaline: the settings in .+ are damaged; lines that are not settings were skipped$";
    // Checked once all rows are built, to name every line that was not found in one message.
    QVERIFY2(notKept.isEmpty(), notKept.join(", ").constData());
}

// Starts twice on the same broken file. The first window shows what could be saved and says so in
// one line, and closing it untouched must leave the file as it was. The second makes a change,
// which puts a good file in its place, except where a folder stands in the way.
void tst_Settings::brokenFile()
{
    QFETCH(QByteArray, content);
    QFETCH(Layout, layout);
    QFETCH(QStringList, defaulted);
    QFETCH(QString, said);

    const QString path = m_home->settingsFile();
    // Makes a folder at the very path of the settings file.
    if (layout == Layout::Folder) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QVERIFY(writeFile(path, content));
    }
    // In an optional so that it can be switched on for the program's own reads and writes and off
    // again before the test inspects the file.
    std::optional<PermissionsEnforced> unprivileged;
    if (layout == Layout::Unreadable) {
        QVERIFY(QFile::setPermissions(path, {}));
        unprivileged.emplace();
        QVERIFY(unprivileged->isValid());
    }

    // Starts from everything keptFile holds and puts back the default for each control the row
    // lists, or for all of them with "*".
    Shown expected = keptShown;
    for (const char *name : keptControls) {
        const QString control = QLatin1String(name);
        if (defaulted.contains(QLatin1String("*")) || defaulted.contains(control)) {
            expected[control] = m_defaults[control];
        }
    }

    Form1 *form = start();
    QVERIFY(form);
    QCOMPARE(shownSettings(*form), expected);
    QVERIFY2(linesMatch(m_lines->lines(), { said }), qPrintable(m_lines->lines().join('\n')));
    QVERIFY(finish(form));
    // The second start may complain again, so the lines of the first are dropped before counting
    // on.
    m_lines->clear();

    // Nothing changed: the file stays as it was.
    unprivileged.reset();
    if (layout == Layout::Folder) {
        QVERIFY(QFileInfo(path).isDir());
    } else {
        QCOMPARE(readFile(path), content);
    }

    // A change replaces it, or, where a folder is in the way, costs one more line.
    if (layout == Layout::Unreadable) {
        unprivileged.emplace();
    }
    form = start();
    QVERIFY(form);
    type(*form, "TCPPort", QStringLiteral("40009"));
    QVERIFY(finish(form));
    unprivileged.reset();
    // The second start reads the broken file again and may repeat its complaint about that. Only
    // the lines about failed writing are of interest here.
    const QStringList cannotKeep
        = m_lines->lines().filter(QRegularExpression(QStringLiteral("^tessaline: cannot keep ")));
    if (layout == Layout::Folder) {
        QCOMPARE(cannotKeep.size(), 1);
        QVERIFY(QFileInfo(path).isDir());
        return;
    }
    QCOMPARE(cannotKeep, QStringList());
    m_lines->clear();
    // Reads with the program's own reader, which would say something if the new file were still
    // damaged in any way.
    BenchSettings written(path);
    QCOMPARE(written.read().value(QStringLiteral("Network/Port")), QStringLiteral("40009"));
    QCOMPARE(m_lines->lines(), QStringList());
}

void tst_Settings::unwritableFolder_data()
{
    QTest::addColumn<bool>("folderIsAFile");

    QTest::newRow("folder-is-a-file") << true;
    QTest::newRow("read-only-folder") << false;
}

void tst_Settings::unwritableFolder()
{
    QFETCH(bool, folderIsAFile);

    // The folder holding the settings file, which is what cannot be written in both rows: once a
    // file has taken its place, once it lacks the right to write.
    const QString folder = QFileInfo(m_home->settingsFile()).absolutePath();
    std::optional<PermissionsEnforced> unprivileged;
    if (folderIsAFile) {
        QVERIFY(writeFile(folder, "in the way"));
    } else {
        QVERIFY(writeFile(m_home->settingsFile(), keptFile));
        // Reading and entering stay allowed, so the settings can still be restored, but no file
        // can be created in the folder.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        unprivileged.emplace();
        QVERIFY(unprivileged->isValid());
    }

    Form1 *form = start();
    QVERIFY(form);
    QCOMPARE(shownSettings(*form), folderIsAFile ? m_defaults : keptShown);
    // A folder that cannot be written is no reason for a message until there is something to
    // write.
    QCOMPARE(m_lines->lines(), QStringList());
    type(*form, "TCPPort", QStringLiteral("40010"));
    // Appears while the window is still open, from the delayed write of the first change.
    QTRY_COMPARE(m_lines->lines().size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^tessaline: cannot keep the settings in .+: "))
                .match(m_lines->lines().first())
                .hasMatch());
    // Failing again says nothing new.
    type(*form, "TCPPort", QStringLiteral("40011"));
    // The close tries to write the second change and fails as well. The count must stay at one, or
    // a long session would repeat the same line at each change.
    QVERIFY(finish(form));
    QCOMPARE(m_lines->lines().size(), 1);

    unprivileged.reset();
    if (folderIsAFile) {
        QCOMPARE(readFile(folder), QByteArray("in the way"));
    } else {
        QCOMPARE(readFile(m_home->settingsFile()), keptFile);
        // Gives the right to write back, without which the temporary home could not be emptied
        // afterwards.
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
}

// Covers both ways of giving a value, and the program's options mixed with Qt's. In the last row
// "offscreen" and "Fusion" must be taken as values of Qt's options and not as stray arguments. The
// relative folder "log" is passed on as written.
void tst_Settings::parsedOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("recordFolder");
    QTest::addColumn<bool>("restoreBench");

    // Folders that need not exist but could be made: the command line makes nothing.
    const QString bench = QDir::tempPath() + QStringLiteral("/tessaline-bench");
    QTest::newRow("none") << QStringList() << QString() << true;
    QTest::newRow("no-restore") << QStringList { "--no-restore" } << QString() << false;
    QTest::newRow("record") << QStringList { "--record", bench } << bench << true;
    QTest::newRow("record-joined") << QStringList { "--record=" + bench } << bench << true;
    QTest::newRow("between-qt-options") << QStringList { "-platform", "offscreen", "--record",
        "log", "-style", "Fusion", "--no-restore", "-reverse" }
                                        << "log" << false;
}

void tst_Settings::parsedOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, recordFolder);
    QFETCH(bool, restoreBench);

    // Owns the characters that the argv pointers below refer to, so it must not change or go away
    // before the call. The first entry stands for the program's name, as main() receives it.
    QList<QByteArray> bytes = { QByteArrayLiteral("tessaline") };
    for (const QString &argument : arguments) {
        bytes << argument.toLocal8Bit();
    }
    std::vector<char *> argv;
    for (QByteArray &argument : bytes) {
        argv.push_back(argument.data());
    }
    // The null that ends argv in C is added to the vector but not counted, which is why the count
    // passed on comes from bytes.
    argv.push_back(nullptr);

    const StartRequest request = ReadCommandLine(int(bytes.size()), argv.data());
    // No exit status means that the program should go on and open its window with these options.
    QCOMPARE(request.exitStatus, std::nullopt);
    QCOMPARE(request.options.recordFolder, recordFolder);
    QCOMPARE(request.options.restoreBench, restoreBench);
}

// Takes away each variable that could lead to a display, so a run on a desktop behaves like one on
// a server. With withDisplay, Qt's offscreen platform stands in and no real window appears.
QProcessEnvironment tst_Settings::childEnvironment(bool withDisplay) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (withDisplay) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    // Qt warns on stderr without one.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    return environment;
}

// Returns without waiting for the program to run; each caller waits in the way it needs. The path
// of the program is set by the build through TESSALINE_BINARY.
void tst_Settings::startProgram(
    QProcess &program, const QStringList &arguments, bool withDisplay) const
{
    program.setProcessEnvironment(childEnvironment(withDisplay));
    program.setWorkingDirectory(m_workingDir.path());
    program.start(QStringLiteral(TESSALINE_BINARY), arguments);
}

// The exit codes tell three outcomes apart: 0 for help and version, 2 for a mistake on the command
// line and 1 when there is no display. Output that was asked for goes to stdout and complaints go
// to stderr, with the other one empty each time.
void tst_Settings::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Checks just the start and the two options of the program itself, in this order. The groups
    // in between let any other lines pass, so Qt may list its own options there.
    const QString usage = QStringLiteral(
        "Usage: \\S*tessaline \\[options\\]\\n(.*\\n)*  --record <DIR> +records both panels' "
        "traffic into DIR from start-up\\n(.*\\n)*  --no-restore ");
    const QString nothing = QStringLiteral("^$");
    const QString version = QStringLiteral("^tessaline " TESSALINE_VERSION "\\n$");
    // A mistake is answered with its reason, a blank line and then the same usage text as the
    // help.
    const auto mistake = [&usage](const QString &reason) {
        return QStringLiteral("^tessaline: %1\\n\\n").arg(reason) + usage;
    };
    const QString noDisplay = QStringLiteral("^tessaline: no display[^\\n]*\\n$");

    QTest::newRow("help") << QStringList { "--help" } << 0 << "^" + usage << nothing;
    QTest::newRow("help-short") << QStringList { "-h" } << 0 << "^" + usage << nothing;
    // Wider columns: the descriptions wrap.
    QTest::newRow("help-with-qt-options")
        << QStringList { "--help-all" } << 0
        << "^Usage: \\S*tessaline \\[options\\]\\n(.*\\n)*  --record <DIR> +records both "
           "panels' traffic into DIR\\n(.*\\n)*  --platform "
        << nothing;
    QTest::newRow("version") << QStringList { "--version" } << 0 << version << nothing;
    QTest::newRow("version-short") << QStringList { "-v" } << 0 << version << nothing;
    QTest::newRow("version-after-qt-options")
        << QStringList { "-platform", "offscreen", "-style=Fusion", "-v" } << 0 << version
        << nothing;
    QTest::newRow("unknown-option") << QStringList { "--bogus" } << 2 << nothing
                                    << mistake(QStringLiteral("Unknown option 'bogus'\\."));
    QTest::newRow("unknown-short-option")
        << QStringList { "-x" } << 2 << nothing << mistake(QStringLiteral("Unknown option 'x'\\."));
    // The mistake wins although the request for help comes first, so the whole line has to be
    // looked at before anything is answered.
    QTest::newRow("mistake-before-help") << QStringList { "--help", "--bogus" } << 2 << nothing
                                         << mistake(QStringLiteral("Unknown option 'bogus'\\."));
    QTest::newRow("missing-value") << QStringList { "--record" } << 2 << nothing
                                   << mistake(QStringLiteral("Missing value after '--record'\\."));
    QTest::newRow("qt-option-missing-value")
        << QStringList { "-platform" } << 2 << nothing
        << mistake(QStringLiteral("Missing value after '-platform'\\."));
    QTest::newRow("stray-argument")
        << QStringList { "bench.log" } << 2 << nothing
        << mistake(QStringLiteral("Unexpected argument 'bench.log'\\."));
    // These command lines are valid, so the start gets as far as looking for a display and fails
    // there with 1 and not 2.
    QTest::newRow("no-display") << QStringList() << 1 << nothing << noDisplay;
    QTest::newRow("no-display-no-restore")
        << QStringList { "--no-restore" } << 1 << nothing << noDisplay;
    QTest::newRow("no-display-record")
        << QStringList { "--record", "log" } << 1 << nothing << noDisplay;
}

void tst_Settings::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess program;
    // No row gets a display, so help, version and mistakes must all be answered before one is
    // needed.
    startProgram(program, arguments, false);
    QVERIFY(program.waitForFinished(60000));
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // The texts are checked before the exit code, because a failure here prints what the program
    // said.
    QVERIFY2(QRegularExpression(out).match(stdOut).hasMatch(), qPrintable(stdOut));
    QVERIFY2(QRegularExpression(err).match(stdErr).hasMatch(), qPrintable(stdErr));
    QCOMPARE(program.exitCode(), exitCode);
    // No window: nothing was provisioned.
    QVERIFY(!QFileInfo::exists(m_home->programFolder()));
}

// Says for each row whether the environment names a platform or the arguments have to. The rows
// without one would end with "no display" if the program lost Qt's options on the way.
void tst_Settings::qtOptionsOpenTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("displayInEnvironment");

    QTest::newRow("platform-in-environment") << QStringList() << true;
    QTest::newRow("platform") << QStringList { "-platform", "offscreen" } << false;
    QTest::newRow("platform-two-dashes") << QStringList { "--platform", "offscreen" } << false;
    QTest::newRow("style-name-reverse") << QStringList { "-platform", "offscreen", "-style",
        "Fusion", "-name", "bench", "-reverse" }
                                        << false;
    QTest::newRow("style-joined") << QStringList { "-style=Fusion", "--record", "log" } << true;
}

void tst_Settings::qtOptionsOpenTheWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, displayInEnvironment);

    // The window, once restored, says that one kept setting could not be read: a sign that it
    // came up whole.
    const std::optional<QByteArray> badBaud = keptFileWith("Baud=9600", "Baud=1");
    QVERIFY(badBaud);
    QVERIFY(writeFile(m_home->settingsFile(), *badBaud));
    QProcess program;
    startProgram(program, arguments, displayInEnvironment);
    QVERIFY(program.waitForStarted());
    QByteArray said;
    // Each try appends what has arrived since, as reading empties the pipe and the line may come
    // in parts. The wait also ends when the program has died, so a crash fails at the next check
    // and not after a full minute.
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += program.readAllStandardError()).contains("so at the defaults: Serial/Baud\n")
            || program.state() == QProcess::NotRunning,
        60000);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(QFileInfo::exists(m_home->programFolder() + QStringLiteral("/MSCOMM32.OCX")));
    const qsizetype record = arguments.indexOf(QStringLiteral("--record"));
    if (record >= 0) {
        // A folder named relative to the working one lands there.
        const QDir folder(m_workingDir.filePath(arguments.value(record + 1)));
        // Waits, since the recordings are made by another process and may appear a little after
        // the message.
        QTRY_VERIFY(!folder.entryList(QDir::Files).isEmpty());
    }
    // The window would stay open, so the program is asked to end and then waited for, which keeps
    // it from outliving the test's home.
    program.terminate();
    QVERIFY(program.waitForFinished(60000));
}

// A start that ends with status 2 before a window opens; what it said on stderr.
static bool refusedBeforeTheWindow(QProcess &program, QString *stdErr)
{
    // A refused start ends by itself. One still running after 20 seconds is taken to have opened
    // its window, and is killed and waited for so that no process is left behind.
    const bool finished = program.waitForFinished(20000);
    if (!finished) {
        program.kill();
        program.waitForFinished();
    }
    *stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    if (!finished) {
        qWarning("the window opened");
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is turned down here as
    // well.
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 2) {
        qWarning("ended with status %d: %s", program.exitCode(), qPrintable(*stdErr));
        return false;
    }
    return true;
}

void tst_Settings::recordFolderRefused_data()
{
    QTest::addColumn<QString>("folder"); // "~" is the test's temporary folder
    QTest::addColumn<QString>("said");

    // The reasons come from the system's own error texts, so the patterns fit whatever the system
    // calls them.
    const QString notAFolder = QRegularExpression::escape(qt_error_string(ENOTDIR));
    const QString notPermitted = QRegularExpression::escape(qt_error_string(EACCES));
    QTest::newRow("empty") << QString()
                           << QStringLiteral("^tessaline: --record needs a folder[^\\n]*\\n$");
    QTest::newRow("a-file")
        << QStringLiteral("~/file")
        << QStringLiteral("^tessaline: cannot record into .+/file: %1\\n$").arg(notAFolder);
    QTest::newRow("under-a-file")
        << QStringLiteral("~/file/records")
        << QStringLiteral("^tessaline: cannot record into .+/file/records: %1\\n$").arg(notAFolder);
    QTest::newRow("read-only-folder")
        << QStringLiteral("~/read-only")
        << QStringLiteral("^tessaline: cannot record into .+/read-only: %1\\n$").arg(notPermitted);
    // Neither "today" nor "net" exists, so the answer depends on the nearest folder that does,
    // which cannot be written. The message must still name the folder that was asked for.
    QTest::newRow("to-be-made-in-a-read-only-folder")
        << QStringLiteral("~/read-only/today/net")
        << QStringLiteral("^tessaline: cannot record into .+/read-only/today/net: %1\\n$")
               .arg(notPermitted);
}

// Refused before the window opens, with a display to open it on.
void tst_Settings::recordFolderRefused()
{
    QFETCH(QString, folder);
    QFETCH(QString, said);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "in the way"));
    const QString readOnly = dir.filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkpath(readOnly));
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    // Puts the real path in place of "~". The row with an empty folder has none and stays empty.
    folder.replace(u'~', dir.path());

    // The modifier below runs in the child between fork and exec, so the test process keeps its
    // own rights. Dropping from the bounding set takes effect at the exec, which would otherwise
    // give root its full set again. For an ordinary user the calls fail and change nothing, and
    // none is needed then.
    QProcess program;
    // Root writes anywhere unless the program starts without the capabilities to.
    program.setChildProcessModifier([] {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    });
    // A display is offered, so the exit can only come from the folder and not from a missing
    // screen.
    startProgram(program, { QStringLiteral("--record"), folder }, true);
    QString stdErr;
    QVERIFY(refusedBeforeTheWindow(program, &stdErr));
    QVERIFY2(QRegularExpression(said).match(stdErr).hasMatch(), qPrintable(stdErr));
    QVERIFY(!QFileInfo::exists(m_home->programFolder()));
    // Nothing was made on the way to the refusal, neither the folder itself nor one above it.
    QVERIFY(QDir(readOnly).isEmpty());
    QVERIFY(
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A folder that passes a look at its rights but cannot be made: one line, and no window.
void tst_Settings::recordFolderTheSystemRefuses()
{
    // New folders cannot be made in /proc, whatever rights a user has, so it is the attempt that
    // fails.
    const QString folder = QStringLiteral("/proc/tessaline-records");
    QProcess program;
    startProgram(program, { QStringLiteral("--record"), folder }, true);
    QString stdErr;
    QVERIFY(refusedBeforeTheWindow(program, &stdErr));
    // Leaves the reason open, as it depends on what the system answers, but requires that there is
    // one and that nothing follows its line.
    const QRegularExpression oneLine(
        QStringLiteral("^tessaline: cannot record into %1: [^\\n]+\\n$")
            .arg(QRegularExpression::escape(folder)));
    QVERIFY2(oneLine.match(stdErr).hasMatch(), qPrintable(stdErr));
}

// Each row names a display that does not exist, unlike the "no-display" rows, where no variable
// points to any.
void tst_Settings::unreachableDisplay_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");

    // Nothing is there: no X server takes that number, and the runtime folder is the test's.
    QTest::newRow("x11") << QStringLiteral("DISPLAY") << QStringLiteral(":99999");
    QTest::newRow("wayland") << QStringLiteral("WAYLAND_DISPLAY") << QStringLiteral("wayland-gone");
}

void tst_Settings::unreachableDisplay()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);

    // Starts from the environment without a display and adds the row's variable alone, so Qt has
    // nothing else to fall back on. startProgram() has no way to add a variable, hence the
    // separate steps.
    QProcessEnvironment environment = childEnvironment(false);
    environment.insert(variable, value);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_workingDir.path());
    program.start(QStringLiteral(TESSALINE_BINARY), {});
    QVERIFY(program.waitForFinished(60000));
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // The message has to contain the value that was tried, so the user can see which setting leads
    // nowhere, and it must be a single line.
    QVERIFY2(QRegularExpression(QStringLiteral("^tessaline: cannot reach the display[^\\n]*%1"
                                               "[^\\n]*\\n$")
                                    .arg(QRegularExpression::escape(value)))
                 .match(stdErr)
                 .hasMatch(),
        qPrintable(stdErr));
    QVERIFY(!QFileInfo::exists(m_home->programFolder()));
}

// Creates a full QApplication, which the windows opened inside this process need.
QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
