#include "components/MSComm.h"
#include "components/KernelTermios.h"

#include "components/PortTable.h"
#include "components/SerialChoices.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int maxMemberValue = 32767;
constexpr qint64 maxTableBytes = 1 << 20;
// A read or write error the device checks cannot confirm; this many in a row close the port
// anyway, so a driver that fails without hanging up cannot keep the loop busy.
constexpr int maxUnconfirmedErrors = 8;

struct Speed
{
    qint32 baud;
    speed_t code;
};

// The rates termios names; any other rate goes through the driver's custom-speed path.
constexpr Speed standardSpeeds[] = {
    { 50, B50 },
    { 75, B75 },
    { 110, B110 },
    { 134, B134 },
    { 150, B150 },
    { 200, B200 },
    { 300, B300 },
    { 600, B600 },
    { 1200, B1200 },
    { 1800, B1800 },
    { 2400, B2400 },
    { 4800, B4800 },
    { 9600, B9600 },
    { 19200, B19200 },
    { 38400, B38400 },
    { 57600, B57600 },
    { 115200, B115200 },
    { 230400, B230400 },
    { 460800, B460800 },
    { 500000, B500000 },
    { 576000, B576000 },
    { 921600, B921600 },
    { 1000000, B1000000 },
    { 1152000, B1152000 },
    { 1500000, B1500000 },
    { 2000000, B2000000 },
    { 2500000, B2500000 },
    { 3000000, B3000000 },
    { 3500000, B3500000 },
    { 4000000, B4000000 },
};

std::optional<speed_t> speedCode(qint32 baud)
{
    for (const Speed &s : standardSpeeds) {
        if (s.baud == baud) {
            return s.code;
        }
    }
    return std::nullopt;
}

std::optional<qint32> baudOf(speed_t code)
{
    for (const Speed &s : standardSpeeds) {
        if (s.code == code) {
            return s.baud;
        }
    }
    return std::nullopt;
}

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

QSerialPort::Parity portParity(SerialSettings::Parity parity)
{
    switch (parity) {
    case SerialSettings::Parity::Even:
        return QSerialPort::EvenParity;
    case SerialSettings::Parity::Odd:
        return QSerialPort::OddParity;
    case SerialSettings::Parity::Mark:
        return QSerialPort::MarkParity;
    case SerialSettings::Parity::Space:
        return QSerialPort::SpaceParity;
    case SerialSettings::Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

// The rate the driver runs at, as it tells it back: it rounds a rate it cannot make.
std::optional<qint64> speedInForce(int fd)
{
    KernelTermios tio = {};
    if (::ioctl(fd, GetKernelTermios, &tio) != 0) {
        return std::nullopt;
    }
    return qint64(tio.c_ospeed);
}

// What a UART's receiver takes: a frame's timing may drift this much over its ten bits.
constexpr qint64 rateTolerancePercent = 2;

int clampToInt(qint64 value)
{
    return static_cast<int>(qMin<qint64>(value, INT_MAX));
}

} // namespace

MSComm::MSComm(QString portTablePath, QObject *parent)
    : SerialPortComponent(parent)
    , m_portTablePath(std::move(portTablePath))
{
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_breakEnd = new QTimer(this);
    m_breakEnd->setSingleShot(true);
    m_breakEnd->setTimerType(Qt::PreciseTimer);
    connect(m_breakEnd, &QTimer::timeout, this, [this] {
        if (m_port.isOpen()) {
            m_port.setBreakEnabled(false);
        }
    });
    applyToPort(m_settings);
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        m_unconfirmedErrors = 0;
        queueReceiveEvent(m_lastEventBytes >= FloodEventBytes ? Pacing::Spaced : Pacing::AtOnce);
    });
    connect(&m_port, &QSerialPort::bytesWritten, this, &MSComm::onBytesWritten);
    connect(&m_port, &QSerialPort::errorOccurred, this, &MSComm::onPortError);
}

MSComm::~MSComm()
{
    // Whoever would hear of them may be gone already.
    m_unsent.end();
    if (m_port.isOpen()) {
        closePort();
    }
}

bool MSComm::setCommPort(int port)
{
    if (port < SerialChoices::FirstPort || port > SerialChoices::LastPort) {
        return false;
    }
    if (m_port.isOpen() && port != m_commPort) {
        return false;
    }
    m_commPort = port;
    return true;
}

QString MSComm::Settings() const
{
    return m_settings.text();
}

bool MSComm::setSettings(const QString &settings)
{
    const std::optional<SerialSettings> wanted = SerialSettings::parse(settings);
    if (!wanted) {
        return false;
    }
    if (!m_port.isOpen()) {
        m_settings = *wanted;
        applyToPort(m_settings);
        return true;
    }
    if (applyToPort(*wanted)) {
        m_settingsFailure = rateRefusal(wanted->baud());
        if (m_settingsFailure.isEmpty() && !deviceCarries(*wanted)) {
            m_settingsFailure = QStringLiteral("the device keeps other line settings");
        }
    } else {
        m_settingsFailure = m_port.errorString();
    }
    if (m_settingsFailure.isEmpty()) {
        m_settings = *wanted;
        Q_EMIT LinkEvent(QStringLiteral("settings ") + m_settings.text());
        return true;
    }
    applyToPort(m_settings);
    return false;
}

bool MSComm::setPortOpen(bool open)
{
    if (!open) {
        if (m_port.isOpen()) {
            closePort();
            Q_EMIT LinkEvent(QStringLiteral("closed"));
        }
        return true;
    }
    if (m_port.isOpen()) {
        return false;
    }
    QString device;
    if (!openPort(&device)) {
        Q_EMIT LinkEvent(
            QStringLiteral("refused COM%1 %2").arg(m_commPort).arg(DevicePath(m_commPort)));
        return false;
    }
    Q_EMIT LinkEvent(
        QStringLiteral("opened COM%1 %2 %3").arg(m_commPort).arg(device, m_settings.text()));
    return true;
}

bool MSComm::openPort(QString *opened)
{
    m_sharedWith.clear();
    // One canonical name per device, so a link and its target share one lock.
    const QString named = DevicePath(m_commPort);
    const QString device = QFileInfo(named).canonicalFilePath();
    if (device.isEmpty()) {
        return refuseOpen(named, device);
    }
    struct stat status = {};
    if (::stat(QFile::encodeName(device).constData(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return refuseOpen(named, device);
    }
    // Qt overwrites a live lock file in minicom's ASCII form, and programs that flock() the
    // device leave no file at all. Both are asked first, so the device is not even opened under
    // another program's lock.
    PortUsers::removeStaleLockFiles(device);
    if (const std::optional<PortUsers::Process> holder = PortUsers::lockFileHolder(device)) {
        return refuseHeld(named, device, *holder);
    }
    if (const std::optional<PortUsers::Process> holder = PortUsers::flockHolder(device)) {
        return refuseHeld(named, device, *holder);
    }

    // A custom rate the driver refuses would fail the whole open; set it once the port is open.
    const SerialSettings opening = speedCode(m_settings.baud())
        ? m_settings
        : SerialSettings(9600, m_settings.parity(), m_settings.dataBits(), m_settings.stopBits());
    applyToPort(opening);
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError qtError = m_port.error();
        const QString qtErrorText = m_port.errorString();
        applyToPort(m_settings);
        return refuseOpen(named, device, qtError, qtErrorText);
    }
    // The lock that programs which flock() the device look for; lost to a program that took
    // its own since the look above.
    if (::flock(m_port.handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        const PortUsers::Process holder
            = PortUsers::flockHolder(device).value_or(PortUsers::Process());
        m_closing = true;
        m_port.close();
        m_closing = false;
        applyToPort(m_settings);
        return refuseHeld(named, device, holder);
    }
    m_sharedWith = PortUsers::openers(device);
    m_lastOpenFailure = {};
    startSession();
    *opened = device;
    if (!applyToPort(m_settings) || !deviceCarries(m_settings)) {
        // The port opens all the same; Settings tells what the device really uses.
        m_settings = settingsInForce();
        applyToPort(m_settings);
    }
    keepLinesAtClose();
    return true;
}

bool MSComm::refuseOpen(const QString &device, const QString &resolved,
    QSerialPort::SerialPortError qtError, const QString &qtErrorText)
{
    m_lastOpenFailure = OpenFailure::diagnose(device, resolved, qtError, qtErrorText);
    return false;
}

bool MSComm::refuseHeld(
    const QString &device, const QString &resolved, const PortUsers::Process &holder)
{
    m_lastOpenFailure = OpenFailure::held(device, resolved, holder);
    return false;
}

QString MSComm::DevicePath(int port) const
{
    // Read afresh each time, so an edit of the table counts at the next open.
    QString table;
    QFile tableFile(m_portTablePath);
    if (tableFile.open(QIODevice::ReadOnly)) {
        table = QString::fromUtf8(tableFile.read(maxTableBytes));
    }
    return PortTable::device(port, table);
}

bool MSComm::setInBufferSize(int bytes)
{
    if (bytes < 1 || bytes > maxMemberValue) {
        return false;
    }
    // Kept as a figure only: capping Qt's read buffer could drop bytes on a fast line.
    m_inBufferSize = bytes;
    return true;
}

bool MSComm::setOutBufferSize(int bytes)
{
    if (bytes < 1 || bytes > maxMemberValue) {
        return false;
    }
    m_outBufferSize = bytes;
    return true;
}

int MSComm::InBufferCount() const
{
    return m_port.isOpen() ? clampToInt(m_port.bytesAvailable()) : 0;
}

bool MSComm::setInBufferCount(int count)
{
    if (count != 0) {
        return false;
    }
    if (m_port.isOpen()) {
        m_port.clear(QSerialPort::Input);
    }
    m_codec.reset();
    return true;
}

int MSComm::OutBufferCount() const
{
    return m_port.isOpen() ? clampToInt(m_port.bytesToWrite()) : 0;
}

bool MSComm::setOutBufferCount(int count)
{
    if (count != 0) {
        return false;
    }
    if (m_port.isOpen()) {
        dropUnsent();
        m_port.clear(QSerialPort::Output);
    }
    return true;
}

bool MSComm::setInputMode(int mode)
{
    if (mode != InputModeText && mode != InputModeBinary) {
        return false;
    }
    m_inputMode = mode;
    return true;
}

bool MSComm::setInputLen(int length)
{
    if (length < 0 || length > maxMemberValue) {
        return false;
    }
    m_inputLen = length;
    return true;
}

bool MSComm::setRThreshold(int bytes)
{
    if (bytes < 0 || bytes > maxMemberValue) {
        return false;
    }
    m_rThreshold = bytes;
    queueReceiveEvent();
    return true;
}

bool MSComm::setSThreshold(int bytes)
{
    if (bytes < 0 || bytes > maxMemberValue) {
        return false;
    }
    m_sThreshold = bytes;
    return true;
}

QVariant MSComm::Input()
{
    if (!m_port.isOpen()) {
        return {};
    }
    const qint64 waiting = m_port.bytesAvailable();
    const qint64 wanted = m_inputLen > 0 ? qMin<qint64>(waiting, m_inputLen) : waiting;
    const QByteArray bytes = wanted > 0 ? m_port.read(wanted) : QByteArray();

    QVariant result;
    if (m_inputMode == InputModeBinary) {
        // Bytes the text decoder held back come first, so a switch of mode loses none.
        QByteArray raw = m_codec.takePending();
        raw.append(bytes);
        result = QVariant(raw);
    } else {
        result = QVariant(m_codec.decode(bytes));
    }
    queueReceiveEvent();
    return result;
}

bool MSComm::Output(const QString &text)
{
    return Output(NarrowCodec::encode(text));
}

bool MSComm::Output(const QByteArray &bytes)
{
    if (!m_port.isOpen()) {
        return false;
    }
    if (bytes.isEmpty()) {
        return true;
    }
    if (m_port.bytesToWrite() > m_outBufferSize) {
        return false;
    }
    if (m_port.write(bytes) != bytes.size()) {
        return false;
    }
    m_sendArmed = true;
    // Raised as Sent once the system takes it, so a close before that does not claim it.
    m_unsent.add(bytes);
    return true;
}

bool MSComm::applyToPort(const SerialSettings &settings)
{
    using Parity = SerialSettings::Parity;
    if (m_port.isOpen() && settings.parity() != Parity::Mark
        && settings.parity() != Parity::Space) {
        // Qt's even and odd parity keep CMSPAR, which would make them space and mark parity.
        termios tio = {};
        if (::tcgetattr(m_port.handle(), &tio) == 0 && (tio.c_cflag & CMSPAR) != 0) {
            tio.c_cflag &= ~CMSPAR;
            ::tcsetattr(m_port.handle(), TCSANOW, &tio);
        }
    }
    // The two-stop-bit flag gives 1.5 stop bits at 5 data bits.
    const QSerialPort::StopBits stop = settings.stopBits() == SerialSettings::StopBits::One
        ? QSerialPort::OneStop
        : QSerialPort::TwoStop;
    bool ok = m_port.setBaudRate(settings.baud());
    ok = m_port.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits())) && ok;
    ok = m_port.setParity(portParity(settings.parity())) && ok;
    ok = m_port.setStopBits(stop) && ok;
    return ok;
}

bool MSComm::deviceCarries(const SerialSettings &settings) const
{
    // tcsetattr succeeds even when a driver keeps some bits (a pty forces CS8 and no parity),
    // so only the termios read back tells what is in force.
    termios tio = {};
    if (::tcgetattr(m_port.handle(), &tio) != 0) {
        return false;
    }
    const tcflag_t c = tio.c_cflag;
    if ((c & CSIZE) != sizeFlag(settings.dataBits())) {
        return false;
    }
    const bool enabled = (c & PARENB) != 0;
    const bool odd = (c & PARODD) != 0;
    const bool sticky = (c & CMSPAR) != 0;
    bool parityOk = false;
    switch (settings.parity()) {
    case SerialSettings::Parity::None:
        parityOk = !enabled;
        break;
    case SerialSettings::Parity::Even:
        parityOk = enabled && !odd && !sticky;
        break;
    case SerialSettings::Parity::Odd:
        parityOk = enabled && odd && !sticky;
        break;
    case SerialSettings::Parity::Mark:
        parityOk = enabled && odd && sticky;
        break;
    case SerialSettings::Parity::Space:
        parityOk = enabled && !odd && sticky;
        break;
    }
    if (!parityOk) {
        return false;
    }
    if (((c & CSTOPB) != 0) != (settings.stopBits() != SerialSettings::StopBits::One)) {
        return false;
    }
    const std::optional<speed_t> code = speedCode(settings.baud());
    return !code || ::cfgetospeed(&tio) == *code;
}

QString MSComm::rateRefusal(qint32 baud) const
{
    const std::optional<qint64> speed = speedInForce(m_port.handle());
    if (!speed) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (qAbs(*speed - baud) * 100 > qint64(baud) * rateTolerancePercent) {
        return QStringLiteral("the device runs at %1 baud instead").arg(*speed);
    }
    return {};
}

SerialSettings MSComm::settingsInForce() const
{
    using Parity = SerialSettings::Parity;
    using StopBits = SerialSettings::StopBits;
    termios tio = {};
    if (::tcgetattr(m_port.handle(), &tio) != 0) {
        return m_settings;
    }
    const tcflag_t c = tio.c_cflag;
    int dataBits = 8;
    switch (c & CSIZE) {
    case CS5:
        dataBits = 5;
        break;
    case CS6:
        dataBits = 6;
        break;
    case CS7:
        dataBits = 7;
        break;
    default:
        break;
    }
    Parity parity = Parity::None;
    if ((c & PARENB) == 0) {
        parity = Parity::None;
    } else if ((c & CMSPAR) != 0) {
        parity = (c & PARODD) != 0 ? Parity::Mark : Parity::Space;
    } else {
        parity = (c & PARODD) != 0 ? Parity::Odd : Parity::Even;
    }
    StopBits stopBits = StopBits::One;
    if ((c & CSTOPB) != 0) {
        stopBits = dataBits == 5 ? StopBits::OneAndHalf : StopBits::Two;
    }
    // A custom rate shows no termios code, only the number termios2 carries.
    const std::optional<qint64> speed = speedInForce(m_port.handle());
    const qint32 baud = baudOf(::cfgetospeed(&tio))
                            .value_or(speed && *speed > 0 && *speed <= INT_MAX ? qint32(*speed)
                                                                               : m_settings.baud());
    return SerialSettings(baud, parity, dataBits, stopBits);
}

bool MSComm::deviceGone() const
{
    const int fd = m_port.handle();
    pollfd poller = { fd, POLLIN, 0 };
    if (::poll(&poller, 1, 0) > 0 && (poller.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return true;
    }
    termios tio = {};
    return ::tcgetattr(fd, &tio) != 0;
}

void MSComm::startSession()
{
    ++m_session;
    m_receiveQueued = false;
    m_sinceReceiveEvent.invalidate();
    m_sendQueued = false;
    m_sendArmed = false;
    m_errorQueued = false;
    m_unconfirmedErrors = 0;
    m_codec.reset();
}

void MSComm::closePort()
{
    if (m_breakEnd->isActive()) {
        m_breakEnd->stop();
        m_port.setBreakEnabled(false);
    }
    // Qt drops its write buffer at a close.
    dropUnsent();
    // Qt puts back the termios it found at the open, HUPCL with it, and the last close would
    // drop DTR and RTS: the copy closes last, without it.
    const int lastHolder = ::fcntl(m_port.handle(), F_DUPFD_CLOEXEC, 0);
    m_closing = true;
    m_port.close();
    m_closing = false;
    if (lastHolder >= 0) {
        termios tio = {};
        if (::tcgetattr(lastHolder, &tio) == 0 && (tio.c_cflag & HUPCL) != 0) {
            tio.c_cflag &= ~HUPCL;
            ::tcsetattr(lastHolder, TCSANOW, &tio);
        }
        ::close(lastHolder);
    }
    startSession();
}

void MSComm::emitEvent(int event, const QByteArray &input)
{
    m_commEvent = event;
    Q_EMIT OnComm(event, input);
}

void MSComm::handOverInput()
{
    const qint64 waiting = m_port.bytesAvailable();
    const qint64 wanted = m_inputLen > 0 ? qMin<qint64>(waiting, m_inputLen) : waiting;
    QByteArray input = m_codec.takePending();
    input.append(m_port.read(wanted));
    const quint64 session = m_session;
    m_sinceReceiveEvent.start();
    m_lastEventBytes = input.size();
    emitEvent(CommEventReceive, input);
    if (session == m_session) {
        queueReceiveEvent(Pacing::Spaced);
    }
}

void MSComm::queueReceiveEvent(Pacing pacing)
{
    if (m_receiveQueued || m_rThreshold == 0 || !m_port.isOpen()
        || m_port.bytesAvailable() < m_rThreshold) {
        return;
    }
    m_receiveQueued = true;
    auto raise = [this, session = m_session] {
        if (session != m_session) {
            return;
        }
        m_receiveQueued = false;
        if (m_rThreshold > 0 && m_port.bytesAvailable() >= m_rThreshold) {
            handOverInput();
        }
    };
    const qint64 wait = pacing == Pacing::Spaced && m_sinceReceiveEvent.isValid()
        ? ReceiveEventSpacingMs - m_sinceReceiveEvent.elapsed()
        : 0;
    if (wait > 0) {
        QTimer::singleShot(std::chrono::milliseconds(wait), Qt::PreciseTimer, this, raise);
    } else {
        QMetaObject::invokeMethod(this, raise, Qt::QueuedConnection);
    }
}

void MSComm::tellTaken()
{
    // Counted from what the port still holds, so a write Qt did not report on its own (inside
    // a handler of its signal) is not missed.
    const QList<QByteArray> gone = m_unsent.take(m_unsent.waiting() - m_port.bytesToWrite());
    for (const QByteArray &send : gone) {
        Q_EMIT Sent(send);
    }
}

void MSComm::dropUnsent()
{
    tellTaken();
    const PendingSends::Ending ending = m_unsent.end();
    if (!ending.went.isEmpty()) {
        Q_EMIT Sent(ending.went);
    }
    if (ending.dropped > 0) {
        Q_EMIT LinkEvent(QStringLiteral("dropped %1 unsent").arg(ending.dropped));
        Q_EMIT Unsent(ending.dropped);
    }
}

void MSComm::onBytesWritten()
{
    tellTaken();
    if (!m_sendArmed || m_sendQueued || m_sThreshold == 0
        || m_port.bytesToWrite() >= m_sThreshold) {
        return;
    }
    m_sendArmed = false;
    m_sendQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, session = m_session] {
            if (session != m_session) {
                return;
            }
            m_sendQueued = false;
            emitEvent(CommEventSend);
        },
        Qt::QueuedConnection);
}

void MSComm::onPortError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError
        && error != QSerialPort::ResourceError) {
        return;
    }
    if (m_closing || !m_port.isOpen() || m_errorQueued) {
        return;
    }
    // Handled from the event loop: Qt reports from inside its notifiers and member calls.
    m_errorQueued = true;
    QMetaObject::invokeMethod(
        this, [this, session = m_session] { handlePortError(session); }, Qt::QueuedConnection);
}

void MSComm::handlePortError(quint64 session)
{
    if (session != m_session) {
        return;
    }
    m_errorQueued = false;
    if (!deviceGone() && ++m_unconfirmedErrors < maxUnconfirmedErrors) {
        return;
    }
    // Hand over what already arrived before the port goes.
    qint64 waiting = m_port.bytesAvailable();
    while (m_rThreshold > 0 && waiting > 0) {
        handOverInput();
        if (session != m_session) {
            return; // the handler closed the port itself
        }
        const qint64 left = m_port.bytesAvailable();
        if (left >= waiting) {
            break;
        }
        waiting = left;
    }
    closePort();
    Q_EMIT LinkEvent(QStringLiteral("port lost"));
    emitEvent(CommEventPortLost);
}

bool MSComm::setDtr(bool on)
{
    if (!m_port.isOpen()) {
        return false;
    }
    return m_port.setDataTerminalReady(on) || lineRefused();
}

bool MSComm::setRts(bool on)
{
    if (!m_port.isOpen()) {
        return false;
    }
    return m_port.setRequestToSend(on) || lineRefused();
}

int MSComm::Lines()
{
    if (!m_port.isOpen()) {
        return -1;
    }
    if (m_port.error() != QSerialPort::NoError) {
        m_port.clearError();
    }
    // No signal at all is also what a failure gives; only the error tells them apart.
    const QSerialPort::PinoutSignals pins = m_port.pinoutSignals();
    if (m_port.error() != QSerialPort::NoError) {
        lineRefused();
        return -1;
    }
    constexpr std::pair<QSerialPort::PinoutSignal, int> named[] = {
        { QSerialPort::DataTerminalReadySignal, LineDtr },
        { QSerialPort::RequestToSendSignal, LineRts },
        { QSerialPort::ClearToSendSignal, LineCts },
        { QSerialPort::DataSetReadySignal, LineDsr },
        { QSerialPort::DataCarrierDetectSignal, LineDcd },
        { QSerialPort::RingIndicatorSignal, LineRi },
    };
    int lines = 0;
    for (const auto &[pin, line] : named) {
        if (pins.testFlag(pin)) {
            lines |= line;
        }
    }
    return lines;
}

bool MSComm::sendBreak(int ms)
{
    if (!m_port.isOpen() || ms < 1 || m_breakEnd->isActive()) {
        return false;
    }
    // Qt's sendBreak blocks in tcsendbreak for the whole break; this one ends on a timer.
    if (!m_port.setBreakEnabled(true)) {
        return lineRefused();
    }
    m_breakEnd->start(ms);
    return true;
}

bool MSComm::setFlowControl(int flow)
{
    QSerialPort::FlowControl qtFlow = QSerialPort::NoFlowControl;
    switch (flow) {
    case FlowNone:
        break;
    case FlowRtsCts:
        qtFlow = QSerialPort::HardwareControl;
        break;
    case FlowXonXoff:
        qtFlow = QSerialPort::SoftwareControl;
        break;
    default:
        return false;
    }
    // Kept by Qt for the next open when closed; applied to the termios when open.
    if (!m_port.setFlowControl(qtFlow)) {
        return lineRefused();
    }
    m_flowControl = flow;
    return true;
}

bool MSComm::lineRefused()
{
    m_lineFailure = m_port.errorString();
    m_port.clearError();
    return false;
}

void MSComm::keepLinesAtClose()
{
    // Without HUPCL the last close leaves DTR and RTS as they are, even when the program is
    // killed; the next open raises them all the same, which a line still high does not feel.
    termios tio = {};
    if (::tcgetattr(m_port.handle(), &tio) == 0 && (tio.c_cflag & HUPCL) != 0) {
        tio.c_cflag &= ~HUPCL;
        ::tcsetattr(m_port.handle(), TCSANOW, &tio);
    }
}
