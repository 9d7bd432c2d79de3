/*
 * Loads the serial and network test window afresh for each test row and checks it from outside:
 * control tree, lists, fonts, layout, focus travel and shutdown. Tables in the _data functions
 * feed the test functions of the same base name, which look controls up by object name, so
 * renaming a control breaks rows here. Input goes in as synthetic key and mouse events or as
 * resizes of the native window. Results that depend on the event loop are polled for with
 * QTRY_COMPARE, the others are read at once.
 */
#include "app/Form1.h"
#include "components/SerialPortComponent.h"
#include "components/SocketComponent.h"
#include "tests/support/Controls.h"
#include "tests/support/FreePorts.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/EventLabel.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/TextArea.h"
#include "widgets/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

// Any one of these passes in fonts(), which looks up the family Qt really resolved to, not the one
// that was requested.
const QStringList cjkFamilies = { QStringLiteral("AR PL UMing CN"),
    QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Zen Hei") };

// Picks the text by trying base classes, so one branch serves subclasses too: QAbstractButton
// covers push buttons and check boxes. A widget of any other class gives a null string, which
// compares equal to an empty expected caption.
QString captionOf(const QWidget *widget)
{
    if (auto *box = qobject_cast<const QGroupBox *>(widget)) {
        return box->title();
    }
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        return label->text();
    }
    if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        return button->text();
    }
    if (auto *field = qobject_cast<const QLineEdit *>(widget)) {
        return field->text();
    }
    // Text() is read here because it gives CR LF between lines, the form in which the expected
    // sample is written.
    if (auto *area = qobject_cast<const TextArea *>(widget)) {
        return area->Text();
    }
    return {};
}

// Keeps the order of the list, so a comparison with the result fails on reordered entries as well
// as on missing ones.
QStringList itemsOf(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->itemText(i);
    }
    return items;
}

} // namespace

// Receives the links the window asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Grows by one entry per request, so a link opened twice shows up as two entries instead of
    // passing unnoticed.
    QList<QUrl> urls;

public Q_SLOTS:
    // Called through its name as a string by QDesktopServices, so it has to stay a slot and keep
    // this name and signature.
    void open(const QUrl &url) { urls << url; }
};

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each data row. No state passes from one row to the next, because the window is the only member
// and is rebuilt every time.
class tst_Form1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void controlTree_data();
    void controlTree();
    void enabledAfterLoad_data();
    void enabledAfterLoad();
    void listsAfterLoad_data();
    void listsAfterLoad();
    void stateAfterLoad();
    void sendBoxesSendTheSampleWithCrLf();
    void boxesBreakAnywhereWhileALongWordIsIn_data();
    void boxesBreakAnywhereWhileALongWordIsIn();
    void fonts_data();
    void fonts();
    void layoutFollowsWidth_data();
    void layoutFollowsWidth();
    void sizeIsHeld();
    void sizeComesBackFromOutside_data();
    void sizeComesBackFromOutside();
    void refusedCorrectionIsNotAskedForever();
    void tabRunsTopPanelThenBottom();
    void ctrlTabJumpsToTheOtherPanel_data();
    void ctrlTabJumpsToTheOtherPanel();
    void returnPressesTheFocusedButton_data();
    void returnPressesTheFocusedButton();
    void webLinkOpens_data();
    void webLinkOpens();
    void webLinkTurnsBlueForGood();
    void unloadClosesAnOpenPort();
    void unloadClosesTheSocket();

private:
    // Usable only between init() and cleanup(); outside that span m_window is null and there is
    // nothing to refer to.
    Form1 &form() const { return m_window->form(); }

    std::unique_ptr<SerialWindow> m_window;
};

// Runs before every row, not once per function. When the check fails, Qt Test does not go on to
// the test function, so the tests need not ask again whether the window is valid.
void tst_Form1::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
}

void tst_Form1::cleanup()
{
    // Destroying the window here matters: the assignment in init() builds the new window before it
    // drops the old one, so without this two windows would exist side by side for a moment.
    m_window.reset();
}

// One row per control. The parent column is the direct parent, so a control moved into another
// frame fails even if it still looks right.
void tst_Form1::controlTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");

    // The name serves both as row label and as object name to search for. The caption is passed as
    // a QString because the Chinese texts would not survive fromLatin1.
    const auto row
        = [](const char *name, const char *kind, const char *parent, const QString &caption) {
              QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                                  << QString::fromLatin1(parent) << caption;
          };
    const QString sample = QStringLiteral("tldp.org\r\n");
    row("Frame2", "QGroupBox", "Form1", QStringLiteral("TCP/UDP测试"));
    row("Frame3", "QGroupBox", "Frame2", QStringLiteral("TCP/UDP接收区"));
    row("TCPReText", "TextArea", "Frame3", QString());
    row("Frame4", "QGroupBox", "Frame2", QStringLiteral("TCP/UDP发送区"));
    row("TCPSeText", "TextArea", "Frame4", sample);
    row("TCPCountTx", "EventLabel", "Frame2", QStringLiteral("TX：0"));
    row("TCPCountRx", "EventLabel", "Frame2", QStringLiteral("RX：0"));
    row("Frame5", "QGroupBox", "Frame2", QStringLiteral("TCP/UDP选项"));
    row("Label4", "QLabel", "Frame5", QStringLiteral("远程IP："));
    row("TCPIP", "QLineEdit", "Frame5", QStringLiteral("192.168.1.10"));
    row("Label5", "QLabel", "Frame5", QStringLiteral("端口号："));
    row("TCPPort", "QLineEdit", "Frame5", QStringLiteral("1001"));
    row("Label6", "QLabel", "Frame5", QStringLiteral("状  态："));
    row("TCPStatus", "QLabel", "Frame5", QStringLiteral("未连接"));
    row("TCPCheckUDP", "QCheckBox", "Frame5", QStringLiteral("UDP 模式"));
    row("TCPUDPServer", "QPushButton", "Frame5", QStringLiteral("监 听"));
    row("TCPCheckServer", "QCheckBox", "Frame5", QStringLiteral("TCP服务器"));
    row("TCPCheckReHex", "QCheckBox", "Frame5", QStringLiteral("16进制显示"));
    row("TCPConnect", "QPushButton", "Frame5", QStringLiteral("连 接"));
    row("TCPCheckSeHex", "QCheckBox", "Frame5", QStringLiteral("16进制发送"));
    row("TCPClose", "QPushButton", "Frame5", QStringLiteral("断 开"));
    row("TCPCheckAuto", "QCheckBox", "Frame5", QStringLiteral("自动发送"));
    row("Label1", "QLabel", "Frame5", QStringLiteral("周  期："));
    row("TCPTextTimer", "QLineEdit", "Frame5", QStringLiteral("1000"));
    row("TCPSend", "QPushButton", "Frame5", QStringLiteral("发 送"));
    row("Frame6", "QGroupBox", "Form1", QStringLiteral("COM 测试"));
    row("Frame7", "QGroupBox", "Frame6", QStringLiteral("COM接收区"));
    row("COMReText", "TextArea", "Frame7", QString());
    row("Frame8", "QGroupBox", "Frame6", QStringLiteral("COM发送区"));
    row("COMSeText", "TextArea", "Frame8", sample);
    row("COMCountTx", "EventLabel", "Frame6", QStringLiteral("TX：0"));
    row("COMCountRx", "EventLabel", "Frame6", QStringLiteral("RX：0"));
    row("Frame9", "QGroupBox", "Frame6", QStringLiteral("COM选项"));
    row("ComTest", "QPushButton", "Frame9", QStringLiteral("+++"));
    row("COMOpen", "QPushButton", "Frame9", QStringLiteral("打 开"));
    // The expected date comes from the form's own static function, so the row holds on any day;
    // stateAfterLoad checks the pattern of the text separately.
    row("LabelTimer", "QLabel", "Frame9", Form1::CurrentDateText());
    // ChoiceList rows leave the caption empty since controlTree skips it for combo boxes; their
    // entries and selection are covered by listsAfterLoad.
    row("ComPort", "ChoiceList", "Frame9", QString());
    row("Label3", "QLabel", "Frame9", QString()); // the time: checked in stateAfterLoad
    row("ComBaud", "ChoiceList", "Frame9", QString());
    row("COMCheckReHex", "QCheckBox", "Frame9", QStringLiteral("16进制显示"));
    row("ComVerify", "ChoiceList", "Frame9", QString());
    row("COMCheckSeHex", "QCheckBox", "Frame9", QStringLiteral("16进制发送"));
    row("COMCheckAuto", "QCheckBox", "Frame9", QStringLiteral("自动发送"));
    row("ComData", "ChoiceList", "Frame9", QString());
    row("ComStop", "ChoiceList", "Frame9", QString());
    row("Label2", "QLabel", "Frame9", QStringLiteral("周  期："));
    row("COMTextTimer", "QLineEdit", "Frame9", QStringLiteral("1000"));
    row("COMSend", "QPushButton", "Frame9", QStringLiteral("发 送"));
    row("LabelWeb", "EventLabel", "Frame9", QStringLiteral("tldp.org"));
}

void tst_Form1::controlTree()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QString, caption);

    // Searching for all matches, not just the first, makes a duplicated object name fail as well
    // as a missing one.
    const auto matches = form().findChildren<QWidget *>(name);
    QCOMPARE(matches.size(), 1);
    QWidget *widget = matches.first();
    // The class name is that of the widget's own meta-object, so the match is exact: a counter
    // that became a plain QLabel would fail against EventLabel although it derives from QLabel.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    // The clock label changes while the test runs, and combo boxes have no caption branch in
    // captionOf, so both are left out of the text comparison.
    if (name != QLatin1String("Label3") && !qobject_cast<QComboBox *>(widget)) {
        QCOMPARE(captionOf(widget), caption);
    }
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        QVERIFY(!box->isChecked());
    }
    if (auto *area = qobject_cast<TextArea *>(widget)) {
        QCOMPARE(area->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    // The two prefixes select the four TX and RX counters. The cast to QLabel is used unchecked,
    // so a control with such a name has to be a QLabel of some kind.
    if (name.startsWith(QLatin1String("TCPCount")) || name.startsWith(QLatin1String("COMCount"))) {
        QCOMPARE(qobject_cast<QLabel *>(widget)->frameShape(), QFrame::Box);
    }
}

// Splits the controls by their state right after load; a control that should start disabled
// belongs in the first list.
void tst_Form1::enabledAfterLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");

    for (const char *off : { "TCPUDPServer", "TCPSend", "COMSend", "ComTest" }) {
        QTest::newRow(off) << QString::fromLatin1(off) << false;
    }
    for (const char *on : { "TCPIP", "TCPPort", "TCPConnect", "TCPClose", "TCPCheckUDP",
             "TCPCheckServer", "TCPCheckReHex", "TCPCheckSeHex", "TCPCheckAuto", "TCPTextTimer",
             "TCPReText", "TCPSeText", "COMOpen", "ComPort", "ComBaud", "ComVerify", "ComData",
             "ComStop", "COMCheckReHex", "COMCheckSeHex", "COMCheckAuto", "COMTextTimer",
             "COMReText", "COMSeText", "LabelWeb" }) {
        QTest::newRow(on) << QString::fromLatin1(on) << true;
    }
}

void tst_Form1::enabledAfterLoad()
{
    QFETCH(QString, name);
    QFETCH(bool, enabled);

    auto *widget = form().findChild<QWidget *>(name);
    // Stops the row when the name is not found, before the pointer is used.
    QVERIFY(widget);
    // isEnabled() is also false when a parent is disabled, so each true row proves that the frames
    // around the control are enabled too.
    QCOMPARE(widget->isEnabled(), enabled);
}

void tst_Form1::listsAfterLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("selected");

    // Builds COM1 to COM16 in numeric order; the list is expected to offer all of them whatever
    // devices the machine has.
    QStringList ports;
    for (int n = 1; n <= 16; ++n) {
        ports << QStringLiteral("COM%1").arg(n);
    }
    QTest::newRow("ComPort") << QStringLiteral("ComPort") << ports << QStringLiteral("COM1");
    QTest::newRow("ComBaud") << QStringLiteral("ComBaud")
                             << QStringList { QStringLiteral("300"), QStringLiteral("600"),
                                    QStringLiteral("1200"), QStringLiteral("2400"),
                                    QStringLiteral("4800"), QStringLiteral("9600"),
                                    QStringLiteral("19200"), QStringLiteral("38400"),
                                    QStringLiteral("57600"), QStringLiteral("115200") }
                             << QStringLiteral("115200");
    QTest::newRow("ComData") << QStringLiteral("ComData")
                             << QStringList { QStringLiteral("8"), QStringLiteral("7"),
                                    QStringLiteral("6"), QStringLiteral("5") }
                             << QStringLiteral("8");
    // Entries are compared character for character, including the leading space in one and the
    // double space inside another.
    QTest::newRow("ComVerify") << QStringLiteral("ComVerify")
                               << QStringList { QStringLiteral("无校验"), QStringLiteral("偶校验"),
                                      QStringLiteral("奇校验"), QStringLiteral(" MACK"),
                                      QStringLiteral("标  记") }
                               << QStringLiteral("无校验");
    QTest::newRow("ComStop") << QStringLiteral("ComStop")
                             << QStringList { QStringLiteral("1"), QStringLiteral("1.5"),
                                    QStringLiteral("2") }
                             << QStringLiteral("1");
}

void tst_Form1::listsAfterLoad()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);

    auto *list = form().findChild<QComboBox *>(name);
    QVERIFY(list);
    // A list that is not editable can only hold one of its own entries, so typed values need no
    // handling.
    QVERIFY(!list->isEditable());
    QCOMPARE(itemsOf(list), items);
    QCOMPARE(list->currentText(), selected);
}

// Covers what the tables leave out: title, icon, window buttons, counters, the clock and the
// starting values of the three components.
void tst_Form1::stateAfterLoad()
{
    QCOMPARE(form().windowTitle(), QStringLiteral("Tessaline_V3.1.1"));
    QVERIFY(!form().windowIcon().isNull());
    // Drawn at every size a desktop asks of a window, the smallest too.
    const QList<QSize> iconSizes = { { 16, 16 }, { 22, 22 }, { 24, 24 }, { 32, 32 }, { 48, 48 },
        { 64, 64 }, { 128, 128 }, { 256, 256 } };
    // The comparison includes the order, so sizes must be added to the icon in ascending order as
    // listed.
    QCOMPARE(form().windowIcon().availableSizes(), iconSizes);
    const QImage smallest = form().windowIcon().pixmap(QSize(16, 16)).toImage();
    QCOMPARE(smallest.size(), QSize(16, 16));
    // A pixel in the middle that is not fully transparent shows that the smallest picture holds a
    // drawing; the size check alone would accept an empty one.
    QVERIFY(smallest.pixelColor(8, 8).alpha() > 0);
    QVERIFY(!(form().windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form().windowFlags() & Qt::WindowMinimizeButtonHint);

    QVERIFY(!form().COMPortOn);
    QCOMPARE(form().TCPTxCount(), 0);
    QCOMPARE(form().TCPRxCount(), 0);
    QCOMPARE(form().COMTxCount(), 0);
    QCOMPARE(form().COMRxCount(), 0);

    const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // Limits hours to 00-23 and minutes and seconds to 00-59, so the text is sure to parse with
    // HH:mm:ss below.
    const QRegularExpression time(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d$"));
    QVERIFY(date.match(control<QLabel>(form(), "LabelTimer")->text()).hasMatch());
    QVERIFY(time.match(control<QLabel>(form(), "Label3")->text()).hasMatch());
    const QTime shown
        = QTime::fromString(control<QLabel>(form(), "Label3")->text(), QStringLiteral("HH:mm:ss"));
    // Allows five seconds between the label and the clock, also across midnight. With 23:59:59
    // shown and 00:00:01 now, secsTo gives -86398; its absolute value is above 86395, so the
    // second half accepts it.
    QVERIFY(qAbs(shown.secsTo(QTime::currentTime())) <= 5
        || qAbs(shown.secsTo(QTime::currentTime())) >= 86395);

    QVERIFY(form().Timer1->Enabled());
    QCOMPARE(form().Timer1->Interval(), 1000);

    const SerialPortComponent &port = *form().MSComm1;
    // The component starts on port 6 while the ComPort list shows COM1, so the two are not in step
    // at load. A test that opens the component directly has to set the port first.
    QCOMPARE(port.CommPort(), 6);
    QCOMPARE(port.Settings(), QStringLiteral("115200,n,8,1"));
    QCOMPARE(port.InBufferSize(), 1024);
    QCOMPARE(port.OutBufferSize(), 4096);
    QCOMPARE(port.InBufferCount(), 0);
    QCOMPARE(port.OutBufferCount(), 0);
    QVERIFY(!port.PortOpen());
    QCOMPARE(form().Winsock1->state(), SocketComponent::State::Closed);
}

void tst_Form1::sendBoxesSendTheSampleWithCrLf()
{
    auto *box = control<TextArea>(form(), "COMSeText");
    QCOMPARE(box->Text(), QStringLiteral("tldp.org\r\n"));
    // The CR LF at the end of the sample opens a second, empty block, hence two blocks for one
    // line of text.
    QCOMPARE(box->blockCount(), 2);

    // A line typed into the box reads back with CR LF between the lines.
    box->clear();
    QTest::keyClicks(box, QStringLiteral("41"));
    // Return adds a block, and Text() joins the blocks with CR LF: two typed digits, the break and
    // two more digits make six characters.
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, QStringLiteral("42"));
    QCOMPARE(box->Text(), QStringLiteral("41\r\n42"));
}

void tst_Form1::boxesBreakAnywhereWhileALongWordIsIn_data()
{
    QTest::addColumn<QString>("name");

    for (const char *name : { "TCPSeText", "TCPReText", "COMSeText", "COMReText" }) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

// A line without a place to break, pasted into any of the boxes, would take Qt the square of its
// length to lay out by words.
void tst_Form1::boxesBreakAnywhereWhileALongWordIsIn()
{
    QFETCH(QString, name);

    auto *box = form().findChild<TextArea *>(name);
    QVERIFY(box);
    QCOMPARE(box->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Puts the paste after whatever is there. In the send boxes that is the empty line behind the
    // sample, so the long word stands on a line of its own.
    box->moveCaretToEnd();
    // 16 characters repeated 20000 times give 320000 without a space, far more than any line that
    // word wrapping could handle in reasonable time.
    QGuiApplication::clipboard()->setText(QStringLiteral("0123456789ABCDEF").repeated(20000));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    // The box has to change mode by itself in reaction to the paste; nothing in the test sets it.
    QCOMPARE(box->wordWrapMode(), QTextOption::WrapAnywhere);
    // Emptying the box by keyboard takes the long word out again, and the mode must fall back. A
    // box that stayed in WrapAnywhere would split ordinary words from then on.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// The form is bold while most of the sampled children are not, so the rows also prove that the
// children do not simply inherit the form's font.
void tst_Form1::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<bool>("bold");

    QTest::newRow("Form1") << QStringLiteral("Form1") << qreal(9) << true;
    QTest::newRow("ComTest") << QStringLiteral("ComTest") << qreal(9) << true;
    QTest::newRow("LabelTimer") << QStringLiteral("LabelTimer") << qreal(14.25) << false;
    QTest::newRow("Label3") << QStringLiteral("Label3") << qreal(14.25) << false;
    for (const char *name : { "Frame2", "Frame9", "Label4", "TCPStatus", "TCPCheckUDP", "COMOpen",
             "TCPReText", "ComVerify", "COMCountTx", "LabelWeb" }) {
        QTest::newRow(name) << QString::fromLatin1(name) << qreal(9) << false;
    }
}

void tst_Form1::fonts()
{
    QFETCH(QString, name);
    QFETCH(qreal, pointSize);
    QFETCH(bool, bold);

    // findChild searches only below the form and would never return the form itself, so that row
    // is handled apart.
    QWidget *widget = name == QLatin1String("Form1") ? &form() : form().findChild<QWidget *>(name);
    QVERIFY(widget);
    const QFont font = widget->font();
    // The fractional getter is needed for the 14.25 point labels; pointSize() would give a whole
    // number.
    QCOMPARE(font.pointSizeF(), pointSize);
    QCOMPARE(font.bold(), bold);
    // The family actually drawn must be a CJK one that holds the captions' characters.
    const QFontInfo resolved(font);
    QVERIFY2(cjkFamilies.contains(resolved.family()), qPrintable(resolved.family()));
    const QFontMetrics metrics(font);
    for (const QChar c :
        QStringLiteral("测试接收发送选项远程端口号状态连接监听断开周期无校验标记")) {
        // The failure message is the missing character itself, which tells at once which glyph the
        // font lacks.
        QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
    }
}

// The column is in pixels: the first two rows convert from twips, the last gives 1000 pixels
// directly.
void tst_Form1::layoutFollowsWidth_data()
{
    QTest::addColumn<int>("clientWidthPixels");
    QTest::newRow("narrowest") << TwipsToPixels(7095);
    QTest::newRow("wider") << TwipsToPixels(9000);
    QTest::newRow("much-wider") << 1000;
}

void tst_Form1::layoutFollowsWidth()
{
    QFETCH(int, clientWidthPixels);

    // The height is passed back unchanged so that only the width differs and the form has no
    // height to correct.
    form().resize(clientWidthPixels, form().height());
    QTRY_COMPARE(form().width(), clientWidthPixels);

    // Converted back from whole pixels, because the form can only see the rounded width; starting
    // from the original twips could be off by a pixel.
    const int client = PixelsToTwips(clientWidthPixels);
    for (const char *name : { "Frame5", "Frame9" }) {
        // The option frames stay at a fixed distance from the right edge. For a client width of
        // 9000 twips their left edge is 9000 - 2875 = 6125.
        QCOMPARE(control<QWidget>(form(), name)->x(), TwipsToPixels(client - 2875));
    }
    for (const char *name : { "Frame2", "Frame6" }) {
        QCOMPARE(control<QWidget>(form(), name)->width(), TwipsToPixels(client - 20));
    }
    for (const char *name : { "Frame3", "Frame4", "Frame7", "Frame8" }) {
        QCOMPARE(control<QWidget>(form(), name)->width(), TwipsToPixels(client - 3135));
    }
    for (const char *name : { "TCPReText", "TCPSeText", "COMReText", "COMSeText" }) {
        // Each text box is 250 twips narrower than its frame, so at 9000 the frame gets 5865 and
        // the box 5615.
        QCOMPARE(control<QWidget>(form(), name)->width(), TwipsToPixels(client - 3135 - 250));
    }
    // Nothing else moves: tops, heights and the controls inside the option frames.
    QCOMPARE(
        control<QWidget>(form(), "Frame6")->geometry().topLeft(), QPoint(0, TwipsToPixels(4320)));
    QCOMPARE(control<QWidget>(form(), "COMReText")->height(), TwipsToPixels(2295));
    QCOMPARE(control<QWidget>(form(), "TCPSend")->geometry(), TwipsRect(1680, 3360, 975, 375));
    QCOMPARE(control<QWidget>(form(), "LabelWeb")->geometry(), TwipsRect(120, 3480, 1455, 255));
    QCOMPARE(control<QWidget>(form(), "COMCountRx")->geometry(), TwipsRect(2520, 3840, 1455, 255));
}

// The rule under test: the outer height is fixed at 9060 twips, and the outer width has a minimum
// of 7095 but no maximum that the test reaches.
void tst_Form1::sizeIsHeld()
{
    // The outer size counts the frame; the offscreen platform draws one too.
    const auto outer = [this] { return form().frameGeometry().size(); };
    QCOMPARE(outer().height(), TwipsToPixels(9060));
    QVERIFY(outer().width() >= TwipsToPixels(7095));

    // Breaks both limits at once: 5000 has to be raised to 7095, and 12000 has to come back to
    // 9060.
    form().resize(TwipsToPixels(5000), TwipsToPixels(12000));
    QTRY_COMPARE(outer().width(), TwipsToPixels(7095));
    QCOMPARE(outer().height(), TwipsToPixels(9060));

    // The width is above the minimum and must be kept as asked, while the height is refused. Here
    // the client width is compared, since resize() sets the size without the frame.
    form().resize(TwipsToPixels(9000), TwipsToPixels(3000));
    QTRY_COMPARE(form().width(), TwipsToPixels(9000));
    QCOMPARE(outer().height(), TwipsToPixels(9060));

    // Minimising and restoring must leave both the height and the frame positions as they were.
    form().showMinimized();
    form().showNormal();
    QTRY_COMPARE(outer().height(), TwipsToPixels(9060));
    QCOMPARE(form().findChild<QWidget *>(QStringLiteral("Frame5"))->x(),
        TwipsToPixels(PixelsToTwips(form().width()) - 2875));
}

// A bare X server or a kiosk session honours no size hints: the size arrives from the platform
// as it is, and the handler itself has to put it back.
void tst_Form1::sizeComesBackFromOutside_data()
{
    QTest::addColumn<int>("outerWidthTwips");
    QTest::addColumn<int>("outerHeightTwips");
    QTest::addColumn<int>("expectedOuterWidthTwips");

    // The height needs no expected column, as every row has to end at 9060. The width only changes
    // where it was too small: 5000 and 3000 become 7095, 8000 stays.
    QTest::newRow("narrower") << 5000 << 9060 << 7095;
    QTest::newRow("taller") << 8000 << 12000 << 8000;
    QTest::newRow("shorter") << 8000 << 3000 << 8000;
    QTest::newRow("narrower-and-shorter") << 3000 << 3000 << 7095;
}

void tst_Form1::sizeComesBackFromOutside()
{
    QFETCH(int, outerWidthTwips);
    QFETCH(int, outerHeightTwips);
    QFETCH(int, expectedOuterWidthTwips);

    // The table holds outer sizes but the native window is resized without its frame, so the
    // frame's share is taken off first.
    const QSize margins = form().frameGeometry().size() - form().size();
    // Goes to the native window because QWidget::resize would first bound the size by any minimum
    // and maximum set on the widget, and the handler would have nothing to correct.
    form().windowHandle()->resize(
        QSize(TwipsToPixels(outerWidthTwips), TwipsToPixels(outerHeightTwips)) - margins);

    QTRY_COMPARE(form().frameGeometry().size(),
        QSize(TwipsToPixels(expectedOuterWidthTwips), TwipsToPixels(9060)));
    QCOMPARE(form().findChild<QWidget *>(QStringLiteral("Frame5"))->x(),
        TwipsToPixels(PixelsToTwips(form().width()) - 2875));
}

// Puts the window back to one size whenever it moves away from it, as a tiling manager does.
class SizeEnforcer : public QObject
{
public:
    SizeEnforcer(QWidget *window, QSize size)
        : m_window(window)
        , m_size(size)
    {
        // The filter sees the window's events before the window does. Qt removes it when this
        // object is destroyed, so the enforcer may be a local that dies before the form.
        window->installEventFilter(this);
    }

    // Counts how often the form moved away from the enforced size, which is the measure the test
    // judges by.
    int putBacks = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The cap of 50 ends an endless exchange between form and enforcer, so such a case fails
        // on the count instead of hanging the run.
        if (event->type() == QEvent::Resize && m_window->size() != m_size && putBacks < 50) {
            ++putBacks;
            // Delayed by a zero timer so that the form finishes handling the current event first.
            // Resizing from inside the filter would nest one resize in another. With this object
            // as context, the timer is dropped if the enforcer is gone.
            QTimer::singleShot(0, this, [this] { m_window->windowHandle()->resize(m_size); });
        }
        // Lets the event through; the form's own handler must run, since its reaction is what is
        // being tested.
        return false;
    }

private:
    // Not owned: the window belongs to the test fixture and has to outlive this object.
    QWidget *m_window;
    QSize m_size;
};

// The form wants an outer height of 9060 twips, but the manager insists on a client height of
// 6000. The form may try to correct this, yet has to give in and keep the size it is given.
void tst_Form1::refusedCorrectionIsNotAskedForever()
{
    const QSize tiled(TwipsToPixels(9000), TwipsToPixels(6000));
    // Has to exist before the resize below, or the first correction by the form would go
    // unanswered and uncounted.
    SizeEnforcer manager(&form(), tiled);
    form().windowHandle()->resize(tiled);

    QTRY_COMPARE(form().size(), tiled);
    // The size may match for an instant while the two still alternate. Waiting 100 ms lets further
    // corrections happen, so the size and the count are judged after things have settled.
    QTest::qWait(100);
    QCOMPARE(form().size(), tiled);
    // Two put-backs leave room for a correction or two; a form that kept asking would run up to
    // the enforcer's cap.
    QVERIFY2(manager.putBacks <= 2, qPrintable(QString::number(manager.putBacks)));
    // The layout still follows the width it was given.
    QCOMPARE(form().findChild<QWidget *>(QStringLiteral("Frame5"))->x(),
        TwipsToPixels(PixelsToTwips(tiled.width()) - 2875));
}

void tst_Form1::tabRunsTopPanelThenBottom()
{
    // Without an active window QApplication::focusWidget() is null, and the loops below would
    // dereference it.
    form().activateWindow();
    control<QWidget>(form(), "TCPIP")->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), control<QWidget>(form(), "TCPIP"));

    // Tab, then Shift+Tab, each once round; the send boxes let Tab go on like any control.
    QStringList visited;
    QStringList visitedBack;
    // Ends at the first name seen before, which closes the round. The limit of 40 lies above the
    // 29 expected stops and only matters if focus never returns to a visited control.
    for (int step = 0; step < 40 && !visited.contains(QApplication::focusWidget()->objectName());
         ++step) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The forward loop stops on the control it met twice; in a closed round that is TCPIP again,
    // and the backward walk starts and ends there.
    QWidget *const start = QApplication::focusWidget();
    for (int step = 0; step < 40; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        // Prepending turns the backward walk round, so both directions compare with one list. The
        // start is recorded before the break: LabelWeb comes first and ends up last, TCPIP comes
        // last and ends up first.
        visitedBack.prepend(QApplication::focusWidget()->objectName());
        if (QApplication::focusWidget() == start) {
            break;
        }
    }
    // Buttons disabled after load are passed over.
    const QStringList expected = { "TCPIP", "TCPPort", "TCPCheckUDP", "TCPCheckServer",
        "TCPConnect", "TCPClose", "TCPCheckReHex", "TCPCheckSeHex", "TCPCheckAuto", "TCPTextTimer",
        "TCPSeText", "TCPReText", "TCPCountTx", "TCPCountRx", "ComPort", "ComBaud", "ComVerify",
        "ComData", "ComStop", "COMOpen", "COMCheckReHex", "COMCheckSeHex", "COMCheckAuto",
        "COMTextTimer", "COMSeText", "COMReText", "COMCountTx", "COMCountRx", "LabelWeb" };
    QCOMPARE(visited, expected);
    QCOMPARE(visitedBack, expected);
    // Unchanged text proves that Tab moved the focus on and did not put a tab character into the
    // send boxes.
    QCOMPARE(control<TextArea>(form(), "TCPSeText")->Text(), QStringLiteral("tldp.org\r\n"));
    QCOMPARE(control<TextArea>(form(), "COMSeText")->Text(), QStringLiteral("tldp.org\r\n"));
}

// With only two panels, Shift makes no difference to the target. Starting points in the middle of
// a panel show that the jump leads to the start of the other one and not to a matching control.
void tst_Form1::ctrlTabJumpsToTheOtherPanel_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QString>("to");

    QTest::newRow("network-settings") << "TCPIP" << false << false << "ComPort";
    QTest::newRow("network-send-box") << "TCPSeText" << false << false << "ComPort";
    QTest::newRow("network-receive-box") << "TCPReText" << false << false << "ComPort";
    QTest::newRow("port-list-back") << "ComPort" << false << false << "TCPIP";
    QTest::newRow("serial-send-box-back") << "COMSeText" << false << false << "TCPIP";
    QTest::newRow("shift-network") << "TCPConnect" << true << false << "ComPort";
    QTest::newRow("shift-serial") << "COMReText" << true << false << "TCPIP";
    // The lists are disabled while the port is open.
    QTest::newRow("port-open") << "TCPPort" << false << true << "COMOpen";
}

void tst_Form1::ctrlTabJumpsToTheOtherPanel()
{
    QFETCH(QString, from);
    QFETCH(bool, shift);
    QFETCH(bool, portOpen);
    QFETCH(QString, to);

    // Opened through the button, as a user would, so that the form also disables its lists; the
    // jump then lands on COMOpen, the next control in the tab order that can take focus.
    if (portOpen) {
        click(form(), "COMOpen");
        QVERIFY(form().MSComm1->PortOpen());
    }
    form().activateWindow();
    // The name comes from the table at run time, hence findChild here and a literal name for the
    // fixed controls.
    auto *start = form().findChild<QWidget *>(from);
    start->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), start);

    QTest::keyClick(
        start, Qt::Key_Tab, shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), to);
    // Checked for every row, because a send box that took the key for itself would have changed
    // its text.
    QCOMPARE(control<TextArea>(form(), "TCPSeText")->Text(), QStringLiteral("tldp.org\r\n"));
    QCOMPARE(control<TextArea>(form(), "COMSeText")->Text(), QStringLiteral("tldp.org\r\n"));
}

// Seven buttons with two keys each, plus the check box as counterexample, make 15 rows. Keys
// travel as int and are turned back into Qt::Key for the click.
void tst_Form1::returnPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("pressed");

    for (const char *button :
        { "TCPUDPServer", "TCPConnect", "TCPClose", "TCPSend", "ComTest", "COMOpen", "COMSend" }) {
        QTest::addRow("%s-return", button)
            << QString::fromLatin1(button) << int(Qt::Key_Return) << true;
        QTest::addRow("%s-enter", button)
            << QString::fromLatin1(button) << int(Qt::Key_Enter) << true;
    }
    // A check box is ticked with Space only.
    QTest::newRow("check-box-return")
        << QStringLiteral("TCPCheckSeHex") << int(Qt::Key_Return) << false;
}

void tst_Form1::returnPressesTheFocusedButton()
{
    QFETCH(QString, name);
    QFETCH(int, key);
    QFETCH(bool, pressed);

    // Whatever the press does stays on this machine: the port is a pty, the peer loopback.
    const quint16 port = freeTcpPort();
    // A port of 0 means that no free one was found, and the row cannot go on.
    QVERIFY(port != 0);
    control<QLineEdit>(form(), "TCPIP")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(form(), "TCPPort")->setText(QString::number(port));

    // QAbstractButton is the common base that lets the same code press the push buttons and the
    // check box.
    auto *button = form().findChild<QAbstractButton *>(name);
    // Some are disabled after load; the key is what is tested, not when the button is offered.
    button->setEnabled(true);
    form().activateWindow();
    button->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), button);
    // Connected before the key is sent, as a spy records only what is emitted after its creation.
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QVERIFY(clicked.isValid());

    // Key_Enter is the key on the number pad, and real events for it carry the keypad modifier, so
    // the synthetic one does too.
    QTest::keyClick(
        button, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    // Exactly one click is expected, so a button that reacted both to the key and to some second
    // path would fail with two.
    QCOMPARE(clicked.count(), pressed ? 1 : 0);
    // For the check box row this shows that Return left it unticked; the push buttons are expected
    // to read false as well.
    QCOMPARE(button->isChecked(), false);
}

void tst_Form1::webLinkOpens_data()
{
    QTest::addColumn<int>("key"); // 0: a click
    QTest::newRow("click") << 0;
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("space") << int(Qt::Key_Space);
}

void tst_Form1::webLinkOpens()
{
    QFETCH(int, key);
    auto *link = control<QWidget>(form(), "LabelWeb");
    UrlCatcher catcher;
    // Replaces the desktop's handling of https for the whole process, so no browser starts while
    // the link is tested.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    if (key == 0) {
        QTest::mouseClick(link, Qt::LeftButton);
    } else {
        // The link ends the round of Tab, after the serial panel's counters.
        form().activateWindow();
        // Starting one stop earlier and pressing Tab proves that the link can be reached by
        // keyboard, which setting the focus on it directly would not.
        control<QWidget>(form(), "COMCountRx")->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), control<QWidget>(form(), "COMCountRx"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), link);
        QTest::keyClick(link, Qt::Key(key));
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    // Comparing whole lists requires one request and no more, with exactly this address.
    QCOMPARE(catcher.urls,
        QList<QUrl> { QUrl(QStringLiteral("https://tldp.org/HOWTO/Serial-HOWTO.html")) });
}

void tst_Form1::webLinkTurnsBlueForGood()
{
    auto *link = control<QLabel>(form(), "LabelWeb");
    // Rules out a label that is blue from the start, which would make the later checks
    // meaningless.
    QVERIFY(link->palette().color(QPalette::WindowText) != QColor(0, 0, 255));

    QTest::mouseMove(link, link->rect().center());
    QTRY_COMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

    // Moves the pointer off the link to a corner of the form.
    QTest::mouseMove(&form(), QPoint(1, 1));
    // Gives the leave event time to arrive. Without the pause the colour would be read before the
    // form could have changed it back, and the test would pass in any case.
    QTest::qWait(20);
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

void tst_Form1::unloadClosesAnOpenPort()
{
    SerialPortComponent &port = *form().MSComm1;
    // The component does not start on port 1, so it has to be pointed there before opening.
    QVERIFY(port.setCommPort(1));
    QVERIFY(port.setPortOpen(true));
    QVERIFY(port.PortOpen());
    // While the window holds the device, its lock keeps any other program out.
    QSerialPort other(m_window->pty().slavePath());
    QVERIFY(!other.open(QIODevice::ReadWrite));

    // Closing does not destroy the form, which the fixture still owns, so its components can be
    // asked for their state afterwards.
    form().close();
    QVERIFY(!port.PortOpen());
    QVERIFY(!form().Timer1->Enabled());
    // Another handle getting the device proves that the lock is really released, which the
    // component's own PortOpen() flag could not show.
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
}

void tst_Form1::unloadClosesTheSocket()
{
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    SocketComponent &socket = *form().Winsock1;
    // The local port has to be set before Listen(), which takes no port of its own.
    QVERIFY(socket.setLocalPort(port));
    QVERIFY(socket.Listen());
    QCOMPARE(socket.state(), SocketComponent::State::Listening);

    form().close();
    QCOMPARE(socket.state(), SocketComponent::State::Closed);
    QTcpServer probe;
    // Binding the same port from a separate server shows that the listening socket is gone from
    // the system, not merely reported as Closed.
    QVERIFY(probe.listen(QHostAddress::Any, port));
}

// Creates the application object that widgets, focus and clipboard need before any test runs.
QTEST_MAIN(tst_Form1)
#include "tst_form1.moc"
