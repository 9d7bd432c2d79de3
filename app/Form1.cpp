#include "app/Form1.h"

#include "app/DesktopIdentity.h"
#include "app/FormLayout.h"
#include "app/Module1.h"
#include "app/WindowPlacement.h"
#include "components/MSComm.h"
#include "components/Recorder.h"
#include "components/SerialChoices.h"
#include "components/Winsock.h"
#include "net/NetworkPanel.h"
#include "serial/SerialPanel.h"
#include "session/NetworkSession.h"
#include "session/SerialSession.h"
#include "widgets/ChoiceList.h"
#include "widgets/DialogFolders.h"
#include "widgets/EventLabel.h"
#include "widgets/FramePacer.h"
#include "widgets/PanelView.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/Placed.h"
#include "widgets/SongFont.h"
#include "widgets/TextArea.h"
#include "widgets/Twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QUrl>
#include <QWindow>

#include <map>

namespace {

const QString webCaption = QStringLiteral("tldp.org");
const QString webAddress = QStringLiteral("https://tldp.org/HOWTO/Serial-HOWTO.html");

constexpr Qt::WindowStates platformSizedStates = Qt::WindowMaximized | Qt::WindowFullScreen;

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The parts both panels share, the network panel's and the serial panel's, top to bottom.
const PanelView::Layout &panelLayout(int panel)
{
    static const PanelView::Layout layouts[] = {
        { { "Frame2", "Frame3", "TCPReText", "Frame4", "TCPSeText", "TCPCountTx", "TCPCountRx",
              "Frame5", QStringLiteral("TCP/UDP测试"), QStringLiteral("TCP/UDP接收区"),
              QStringLiteral("TCP/UDP发送区"), QStringLiteral("TCP/UDP选项"),
              QStringLiteral("TCP/UDP发送列表"), QStringLiteral("TCP/UDP自动应答") },
            0, 1440 },
        { { "Frame6", "Frame7", "COMReText", "Frame8", "COMSeText", "COMCountTx", "COMCountRx",
              "Frame9", QStringLiteral("COM 测试"), QStringLiteral("COM接收区"),
              QStringLiteral("COM发送区"), QStringLiteral("COM选项"), QStringLiteral("COM发送列表"),
              QStringLiteral("COM自动应答") },
            4320, 1350 },
    };
    return layouts[panel];
}

QComboBox *list(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *box = place<ChoiceList>(parent, name, left, top, width, height);
    box->setEditable(false);
    return box;
}

// Qt takes a plain widget for a pane even when it is a window, and a screen reader announces the
// title only of a frame.
QAccessibleInterface *windowFactory(const QString &className, QObject *object)
{
    auto *form = qobject_cast<Form1 *>(object);
    return form && className == QLatin1String("Form1")
        ? new QAccessibleWidget(form, QAccessible::Window)
        : nullptr;
}

// Two parity captions do not say which parity they choose, and "标记" reads as mark for the one
// that sends space: each says it by the code it puts into the settings text.
void describeParityItems(QComboBox *list)
{
    const std::map<QString, QString> byCode = {
        { QStringLiteral("1"), QStringLiteral("标记校验（Mark，校验位恒为 1）") },
        { QStringLiteral("0"), QStringLiteral("空号校验（Space，校验位恒为 0）") },
    };
    for (int i = 0; i < list->count(); ++i) {
        const auto found = byCode.find(SerialChoices::parityCode(list->itemText(i)));
        if (found != byCode.end()) {
            list->setItemData(i, found->second, Qt::ToolTipRole);
            list->setItemData(i, found->second, Qt::AccessibleDescriptionRole);
        }
    }
}

QString spokenName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

Form1::Form1(SerialPortComponent *serialPort, SocketComponent *socket, QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    QAccessible::installFactory(windowFactory);
    setWindowTitle(QStringLiteral("Tessaline_V3.1.1"));
    setWindowIcon(ProgramIcon());
    setFont(SongFont(9, true));
    resize(TwipsToPixels(FormLayout::CreatedClientWidth),
        TwipsToPixels(FormLayout::CreatedClientHeight));

    m_serialSession = new SerialSession(
        std::unique_ptr<SerialPortComponent>(serialPort ? serialPort : new MSComm(PortTablePath())),
        this);
    MSComm1 = &m_serialSession->MSComm1();
    MSComm1->setObjectName(QStringLiteral("MSComm1"));
    m_networkSession
        = new NetworkSession(std::unique_ptr<SocketComponent>(socket ? socket : new Winsock), this);
    Winsock1 = &m_networkSession->Winsock1();
    Winsock1->setObjectName(QStringLiteral("Winsock1"));
    m_folders = new DialogFolders(this);

    Timer1 = new PeriodicTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    createNetworkPanel();
    createSerialPanel();
    m_networkPanel = new NetworkPanel(*this, *m_networkSession, this);
    m_serialPanel = new SerialPanel(*this, *m_serialSession, this);
    m_serialPanel->setPortTablePath(PortTablePath());

    chainTabOrder();
    // Return and Enter press the focused button, as Space does.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(true);
    }
    auto *panelJump = new QShortcut(this);
    panelJump->setKeys(
        { QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab) });
    connect(panelJump, &QShortcut::activated, this, &Form1::focusOtherPanel);
    nameControls();
    // A flood changes the counters and boxes far more often than a screen can show.
    new FramePacer(this);

    connect(Timer1, &PeriodicTimer::Timer, this, &Form1::Timer1_Timer);
    connect(LabelWeb, &EventLabel::Click, this, &Form1::LabelWeb_Click);
    connect(LabelWeb, &EventLabel::MouseMove, this, &Form1::LabelWeb_MouseMove);
}

Form1::~Form1() = default;

qint32 Form1::TCPTxCount() const
{
    return m_networkSession->counters().tx();
}

qint32 Form1::TCPRxCount() const
{
    return m_networkSession->counters().rx();
}

qint32 Form1::COMTxCount() const
{
    return m_serialSession->counters().tx();
}

qint32 Form1::COMRxCount() const
{
    return m_serialSession->counters().rx();
}

void Form1::createNetworkPanel()
{
    networkView = new PanelView(this, panelLayout(0), *m_networkSession, *m_folders, *Timer1, this);
    std::tie(Frame2, Frame3, TCPReText, Frame4, TCPSeText, TCPCountTx, TCPCountRx, Frame5)
        = networkView->parts();
    Label4 = captioned<QLabel>(Frame5, "Label4", QStringLiteral("远程IP："), 240, 240, 735, 255);
    TCPIP = captioned<QLineEdit>(
        Frame5, "TCPIP", QStringLiteral("192.168.1.10"), 1080, 240, 1455, 270);
    Label5 = captioned<QLabel>(Frame5, "Label5", QStringLiteral("端口号："), 240, 600, 735, 255);
    TCPPort = captioned<QLineEdit>(Frame5, "TCPPort", QStringLiteral("1001"), 1080, 600, 615, 270);
    Label6 = captioned<QLabel>(Frame5, "Label6", QStringLiteral("状  态："), 240, 1080, 735, 255);
    TCPStatus
        = captioned<QLabel>(Frame5, "TCPStatus", QStringLiteral("未连接"), 1080, 1080, 1215, 255);
    TCPCheckUDP = captioned<QCheckBox>(
        Frame5, "TCPCheckUDP", QStringLiteral("UDP 模式"), 120, 1440, 1215, 375);
    TCPUDPServer = captioned<QPushButton>(
        Frame5, "TCPUDPServer", QStringLiteral("监 听"), 1680, 1560, 975, 375);
    TCPCheckServer = captioned<QCheckBox>(
        Frame5, "TCPCheckServer", QStringLiteral("TCP服务器"), 120, 1800, 1215, 375);
    TCPCheckReHex = captioned<QCheckBox>(
        Frame5, "TCPCheckReHex", QStringLiteral("16进制显示"), 120, 2160, 1335, 375);
    TCPConnect = captioned<QPushButton>(
        Frame5, "TCPConnect", QStringLiteral("连 接"), 1680, 2160, 975, 375);
    TCPCheckSeHex = captioned<QCheckBox>(
        Frame5, "TCPCheckSeHex", QStringLiteral("16进制发送"), 120, 2520, 1335, 255);
    TCPClose
        = captioned<QPushButton>(Frame5, "TCPClose", QStringLiteral("断 开"), 1680, 2760, 975, 375);
    TCPCheckAuto = captioned<QCheckBox>(
        Frame5, "TCPCheckAuto", QStringLiteral("自动发送"), 120, 2880, 1215, 255);
    Label1 = captioned<QLabel>(Frame5, "Label1", QStringLiteral("周  期："), 120, 3360, 855, 255);
    TCPTextTimer
        = captioned<QLineEdit>(Frame5, "TCPTextTimer", QStringLiteral("1000"), 840, 3360, 615, 270);
    TCPSend
        = captioned<QPushButton>(Frame5, "TCPSend", QStringLiteral("发 送"), 1680, 3360, 975, 375);
}

void Form1::createSerialPanel()
{
    serialView = new PanelView(this, panelLayout(1), *m_serialSession, *m_folders, *Timer1, this);
    // Its shared parts first, with the design's names; then its own controls.
    std::tie(Frame6, Frame7, COMReText, Frame8, COMSeText, COMCountTx, COMCountRx, Frame9)
        = serialView->parts();
    ComTest = captioned<QPushButton>(Frame9, "ComTest", QStringLiteral("+++"), 480, 240, 975, 375);
    // Its back colour shows the port's state; it takes the window's bold font.
    ComTest->setFont(font());
    ComTest->setAutoFillBackground(true);
    COMOpen
        = captioned<QPushButton>(Frame9, "COMOpen", QStringLiteral("打 开"), 1560, 240, 975, 375);
    LabelTimer = place<QLabel>(Frame9, "LabelTimer", 120, 720, 1455, 375);
    LabelTimer->setFont(SongFont(14.25));
    ComPort = list(Frame9, "ComPort", 1680, 840, 975, 300);
    Label3 = place<QLabel>(Frame9, "Label3", 120, 1080, 1455, 375);
    Label3->setFont(SongFont(14.25));
    ComBaud = list(Frame9, "ComBaud", 1680, 1320, 975, 300);
    COMCheckReHex = captioned<QCheckBox>(
        Frame9, "COMCheckReHex", QStringLiteral("16进制显示"), 240, 1560, 1215, 255);
    ComVerify = list(Frame9, "ComVerify", 1680, 1800, 975, 300);
    COMCheckSeHex = captioned<QCheckBox>(
        Frame9, "COMCheckSeHex", QStringLiteral("16进制发送"), 240, 1920, 1215, 255);
    COMCheckAuto = captioned<QCheckBox>(
        Frame9, "COMCheckAuto", QStringLiteral("自动发送"), 240, 2280, 1095, 255);
    ComData = list(Frame9, "ComData", 1680, 2280, 975, 300);
    ComStop = list(Frame9, "ComStop", 1680, 2760, 975, 300);
    Label2 = captioned<QLabel>(Frame9, "Label2", QStringLiteral("周  期："), 120, 3000, 855, 255);
    COMTextTimer
        = captioned<QLineEdit>(Frame9, "COMTextTimer", QStringLiteral("1000"), 840, 3000, 615, 270);
    COMSend
        = captioned<QPushButton>(Frame9, "COMSend", QStringLiteral("发 送"), 1680, 3240, 975, 375);
    LabelWeb = captioned<EventLabel>(Frame9, "LabelWeb", webCaption, 120, 3480, 1455, 255);
    LabelWeb->setKeyAction(EventLabel::KeyAction::Click);
}

void Form1::chainTabOrder()
{
    // Top panel, then bottom; in each, the link's settings, its buttons, the display and send
    // options, then what is sent and what came.
    const QList<QWidget *> order = { TCPIP, TCPPort, TCPCheckUDP, TCPCheckServer, TCPConnect,
        TCPUDPServer, TCPClose, TCPCheckReHex, TCPCheckSeHex, TCPCheckAuto, TCPTextTimer, TCPSeText,
        TCPSend, TCPReText, ComPort, ComBaud, ComVerify, ComData, ComStop, COMOpen, ComTest,
        COMCheckReHex, COMCheckSeHex, COMCheckAuto, COMTextTimer, COMSeText, COMSend, COMReText };
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
    // The counters follow the box whose bytes they count; the web link ends the round.
    QWidget::setTabOrder(TCPReText, TCPCountTx);
    QWidget::setTabOrder(TCPCountTx, TCPCountRx);
    QWidget::setTabOrder(COMReText, COMCountTx);
    QWidget::setTabOrder(COMCountTx, COMCountRx);
    QWidget::setTabOrder(COMCountRx, LabelWeb);
}

void Form1::nameControls()
{
    // Without names of their own, Qt names a field after its frame and a frame inside another
    // after the outer one. A field takes the label beside it, without the colon.
    const std::pair<QLabel *, QWidget *> labelled[] = {
        { Label4, TCPIP },
        { Label5, TCPPort },
        { Label1, TCPTextTimer },
        { Label2, COMTextTimer },
    };
    for (const auto &[label, field] : labelled) {
        label->setBuddy(field);
        QString name = label->text();
        if (name.endsWith(u'：')) {
            name.chop(1);
        }
        field->setAccessibleName(name);
    }
    // The status label's text is the status; the label beside it says what it is.
    Label6->setBuddy(TCPStatus);
    // A list by what it chooses, not by what it shows.
    const std::pair<QComboBox *, const char16_t *> lists[] = {
        { ComPort, u"端口" },
        { ComBaud, u"波特率" },
        { ComVerify, u"校验位" },
        { ComData, u"数据位" },
        { ComStop, u"停止位" },
    };
    for (const auto &[list, name] : lists) {
        list->setAccessibleName(QString::fromUtf16(name));
    }
    for (QGroupBox *box : findChildren<QGroupBox *>()) {
        box->setAccessibleName(box->title());
    }
    // The link and the counters as what they do for a sighted user: a link opens its page, a
    // counter is zeroed by a double-click or from the keyboard.
    LabelWeb->setAccessibleRole(QAccessible::Link);
    LabelWeb->setActionCaption(QStringLiteral("打开网页"));
    LabelWeb->setAccessibleDescription(QStringLiteral("在浏览器中打开 ") + webAddress);
    const std::pair<EventLabel *, const char16_t *> counters[] = {
        { TCPCountTx, u"双击或按回车键将发送字节数清零" },
        { TCPCountRx, u"双击或按回车键将接收字节数清零" },
        { COMCountTx, u"双击或按回车键将发送字节数清零" },
        { COMCountRx, u"双击或按回车键将接收字节数清零" },
    };
    for (const auto &[counter, description] : counters) {
        counter->setAccessibleRole(QAccessible::Button);
        counter->setActionCaption(QStringLiteral("清零"));
        counter->setAccessibleDescription(QString::fromUtf16(description));
    }
    describeRepeatedNames();
}

void Form1::describeRepeatedNames()
{
    // A name both panels use ("发 送") says in its description which panel it is in.
    const QList<QWidget *> top = Frame2->findChildren<QWidget *>();
    const QList<QWidget *> bottom = Frame6->findChildren<QWidget *>();
    QSet<QString> topNames;
    for (QWidget *widget : top) {
        topNames.insert(spokenName(widget));
    }
    QSet<QString> repeated;
    for (QWidget *widget : bottom) {
        if (const QString name = spokenName(widget);
            !name.trimmed().isEmpty() && topNames.contains(name)) {
            repeated.insert(name);
        }
    }
    for (const auto &[widgets, panel] :
        { std::pair { top, Frame2 }, std::pair { bottom, Frame6 } }) {
        for (QWidget *widget : widgets) {
            if (!repeated.contains(spokenName(widget))) {
                continue;
            }
            const QString own = widget->accessibleDescription();
            widget->setAccessibleDescription(
                own.isEmpty() ? panel->title() : panel->title() + u'：' + own);
        }
    }
}

void Form1::focusOtherPanel()
{
    const QWidget *focused = QApplication::focusWidget();
    const QWidget *panel = focused && Frame2->isAncestorOf(focused) ? Frame6 : Frame2;
    // The first of its controls in tab order that Tab would stop at.
    for (QWidget *widget = nextInFocusChain(); widget != this;
         widget = widget->nextInFocusChain()) {
        if (panel->isAncestorOf(widget) && widget->isEnabled() && widget->isVisible()
            && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void Form1::setVisible(bool visible)
{
    if (visible && !m_loaded) {
        m_loaded = true;
        Form_Load();
    }
    if (visible && !m_centred) {
        m_centred = true;
        holdOuterSize();
        // A Wayland compositor places windows itself; a client cannot move its own.
        if (const QScreen *shownOn = screen(); shownOn && !onWayland()) {
            move(PlaceWindow(frameGeometry().size(), shownOn->availableGeometry()));
        }
        // Makes the native window; after the move, which places its frame until it has one.
        AnnounceDesktopId(*this);
    }
    QWidget::setVisible(visible);
}

QString Form1::CurrentDateText()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).left(10);
}

QString Form1::CurrentTimeText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).right(8);
}

void Form1::Form_Load()
{
    TCPUDPServer->setEnabled(false);
    LabelTimer->setText(CurrentDateText());
    Label3->setText(CurrentTimeText());
    Timer1->setEnabled(true);
    Timer1->setInterval(1000);
    COMSend->setEnabled(false);
    TCPSend->setEnabled(false);
    ComTest->setEnabled(false);
    COMPortOn = false;
    ComTest->setIcon(QIcon());

    ComPort->clear();
    ComPort->addItems(SerialChoices::portItems());
    ComBaud->clear();
    ComBaud->addItems(SerialChoices::baudItems());
    ComData->clear();
    ComData->addItems(SerialChoices::dataBitsItems());
    ComVerify->clear();
    ComVerify->addItems(SerialChoices::parityItems());
    describeParityItems(ComVerify);
    ComStop->clear();
    ComStop->addItems(SerialChoices::stopBitsItems());

    ComPort->setCurrentText(SerialChoices::defaultPort());
    ComBaud->setCurrentText(SerialChoices::defaultBaud());
    ComVerify->setCurrentText(SerialChoices::defaultParity());
    ComStop->setCurrentText(SerialChoices::defaultStopBits());
    ComData->setCurrentText(SerialChoices::defaultDataBits());
    m_serialPanel->describePortItems();

    m_serialPanel->PrimeComponent();
}

bool Form1::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::WindowStateChange:
        // Back from maximised or full screen, the window still has the manager's size until the
        // one it restores arrives; the rule waits for that.
        if ((static_cast<QWindowStateChangeEvent *>(event)->oldState() & platformSizedStates)
            && !sizedByPlatform()) {
            m_sizeBeforeRestore = size();
        }
        queueSizeRule();
        break;
    case QEvent::Move:
    case QEvent::Show:
        // The window manager's frame is known only once the window is mapped; the outer size
        // rule needs it.
        queueSizeRule();
        break;
    default:
        break;
    }
    return handled;
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_sizeBeforeRestore && size() != *m_sizeBeforeRestore) {
        m_sizeBeforeRestore.reset();
    }
    Form_Resize();
}

bool Form1::sizedByPlatform() const
{
    const Qt::WindowStates states = windowHandle() ? windowHandle()->windowStates() : windowState();
    return (states & platformSizedStates) != 0;
}

bool Form1::sizeRuleHolds() const
{
    return !isMinimized() && !sizedByPlatform() && !m_sizeBeforeRestore;
}

void Form1::holdOuterSize()
{
    // A window manager takes its borders away from a maximised window, and may say so before it
    // says the state. A normal window's frame only grows, from none to the manager's.
    const QSize margins = frameGeometry().size() - size();
    if (margins == m_frameMargins || margins.width() < m_frameMargins.width()
        || margins.height() < m_frameMargins.height()) {
        return;
    }
    m_frameMargins = margins;
    // Qt on Wayland holds every size the compositor gives to the window's limits, and the
    // compositor ends a client whose maximised or full-screen surface is not the size it gave.
    // There the rule alone keeps the size, and only while the window is in its normal state.
    if (onWayland()) {
        return;
    }
    setMinimumWidth(minimumClientWidth());
    setFixedHeight(clientHeight());
}

void Form1::queueSizeRule()
{
    // A window manager sends the new size and frame before the state that explains them, so
    // the rule waits until the events that came with them are through.
    if (!m_sizeRuleQueued) {
        m_sizeRuleQueued = true;
        QMetaObject::invokeMethod(this, &Form1::applySizeRule, Qt::QueuedConnection);
    }
}

void Form1::applySizeRule()
{
    m_sizeRuleQueued = false;
    // Minimised, the window has no size of its own to hold; maximised or full screen, the size
    // is the platform's. Coming back raises the rule again.
    if (!sizeRuleHolds()) {
        return;
    }
    // The platform window has a size the widget has not heard of yet: a size, and maybe a
    // state, that the window manager gave. Its events are on their way and bring the rule back.
    if (windowHandle() && windowHandle()->geometry().size() != size()) {
        return;
    }
    holdOuterSize();
    // A size the platform gives back after we corrected it is refused, not asked for again,
    // so a manager that imposes its own size cannot make the two of us loop. Any other size
    // than the ones we asked for starts afresh.
    if (!m_sizesAsked.contains(size()) && !m_sizesCorrected.contains(size())) {
        m_sizesAsked.clear();
        m_sizesCorrected.clear();
    }
    if (m_sizesCorrected.contains(size())) {
        return;
    }
    const QSize wanted(std::max(width(), minimumClientWidth()), clientHeight());
    if (wanted != size()) {
        m_sizesCorrected.append(size());
        m_sizesAsked.append(wanted);
        resize(wanted);
    }
}

int Form1::minimumClientWidth() const
{
    return TwipsToPixels(FormLayout::MinimumOuterWidth) - m_frameMargins.width();
}

int Form1::clientHeight() const
{
    return TwipsToPixels(FormLayout::OuterHeight) - m_frameMargins.height();
}

void Form1::Form_Resize()
{
    if (isMinimized()) {
        return;
    }
    const bool held = sizeRuleHolds();
    if (held && (width() < minimumClientWidth() || height() != clientHeight())) {
        queueSizeRule();
    }
    // Too narrow: the correction comes with the next resize. The platform's own size is laid
    // out as it is.
    if (held && width() < minimumClientWidth()) {
        return;
    }

    const FormLayout layout = FormLayout::forClientWidth(PixelsToTwips(width()));
    const auto setLeft
        = [](QWidget *widget, float left) { widget->move(TwipsToPixels(left), widget->y()); };
    const auto setWidth = [](QWidget *widget, float width) {
        widget->resize(std::max(0, TwipsToPixels(width)), widget->height());
    };
    setLeft(Frame5, layout.optionFramesLeft);
    setWidth(Frame2, layout.panelFrameWidth);
    setWidth(Frame3, layout.boxFrameWidth);
    setWidth(TCPReText, layout.boxWidth);
    setWidth(Frame4, layout.boxFrameWidth);
    setWidth(TCPSeText, layout.boxWidth);
    setWidth(Frame6, layout.panelFrameWidth);
    setLeft(Frame9, layout.optionFramesLeft);
    setWidth(Frame7, layout.boxFrameWidth);
    setWidth(Frame8, layout.boxFrameWidth);
    setWidth(COMReText, layout.boxWidth);
    setWidth(COMSeText, layout.boxWidth);
}

void Form1::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    event->accept();
}

void Form1::Form_Unload()
{
    Winsock1->Close();
    Timer1->setEnabled(false);
    if (MSComm1->PortOpen()) {
        MSComm1->setPortOpen(false);
    }
    // Complete, with the links' last events in them, as far as the disk allows in a while for
    // both. No box may open while the window closes.
    const QDeadlineTimer deadline(Recorder::FinishTimeoutMs);
    networkView->finishRecording(deadline);
    serialView->finishRecording(deadline);
}

void Form1::Timer1_Timer()
{
    Label3->setText(CurrentTimeText());
    LabelTimer->setText(CurrentDateText());
    // Each half decides afresh from its own panel; neither depends on what the other did.
    if (m_networkSession->linkUp() && TCPCheckAuto->isChecked() && m_networkPanel->SendBoxReady()) {
        m_networkPanel->SendNetworkBox();
    }
    if (m_serialSession->linkUp() && COMCheckAuto->isChecked() && m_serialPanel->SendBoxReady()) {
        m_serialPanel->SendSerialBox();
    }
}

void Form1::LabelWeb_Click()
{
    QDesktopServices::openUrl(QUrl(webAddress));
}

void Form1::LabelWeb_MouseMove()
{
    QPalette palette = LabelWeb->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    LabelWeb->setPalette(palette);
    LabelWeb->setCursor(Qt::PointingHandCursor);
}
