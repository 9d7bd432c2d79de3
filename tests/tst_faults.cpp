// Faults and floods through the real window: a line that hangs up, a device name that goes, a
// peer that resets or stalls, huge and exotic send boxes, datagrams from strangers. Whatever
// happens, the panels must keep working, keep memory bounded, and count, show and send exactly
// the bytes that really moved.

#include "app/Form1.h"
#include "components/SerialPortComponent.h"
#include "components/SocketComponent.h"
#include "components/Winsock.h"
#include "payload/NarrowCodec.h"
#include "tests/support/FreePorts.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/PlainSockets.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ReceivedBox.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/ServeEvents.h"
#include "tests/support/UserActions.h"
#include "tests/support/WatchedPort.h"
#include "tests/support/WatchedSocket.h"
#include "widgets/EventLabel.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TESSALINE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSALINE_ASAN 1
#endif
#endif

namespace {

const QString loopbackText = QStringLiteral("127.0.0.1");
const QString notConnected = QStringLiteral("未连接");
const QString openFailure = QStringLiteral("无此端口，或此端口被占用！");
constexpr int floodTimeoutMs = 30000;

// Counts socket-notifier activations anywhere in the program: a descriptor that keeps
// reporting after its port is gone would spin the event loop.
class NotifierCounter : public QObject
{
public:
    NotifierCounter() { qApp->installEventFilter(this); }
    ~NotifierCounter() override { qApp->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::SockAct) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// Random text from scripts inside and outside GBK, supplementary planes included; no line breaks
// or controls, which a box would turn into CR LF.
QString randomUnicode(qsizetype characters, quint32 seed)
{
    struct Range
    {
        char32_t first;
        char32_t last;
    };
    static constexpr Range ranges[] = {
        { 0x20, 0x7E }, // ASCII
        { 0xA1, 0xFF }, // Latin-1, partly outside GBK
        { 0x4E00, 0x9FA5 }, // CJK in GBK
        { 0x0E01, 0x0E3A }, // Thai
        { 0xAC00, 0xD7A3 }, // Hangul syllables
        { 0x1F300, 0x1F5FF }, // pictographs, outside the BMP
        { 0x20000, 0x2A6D6 }, // CJK extension B
    };
    QRandomGenerator random(seed);
    QString text;
    for (qsizetype i = 0; i < characters; ++i) {
        const Range &range = ranges[random.bounded(int(std::size(ranges)))];
        const auto c
            = char32_t(range.first + random.bounded(quint32(range.last - range.first + 1)));
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

// The bytes written as a user might: upper and lower case, an occasional 0x, blanks of several
// kinds, line breaks.
QString hexBoxFor(QByteArrayView bytes, quint32 seed)
{
    QRandomGenerator random(seed);
    QString text;
    text.reserve(bytes.size() * 3 + bytes.size() / 8);
    static const QString separators[] = { QStringLiteral(" "), QStringLiteral("  "),
        QStringLiteral("\t"), QStringLiteral("\u3000") };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (random.bounded(16) == 0) {
            text += QStringLiteral("0x");
        }
        QString pair = QString::number(quint8(bytes[i]), 16).rightJustified(2, u'0');
        text += random.bounded(2) == 0 ? pair.toUpper() : pair;
        if (i % 32 == 31 || random.bounded(256) == 0) {
            text += QStringLiteral(" \r\n");
        } else {
            text += separators[random.bounded(int(std::size(separators)))];
        }
    }
    return text;
}

// Whether every byte is the box's bytes again and again, from the first.
bool isRepeatOf(QByteArrayView stream, QByteArrayView unit)
{
    for (qsizetype i = 0; i < stream.size(); ++i) {
        if (stream[i] != unit[i % unit.size()]) {
            return false;
        }
    }
    return true;
}

// A TCP listener on loopback whose connections are taken by accept(2) and never read, with a
// small receive buffer, so the window's data backs up in its own queue.
class StalledListener
{
public:
    StalledListener()
    {
        m_listener = listenOnLoopback(
            &m_port, { .backlog = 1, .typeFlags = SOCK_NONBLOCK, .receiveBuffer = 4096 });
    }
    ~StalledListener()
    {
        if (m_peer >= 0) {
            ::close(m_peer);
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    quint16 port() const { return m_port; }
    bool accept()
    {
        m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
        return m_peer >= 0;
    }
    // Everything waiting now; false on an error other than an empty queue.
    bool readWaiting(QByteArray &into)
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(m_peer, chunk, sizeof chunk, 0);
            if (n > 0) {
                into.append(chunk, n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        }
    }

private:
    int m_listener = -1;
    int m_peer = -1;
    quint16 m_port = 0;
};

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

public:
    enum Link { Tcp, Pty };
    Q_ENUM(Link)
    enum NetMode { Client, Server };
    Q_ENUM(NetMode)

private Q_SLOTS:
    void init();
    void cleanup();

    void hangUp_data();
    void hangUp();
    void deviceLinkGoesWhileOpen_data();
    void deviceLinkGoesWhileOpen();
    void peerResetsMidFlood_data();
    void peerResetsMidFlood();
    void stalledPeerKeepsMemoryBounded();
    void sendBoxArrivesExactly_data();
    void sendBoxArrivesExactly();
    void udpFloodHearsOnlyThePeer();
    void floodArrivesWhole_data();
    void floodArrivesWhole();

private:
    Form1 &form() const { return m_window->form(); }
    PtyPair &pty() const { return m_window->pty(); }
    WatchedPort &port() const { return m_window->port(); }
    bool openPort();
    void verifyPortClosed();
    QTcpSocket *linkNetworkPanel(NetMode mode);
    QTcpSocket *windowTcpSocket() const;

    std::unique_ptr<SerialWindow> m_window;
    WatchedSocket *m_socket = nullptr;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QTcpSocket> m_client;
};

void tst_Faults::init()
{
    m_socket = new WatchedSocket(new Winsock, nullptr);
    m_window = std::make_unique<SerialWindow>(m_socket);
    QVERIFY(m_window->isValid());
    m_server = std::make_unique<QTcpServer>();
}

void tst_Faults::cleanup()
{
    m_client.reset();
    m_window.reset();
    m_server.reset();
    m_socket = nullptr;
}

bool tst_Faults::openPort()
{
    click(form().COMOpen);
    return form().MSComm1->PortOpen() && form().COMOpen->text() == QStringLiteral("关闭");
}

void tst_Faults::verifyPortClosed()
{
    QVERIFY(!form().COMPortOn);
    QVERIFY(!form().MSComm1->PortOpen());
    QCOMPARE(form().COMOpen->text(), QStringLiteral("打开"));
    QVERIFY(form().COMOpen->isEnabled());
    QVERIFY(form().COMTextTimer->isEnabled());
    QVERIFY(!form().COMSend->isEnabled());
    QVERIFY(form().ComPort->isEnabled());
}

// The network panel linked to a peer of the test over loopback TCP; returns the peer's socket.
QTcpSocket *tst_Faults::linkNetworkPanel(NetMode mode)
{
    if (mode == Client) {
        if (!m_server->listen(QHostAddress::LocalHost)) {
            return nullptr;
        }
        if (!connectPanel(form(), m_server->serverPort())
            || !QTest::qWaitFor([this] { return m_server->hasPendingConnections(); })) {
            return nullptr;
        }
        return m_server->nextPendingConnection();
    }
    const quint16 listenPort = freeTcpPort();
    if (!listenPanel(form(), listenPort)) {
        return nullptr;
    }
    m_client = std::make_unique<QTcpSocket>();
    m_client->connectToHost(QHostAddress::LocalHost, listenPort);
    if (!QTest::qWaitFor([this] { return form().TCPStatus->text() == QStringLiteral("已侦听"); })
        || !m_client->waitForConnected(5000)) {
        return nullptr;
    }
    return m_client.get();
}

QTcpSocket *tst_Faults::windowTcpSocket() const
{
    return form().Winsock1->findChild<QTcpSocket *>();
}

void tst_Faults::hangUp_data()
{
    QTest::addColumn<bool>("flood");
    QTest::addColumn<bool>("autoSend");
    QTest::newRow("during a flood") << true << false;
    QTest::newRow("during automatic sending") << false << true;
    QTest::newRow("during both") << true << true;
}

void tst_Faults::hangUp()
{
    QFETCH(bool, flood);
    QFETCH(bool, autoSend);

    QVERIFY(openPort());
    click(form().COMCheckReHex);
    QByteArray box;
    for (int line = 0; line < 16; ++line) {
        box += "ping " + QByteArray::number(line).rightJustified(2, '0') + " 0123456789abcdef\r\n";
    }
    form().COMSeText->setText(QString::fromLatin1(box));
    if (autoSend) {
        form().COMTextTimer->setText(QStringLiteral("1"));
        click(form().COMCheckAuto);
        QVERIFY(!form().COMOpen->isEnabled());
    }
    ModalAnswerer answerer;
    QSignalSpy events(form().MSComm1, &SerialPortComponent::OnComm);
    QVERIFY(events.isValid());

    const QByteArray stream = randomBytes(flood ? 512 * 1024 : 0, 12);
    QByteArray fromWindow;
    constexpr qsizetype chunk = 4096;
    constexpr qsizetype enoughSent = 64 * 1024;
    const QDeadlineTimer deadline(floodTimeoutMs);
    for (qsizetype at = 0; at < stream.size() || (autoSend && fromWindow.size() < enoughSent);
         at += chunk) {
        QVERIFY(!deadline.hasExpired());
        if (at < stream.size()) {
            QVERIFY(pty().write(QByteArrayView(stream).sliced(at, chunk)));
        }
        fromWindow += pty().read(chunk, 5);
    }
    // The far end goes with data still on the line both ways.
    if (flood) {
        QVERIFY(pty().write(QByteArrayView(stream).first(chunk)));
    }
    pty().closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!form().COMPortOn, 5000);
    verifyPortClosed();
    QCOMPARE(form().COMCheckAuto->isChecked(), autoSend);
    QCOMPARE(form().MSComm1->CommEvent(), int(SerialPortComponent::CommEventPortLost));

    // Counted exactly what the port handed over and took; nothing was invented or garbled.
    const QByteArray arrived = port().arrivals.join();
    QCOMPARE(form().COMRxCount(), qint32(arrived.size()));
    QVERIFY(stream.repeated(2).startsWith(arrived));
    // The hang-up drops only what was still on the line.
    if (flood) {
        QVERIFY(arrived.size() >= stream.size() / 2);
    }
    QCOMPARE(form().COMReText->Text(), hexBoxAfter(arrived));
    // What the hang-up left in the port's buffer never went, and is not counted.
    QCOMPARE(qint64(form().COMTxCount()), port().acceptedBytes - port().unsentBytes);
    QVERIFY(fromWindow.size() <= form().COMTxCount());
    QVERIFY(isRepeatOf(fromWindow, box));
    if (autoSend) {
        QVERIFY(fromWindow.size() >= enoughSent);
    }

    // Quiet once closed: told once, no message, nothing keeps firing or sending.
    const qsizetype told = events.size();
    const qint32 tx = form().COMTxCount();
    NotifierCounter notifiers;
    serveEvents(300);
    QCOMPARE(events.size(), told);
    QCOMPARE(notifiers.count, 0);
    QCOMPARE(form().COMTxCount(), tx);
    QVERIFY(answerer.shown.isEmpty());

    // A device back at the port opens at the next click.
    if (autoSend) {
        click(form().COMCheckAuto);
    }
    QVERIFY(m_window->replacePty());
    QVERIFY(openPort());
    QVERIFY(answerer.shown.isEmpty());
}

void tst_Faults::deviceLinkGoesWhileOpen_data()
{
    QTest::addColumn<bool>("repointed");
    QTest::newRow("link removed") << false;
    QTest::newRow("link pointed at another device") << true;
}

// A device name such as a by-id link can go while its device stays (a node of a pseudo-terminal
// cannot be made anew elsewhere: the driver refuses to open it). The port opened stays in use
// with the device it reached until the user closes it; the name counts again at the next open.
void tst_Faults::deviceLinkGoesWhileOpen()
{
    QFETCH(bool, repointed);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString link = scratch.filePath(QStringLiteral("usb-Tessaline_Test-if00-port0"));
    QVERIFY(QFile::link(pty().slavePath(), link));
    QVERIFY(m_window->pointPort(1, link));
    QVERIFY(openPort());

    PtyPair other;
    QVERIFY(other.isValid());
    QVERIFY(QFile::remove(link));
    if (repointed) {
        QVERIFY(QFile::link(other.slavePath(), link));
    }
    ModalAnswerer answerer;

    // Still the device it opened, both ways.
    QVERIFY(pty().write("abc"));
    QTRY_COMPARE(form().COMRxCount(), 3);
    QCOMPARE(form().COMReText->Text(), QStringLiteral("abc"));
    form().COMSeText->setText(QStringLiteral("ping"));
    click(form().COMSend);
    QCOMPARE(pty().read(4), QByteArray("ping"));
    QCOMPARE(other.read(1, 50), QByteArray());
    QCOMPARE(form().COMTxCount(), 4);
    QVERIFY(form().MSComm1->PortOpen());

    click(form().COMOpen);
    verifyPortClosed();
    QVERIFY(answerer.shown.isEmpty());

    click(form().COMOpen);
    if (!repointed) {
        QCOMPARE(answerer.texts(), QStringList { openFailure });
        verifyPortClosed();
        return;
    }
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(form().MSComm1->PortOpen());
    click(form().COMSend);
    QCOMPARE(other.read(4), QByteArray("ping"));
    QCOMPARE(pty().read(1, 50), QByteArray());
}

void tst_Faults::peerResetsMidFlood_data()
{
    QTest::addColumn<NetMode>("mode");
    QTest::newRow("client") << Client;
    QTest::newRow("server") << Server;
}

void tst_Faults::peerResetsMidFlood()
{
    QFETCH(NetMode, mode);

    QTcpSocket *peer = linkNetworkPanel(mode);
    QVERIFY(peer);
    click(form().TCPCheckReHex);
    const QByteArray flood = randomBytes(1024 * 1024, 7);
    constexpr qsizetype chunk = 16 * 1024;
    qsizetype written = 0;
    for (; written < flood.size() / 2; written += chunk) {
        QCOMPARE(peer->write(flood.sliced(written, chunk)), chunk);
        peer->flush();
        QCoreApplication::processEvents();
    }
    // What the kernel took; the rest dies with the reset.
    const qsizetype sent = written - peer->bytesToWrite();
    const linger abortive { 1, 0 };
    QCOMPARE(::setsockopt(
                 int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive),
        0);
    peer->abort();

    QTRY_COMPARE_WITH_TIMEOUT(form().TCPStatus->text(), notConnected, 5000);
    QVERIFY(!form().TCPSend->isEnabled());
    QCOMPARE(form().Winsock1->state(), SocketComponent::State::Closed);
    const QByteArray arrived = m_socket->arrivals.join();
    QVERIFY(!arrived.isEmpty());
    QVERIFY(arrived.size() <= sent);
    QCOMPARE(arrived, flood.first(arrived.size()));
    QCOMPARE(form().TCPRxCount(), qint32(arrived.size()));
    QCOMPARE(form().TCPReText->Text(), hexBoxAfter(arrived));
    QCOMPARE(form().TCPTxCount(), 0);
}

// Automatic sending at 1 ms into a peer that takes the connection and never reads: the window's
// queue stops at its bound, memory stays put, and only what the socket took is counted.
void tst_Faults::stalledPeerKeepsMemoryBounded()
{
    StalledListener listener;
    QVERIFY(listener.port() != 0);
    QByteArray unit;
    for (int line = 0; unit.size() < 16 * 1024; ++line) {
        unit += QByteArray::number(line).rightJustified(6, '0') + " stalled peer test line\r\n";
    }
    form().TCPSeText->setText(QString::fromLatin1(unit));
    form().TCPIP->setText(loopbackText);
    form().TCPPort->setText(QString::number(listener.port()));
    click(form().TCPConnect);
    QTRY_COMPARE(form().TCPStatus->text(), QStringLiteral("已连接"));
    QVERIFY(listener.accept());
    QTcpSocket *socket = windowTcpSocket();
    QVERIFY(socket);

    form().TCPTextTimer->setText(QStringLiteral("1"));
    const qint64 residentBefore = residentBytes();
    QVERIFY(residentBefore > 0);
    click(form().TCPCheckAuto);
    qint64 residentPeak = residentBefore;
    qint64 queuePeak = 0;
    const QDeadlineTimer run(30000);
    while (!run.hasExpired()) {
        serveEvents(50);
        residentPeak = qMax(residentPeak, residentBytes());
        queuePeak = qMax(queuePeak, socket->bytesToWrite());
    }
    click(form().TCPCheckAuto);
    QCOMPARE(form().TCPStatus->text(), QStringLiteral("已连接"));

    // The queue reached its bound and held it: the sends past it were refused.
    QVERIFY2(queuePeak >= Winsock::MaxWaitingToSend, qPrintable(QString::number(queuePeak)));
    QVERIFY2(queuePeak <= Winsock::MaxWaitingToSend + unit.size(),
        qPrintable(QString::number(queuePeak)));
#ifndef TESSALINE_ASAN
    // Unbounded, 30 s of 16 KiB sends would take hundreds of megabytes. (The address sanitizer
    // keeps freed memory in quarantine, so the figure means nothing there.)
    constexpr qint64 allowedGrowth = 32 * 1024 * 1024;
    QVERIFY2(residentPeak - residentBefore < allowedGrowth,
        qPrintable(QStringLiteral("%1 -> %2").arg(residentBefore).arg(residentPeak)));
#endif

    // The peer reads at last and gets exactly what was accepted, whole sends only; each is
    // counted once the system has taken it.
    const qint64 accepted = m_socket->acceptedBytes;
    QByteArray received;
    const QDeadlineTimer drain(floodTimeoutMs);
    while (received.size() < accepted && !drain.hasExpired()) {
        QVERIFY(listener.readWaiting(received));
        serveEvents(5);
    }
    serveEvents(50);
    QVERIFY(listener.readWaiting(received));
    QCOMPARE(received.size(), qsizetype(accepted));
    QCOMPARE(qint64(form().TCPTxCount()), accepted);
    QCOMPARE(received.size() % unit.size(), 0);
    QVERIFY(isRepeatOf(received, unit));
}

void tst_Faults::sendBoxArrivesExactly_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("wire");
    // Sends made by two clicks in a row: a queue past its bound refuses the second.
    QTest::addColumn<int>("copies");

    const QString unicode = randomUnicode(4000, 3);
    QStringEncoder gb18030("GB18030");
    const QByteArray unicodeWire = gb18030.encode(unicode);
    QVERIFY(!gb18030.hasError());
    // Characters beyond the BMP and outside GBK, which take four bytes.
    QVERIFY(
        std::any_of(unicode.cbegin(), unicode.cend(), [](QChar c) { return c.isHighSurrogate(); }));
    QVERIFY(unicode.contains(QRegularExpression(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"))));

    const QByteArray smallBytes = randomBytes(3000, 4);
    const QString smallHex = hexBoxFor(smallBytes, 5);

    constexpr qsizetype tenMegabytes = 10 * 1000 * 1000;
    QString bigText;
    bigText.reserve(tenMegabytes + 100);
    for (int line = 0; bigText.size() < tenMegabytes; ++line) {
        bigText += QStringLiteral("%1 第%1行 line of the ten megabyte box\r\n").arg(line);
    }
    const QByteArray bigTextWire = NarrowCodec::encode(bigText);

    QByteArray bigBytes = randomBytes(tenMegabytes / 3, 6);
    QString bigHex = hexBoxFor(bigBytes, 8);

    for (const Link link : { Tcp, Pty }) {
        const char *name = link == Tcp ? "tcp" : "pty";
        // The panel opens the port with a 1024-byte send queue.
        const qsizetype bound = link == Tcp ? Winsock::MaxWaitingToSend : 1024;
        const auto copies = [bound](const QByteArray &wire) { return wire.size() > bound ? 1 : 2; };
        QTest::addRow("%s, random unicode, outside GBK too", name)
            << link << false << unicode << unicodeWire << copies(unicodeWire);
        QTest::addRow("%s, random bytes in hex", name)
            << link << true << smallHex << smallBytes << copies(smallBytes);
        QTest::addRow("%s, short hex", name)
            << link << true << QStringLiteral("0x41 42\r\n43") << QByteArray("ABC") << 2;
        QTest::addRow("%s, 10 MB of text", name)
            << link << false << bigText << bigTextWire << copies(bigTextWire);
        QTest::addRow("%s, 10 MB of hex", name)
            << link << true << bigHex << bigBytes << copies(bigBytes);
    }
}

void tst_Faults::sendBoxArrivesExactly()
{
    QFETCH(Link, link);
    QFETCH(bool, hex);
    QFETCH(QString, box);
    QFETCH(QByteArray, wire);
    QFETCH(int, copies);

    QTcpSocket *peer = nullptr;
    TextArea *sendBox = nullptr;
    QAbstractButton *send = nullptr;
    if (link == Tcp) {
        peer = linkNetworkPanel(Client);
        QVERIFY(peer);
        sendBox = form().TCPSeText;
        send = form().TCPSend;
        if (hex) {
            click(form().TCPCheckSeHex);
        }
    } else {
        QVERIFY(openPort());
        sendBox = form().COMSeText;
        send = form().COMSend;
        if (hex) {
            click(form().COMCheckSeHex);
        }
    }
    sendBox->setText(box);
    QCOMPARE(sendBox->Text(), box);
    click(send);
    click(send);

    const QByteArray expected = wire.repeated(copies);
    QByteArray received;
    if (link == Tcp) {
        // The window writes from its event loop, so the test serves it while it waits.
        const QDeadlineTimer deadline(floodTimeoutMs);
        while (received.size() < expected.size() && !deadline.hasExpired()) {
            serveEvents(2);
            received += peer->readAll();
        }
    } else {
        received = pty().read(expected.size(), floodTimeoutMs);
    }
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    // Counted once the system took it, all of it.
    QTRY_COMPARE(
        link == Tcp ? form().TCPTxCount() : form().COMTxCount(), qint32(wire.size() * copies));
    // Nothing more follows.
    if (link == Tcp) {
        serveEvents(50);
        QCOMPARE(peer->bytesAvailable(), 0);
    } else {
        QCOMPARE(pty().read(1, 50), QByteArray());
    }
}

// Datagrams from the named peer and from a stranger on another loopback address: every one of
// the peer's is shown and counted, none of the stranger's. Bursts stay well inside the kernel's
// receive buffer, so the kernel drops none.
void tst_Faults::udpFloodHearsOnlyThePeer()
{
    const quint16 port = freeUdpPort();
    QVERIFY(port != 0);
    click(form().TCPCheckUDP);
    form().TCPIP->setText(loopbackText);
    form().TCPPort->setText(QString::number(port));
    click(form().TCPUDPServer);
    QCOMPARE(form().TCPStatus->text(), QStringLiteral("UDP已侦听"));
    click(form().TCPCheckReHex);

    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QRandomGenerator random(9);
    QByteArray fromPeer;
    constexpr int bursts = 40;
    constexpr int perBurst = 16;
    for (int burst = 0; burst < bursts; ++burst) {
        for (int i = 0; i < perBurst; ++i) {
            const QByteArray foreign = randomBytes(1 + random.bounded(1024), random.generate());
            QCOMPARE(stranger.writeDatagram(foreign, QHostAddress::LocalHost, port),
                qint64(foreign.size()));
            const QByteArray datagram = randomBytes(1 + random.bounded(1024), random.generate());
            QCOMPARE(peer.writeDatagram(datagram, QHostAddress::LocalHost, port),
                qint64(datagram.size()));
            fromPeer += datagram;
        }
        QTRY_COMPARE_WITH_TIMEOUT(form().TCPRxCount(), qint32(fromPeer.size()), 5000);
    }
    QCOMPARE(m_socket->arrivals.join(), fromPeer);
    QCOMPARE(form().TCPReText->Text(), hexBoxAfter(fromPeer));
    QCOMPARE(form().TCPCountRx->text(), QStringLiteral("RX：%1").arg(fromPeer.size()));
}

void tst_Faults::floodArrivesWhole_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<bool>("hex");
    QTest::newRow("tcp, text display") << Tcp << false;
    QTest::newRow("tcp, hex display") << Tcp << true;
    QTest::newRow("pty, text display") << Pty << false;
    QTest::newRow("pty, hex display") << Pty << true;
}

// N random bytes from the far end: RX reads N, and the box is what the rules make of exactly
// those bytes, as the component handed them over.
void tst_Faults::floodArrivesWhole()
{
    QFETCH(Link, link);
    QFETCH(bool, hex);

    const QByteArray flood = randomBytes(1024 * 1024 + 17, hex ? 10 : 11);
    QTcpSocket *peer = nullptr;
    if (link == Tcp) {
        peer = linkNetworkPanel(Client);
        QVERIFY(peer);
        if (hex) {
            click(form().TCPCheckReHex);
        }
        // A mess of boxes first, emptied by a double click: the box starts there.
        peer->write("before");
        QTRY_COMPARE(form().TCPRxCount(), 6);
        QTest::mouseDClick(form().TCPReText->viewport(), Qt::LeftButton);
        QCOMPARE(form().TCPReText->Text(), QString());
        m_socket->arrivals.clear();
        constexpr qsizetype chunk = 64 * 1024;
        for (qsizetype at = 0; at < flood.size(); at += chunk) {
            peer->write(flood.sliced(at, qMin(chunk, flood.size() - at)));
            QCoreApplication::processEvents();
        }
    } else {
        QVERIFY(openPort());
        if (hex) {
            click(form().COMCheckReHex);
        }
        QVERIFY(pty().write("before"));
        QTRY_COMPARE(form().COMRxCount(), 6);
        QTest::mouseDClick(form().COMReText->viewport(), Qt::LeftButton);
        QCOMPARE(form().COMReText->Text(), QString());
        port().arrivals.clear();
        constexpr qsizetype chunk = 4096;
        for (qsizetype at = 0; at < flood.size(); at += chunk) {
            QVERIFY(pty().write(QByteArrayView(flood).sliced(at, qMin(chunk, flood.size() - at))));
            QCoreApplication::processEvents();
        }
    }
    const qint32 total = qint32(flood.size() + 6);
    const auto rx = [&] { return link == Tcp ? form().TCPRxCount() : form().COMRxCount(); };
    QTRY_COMPARE_WITH_TIMEOUT(rx(), total, floodTimeoutMs);
    const QList<QByteArray> arrivals = link == Tcp ? m_socket->arrivals : port().arrivals;
    const QString box = (link == Tcp ? form().TCPReText : form().COMReText)->Text();
    QVERIFY(arrivals.size() > 1);

    if (hex) {
        QCOMPARE(arrivals.join(), flood);
        QCOMPARE(box, hexBoxAfter(flood));
    } else {
        QCOMPARE(arrivals.join(), flood);
        QCOMPARE(box, textBoxAfter(arrivals));
        QVERIFY(NarrowCodec().decode(flood).endsWith(box));
    }
    // Quiet afterwards: nothing more arrives or counts.
    serveEvents(50);
    QCOMPARE(rx(), total);
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
