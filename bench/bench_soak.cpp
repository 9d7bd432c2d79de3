// A long run of two-way traffic on both panels of the real window, to see that memory stays put
// and nothing goes wrong: the serial panel sends to a pty whose far end a thread echoes, the
// network panel is a TCP client of a loopback peer thread that sends lines of its own and reads;
// both panels send automatically every 10 ms. Prints resident memory after a warm-up, in the
// middle and at the end, and counts errors: warnings logged, bytes that differ from what was
// sent, counters that disagree with the far ends, a link that fell.
//
//     bench_soak [seconds]     (default 600)

#include "app/Form1.h"
#include "components/SerialPortComponent.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/PlainSockets.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/ServeEvents.h"
#include "tests/support/WatchedPort.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

const QString serialBox = QStringLiteral("COM soak 串口 0123456789 ABCDEF\r\n");
const QString networkBox = QStringLiteral("TCP soak 网口 0123456789\r\n");
const QString peerLine = QStringLiteral("peer line 网络 abcdefghijklmnopqrstuvwxyz\r\n");
constexpr int periodMs = 10;
constexpr int maxReportedMessages = 10;
// Past the warm-up, the window's memory must stay within this.
constexpr qint64 allowedGrowthKb = 5 * 1024;

std::atomic<int> loggedMessages = 0;

void countWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    if (loggedMessages.fetch_add(1) < maxReportedMessages) {
        std::fprintf(stderr, "logged: %s\n", qPrintable(message));
    }
}

// Checks a stream against one send repeated without end, wherever it was cut into reads.
class RepeatCheck
{
public:
    explicit RepeatCheck(QByteArray unit)
        : m_unit(std::move(unit))
    { }

    void take(const char *data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            if (data[i] != m_unit[m_at]) {
                ++m_mismatches;
            }
            m_at = (m_at + 1) % m_unit.size();
        }
        m_total += size;
    }
    qint64 total() const { return m_total; }
    qint64 mismatches() const { return m_mismatches; }

private:
    QByteArray m_unit;
    qsizetype m_at = 0;
    qint64 m_total = 0;
    qint64 m_mismatches = 0;
};

// The far end of the serial line: everything it reads goes straight back.
class EchoDevice
{
public:
    // Plays the device on the pty's master.
    explicit EchoDevice(int master)
        : m_master(master)
        , m_check(QStringEncoder("GB18030").encode(serialBox))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~EchoDevice()
    {
        m_stop = true;
        m_thread.join();
    }

    // Bytes read from the window, bytes echoed to it, and read bytes that were not the box.
    qint64 read() const { return m_read; }
    qint64 echoed() const { return m_echoed; }
    qint64 mismatches() const { return m_mismatches; }

private:
    void run()
    {
        QByteArray pending;
        char chunk[4096];
        while (!m_stop) {
            pollfd poller = { m_master, short(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0 };
            if (::poll(&poller, 1, 20) <= 0) {
                continue;
            }
            if ((poller.revents & POLLIN) != 0) {
                const ssize_t n = ::read(m_master, chunk, sizeof chunk);
                if (n > 0) {
                    m_check.take(chunk, n);
                    m_read = m_check.total();
                    m_mismatches = m_check.mismatches();
                    pending.append(chunk, n);
                }
            }
            if (!pending.isEmpty()) {
                const ssize_t n = ::write(m_master, pending.constData(), size_t(pending.size()));
                if (n > 0) {
                    pending.remove(0, n);
                    m_echoed += n;
                }
            }
        }
    }

    int m_master;
    RepeatCheck m_check;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_read = 0;
    std::atomic<qint64> m_echoed = 0;
    std::atomic<qint64> m_mismatches = 0;
    std::thread m_thread;
};

// The network peer: takes the window's connection, sends a line of its own every few ms while
// asked to, and reads and checks everything.
class TcpPeer
{
public:
    // What the window sends must be `unit` again and again.
    explicit TcpPeer(const QByteArray &unit)
        : m_check(unit)
    {
        m_listener = listenOnLoopback(&m_port);
        if (m_listener < 0) {
            std::fprintf(stderr, "no loopback listener\n");
            std::exit(1);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~TcpPeer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    void stopSending() { m_sending = false; }
    qint64 read() const { return m_read; }
    qint64 sent() const { return m_sent; }
    qint64 mismatches() const { return m_mismatches; }
    bool lost() const { return m_lost; }

private:
    void run()
    {
        const int peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0) {
            return;
        }
        const QByteArray line = QStringEncoder("GB18030").encode(peerLine);
        QByteArray pending;
        char chunk[65536];
        QElapsedTimer clock;
        clock.start();
        qint64 nextLineAt = 0;
        while (!m_stop) {
            if (m_sending && clock.elapsed() >= nextLineAt) {
                pending += line;
                nextLineAt = clock.elapsed() + 7;
            }
            pollfd poller = { peer, short(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0 };
            if (::poll(&poller, 1, 2) < 0) {
                continue;
            }
            if ((poller.revents & (POLLHUP | POLLERR)) != 0) {
                m_lost = true;
                break;
            }
            if ((poller.revents & POLLIN) != 0) {
                const ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
                if (n == 0) {
                    m_lost = true;
                    break;
                }
                if (n > 0) {
                    m_check.take(chunk, n);
                    m_read = m_check.total();
                    m_mismatches = m_check.mismatches();
                }
            }
            if (!pending.isEmpty() && (poller.revents & POLLOUT) != 0) {
                const ssize_t n = ::send(peer, pending.constData(), size_t(pending.size()), 0);
                if (n > 0) {
                    pending.remove(0, n);
                    m_sent += n;
                }
            }
        }
        ::close(peer);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    RepeatCheck m_check;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_sending = true;
    std::atomic<bool> m_lost = false;
    std::atomic<qint64> m_read = 0;
    std::atomic<qint64> m_sent = 0;
    std::atomic<qint64> m_mismatches = 0;
    std::thread m_thread;
};

struct Memory
{
    qint64 peakKb = 0;
    qint64 currentKb = 0;
};

Memory memoryNow()
{
    Memory memory;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                memory.peakKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            }
        }
    }
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().split(' ');
        memory.currentKb = fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE) / 1024;
    }
    return memory;
}

void report(const char *when, int second, const Memory &memory)
{
    std::printf("%-6s %5d s | peak RSS %8lld kB | current RSS %8lld kB\n", when, second,
        static_cast<long long>(memory.peakKb), static_cast<long long>(memory.currentKb));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
    const int warmUpSeconds = std::min(30, seconds / 10);

    TcpPeer peer(QStringEncoder("GB18030").encode(networkBox));
    // The window in a throw-away home, COM1 on a pty whose master the device plays.
    SerialWindow window;
    if (!window.isValid()) {
        return 1;
    }
    window.port().keepArrivals = false;
    EchoDevice device(window.pty().masterDescriptor());
    Form1 &form = window.form();
    // From here on every warning counts; the platform's remarks while showing do not.
    qInstallMessageHandler(countWarnings);

    // The serial panel: COM1 at 115200, sending its box every 10 ms.
    form.COMSeText->setText(serialBox);
    QTest::mouseClick(form.COMOpen, Qt::LeftButton);
    if (!form.MSComm1->PortOpen()) {
        std::fprintf(stderr, "the serial port did not open\n");
        return 1;
    }
    // The network panel: a client of the peer.
    form.TCPSeText->setText(networkBox);
    if (!connectPanel(form, peer.port())) {
        std::fprintf(stderr, "the window did not connect to the peer\n");
        return 1;
    }
    QLabel *status = form.TCPStatus;
    const QString connected = QStringLiteral("已连接");
    form.COMTextTimer->setText(QString::number(periodMs));
    form.TCPTextTimer->setText(QString::number(periodMs));
    form.COMCheckAuto->click();
    form.TCPCheckAuto->click();

    std::printf("soak: %d s of two-way traffic on both panels, automatic sending every %d ms; "
                "memory after a %d s warm-up, in the middle and at the end\n",
        seconds, periodMs, warmUpSeconds);
    int falls = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &form, [&] {
        if (status->text() != connected || !form.COMPortOn || !form.MSComm1->PortOpen()) {
            ++falls;
        }
    });
    watch.start(100);

    QElapsedTimer clock;
    clock.start();
    serveEvents(warmUpSeconds * 1000);
    const Memory start = memoryNow();
    report("start", warmUpSeconds, start);
    serveEvents((seconds / 2 - warmUpSeconds) * 1000);
    report("middle", int(clock.elapsed() / 1000), memoryNow());
    serveEvents(int(seconds * 1000 - clock.elapsed()));
    const Memory end = memoryNow();
    report("end", int(clock.elapsed() / 1000), end);
    watch.stop();

    // Quiet down and let everything in flight arrive, then the far ends and counters must agree.
    form.COMCheckAuto->click();
    form.TCPCheckAuto->click();
    peer.stopSending();
    const auto settled = [&] {
        return form.COMTxCount() == device.read() && form.COMRxCount() == device.echoed()
            && device.read() == device.echoed() && form.TCPTxCount() == peer.read()
            && form.TCPRxCount() == peer.sent();
    };
    for (const QDeadlineTimer wait(10000); !settled() && !wait.hasExpired();) {
        serveEvents(20);
    }
    int errors = loggedMessages + falls;
    const qint64 mismatches = device.mismatches() + peer.mismatches();
    errors += int(std::min<qint64>(mismatches, 1000000));
    if (!settled()) {
        ++errors;
        std::printf("counters disagree: serial TX %d read %lld, RX %d echoed %lld; "
                    "network TX %d read %lld, RX %d sent %lld\n",
            form.COMTxCount(), static_cast<long long>(device.read()), form.COMRxCount(),
            static_cast<long long>(device.echoed()), form.TCPTxCount(),
            static_cast<long long>(peer.read()), form.TCPRxCount(),
            static_cast<long long>(peer.sent()));
    }
    // What the boxes show must be pieces of what the far ends sent.
    const QString serialShown = form.COMReText->Text();
    const QString networkShown = form.TCPReText->Text();
    const qsizetype serialCopies = serialShown.size() / serialBox.size() + 2;
    const qsizetype networkCopies = networkShown.size() / peerLine.size() + 2;
    if (!serialBox.repeated(serialCopies).contains(serialShown)) {
        ++errors;
        std::printf("the serial receive box holds something that was not sent\n");
    }
    if (!peerLine.repeated(networkCopies).contains(networkShown)) {
        ++errors;
        std::printf("the network receive box holds something that was not sent\n");
    }
    if (form.COMTxCount() == 0 || form.COMRxCount() == 0 || form.TCPTxCount() == 0
        || form.TCPRxCount() == 0) {
        ++errors;
        std::printf("a link moved nothing\n");
    }
    if (peer.lost()) {
        ++errors;
        std::printf("the peer lost the connection\n");
    }

    const qint64 growthKb = std::max(end.peakKb - start.peakKb, end.currentKb - start.currentKb);
    if (growthKb >= allowedGrowthKb) {
        ++errors;
        std::printf("memory grew by %lld kB\n", static_cast<long long>(growthKb));
    }
    std::printf("growth | peak RSS %+lld kB | current RSS %+lld kB\n",
        static_cast<long long>(end.peakKb - start.peakKb),
        static_cast<long long>(end.currentKb - start.currentKb));
    std::printf("traffic | serial TX %d RX %d | network TX %d RX %d bytes\n", form.COMTxCount(),
        form.COMRxCount(), form.TCPTxCount(), form.TCPRxCount());
    std::printf("errors | %d (logged %d, byte mismatches %lld, link down %d of %d checks)\n",
        errors, int(loggedMessages), static_cast<long long>(mismatches), falls, int(seconds * 10));
    form.close();
    return errors == 0 ? 0 : 1;
}
