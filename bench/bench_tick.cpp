// How evenly automatic sending keeps its period: the real window sends its box as a TCP client
// to a receiver thread on loopback, which stamps every arrival. Then how the window fares while
// it sends a large box at the shortest period, over TCP and through a pseudo-terminal behind
// COM1: the longest gap between ticks of a 10 ms timer in its event loop, and what went out.
//
//     bench_tick [seconds per case]     (default 10)

#include "app/Form1.h"
#include "app/Module1.h"
#include "bench/LoopbackSockets.h"
#include "bench/WindowDriving.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 MB = 1000 * 1000;

const QByteArray payload = QByteArrayLiteral("tick-0123456789\r\n");

// Accepts one client and stamps each read; a read that holds several sends stamps them all.
class Receiver
{
public:
    Receiver()
    {
        m_listener = listenOnLoopback(&m_port);
        m_thread = std::thread([this] { run(); });
    }

    ~Receiver()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    quint16 port() const { return m_port; }
    qint64 bytes() const { return m_bytes; }
    // Large boxes are only counted: a stamp per payload would grow without end.
    void stopStamping() { m_stamping = false; }

    // The arrival times of the sends so far, taken away.
    std::vector<Clock::time_point> take()
    {
        std::vector<Clock::time_point> out;
        {
            std::lock_guard lock(m_mutex);
            out.swap(m_arrivals);
        }
        return out;
    }

private:
    void run()
    {
        const int peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0) {
            return;
        }
        timeval wait { 0, 200 * 1000 };
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::vector<char> buffer(1 << 16);
        qint64 pending = 0;
        while (!m_stop) {
            const ssize_t got = ::recv(peer, buffer.data(), buffer.size(), 0);
            if (got == 0) {
                break;
            }
            if (got < 0) {
                continue;
            }
            m_bytes += got;
            if (!m_stamping) {
                continue;
            }
            const auto now = Clock::now();
            pending += got;
            std::lock_guard lock(m_mutex);
            for (; pending >= payload.size(); pending -= payload.size()) {
                m_arrivals.push_back(now);
            }
        }
        ::close(peer);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_stamping = true;
    std::atomic<qint64> m_bytes = 0;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_arrivals;
    std::thread m_thread;
};

// A pseudo-terminal in raw mode whose far end a thread reads as fast as it can, counting.
class PtyDevice
{
public:
    PtyDevice()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(2);
        }
        m_name = QByteArray(name);
        termios tio {};
        ::tcgetattr(m_master, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_master, TCSANOW, &tio);
        m_thread = std::thread([this] { run(); });
    }

    ~PtyDevice()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_slave);
        ::close(m_master);
    }

    QByteArray slaveName() const { return m_name; }
    qint64 bytes() const { return m_bytes; }

private:
    void run()
    {
        std::vector<char> buffer(1 << 16);
        while (!m_stop) {
            pollfd ready { m_master, POLLIN, 0 };
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            const ssize_t got = ::read(m_master, buffer.data(), buffer.size());
            if (got > 0) {
                m_bytes += got;
            }
        }
    }

    int m_master = -1;
    int m_slave = -1;
    QByteArray m_name;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_bytes = 0;
    std::thread m_thread;
};

// A box of short lines as a user pastes it: through the widget's own editing, so the box reads
// its text back from what it shows.
void pasteBox(TextArea *box, qint64 megabytes)
{
    const QString line = QStringLiteral("0123456789 abcdefghij the same line, again and again\n");
    box->selectAll();
    box->insertPlainText(line.repeated(megabytes * MB / line.size()));
}

void runSendBox(const char *link, TextArea *box, QCheckBox *autoSend, QLineEdit *period,
    qint64 megabytes, const std::function<qint64()> &received, int seconds)
{
    pasteBox(box, megabytes);
    period->setText(QStringLiteral("1"));
    serveEvents(100);
    const qint64 before = received();
    QTest::mouseClick(autoSend, Qt::LeftButton);
    const Probe probe = serveUntil([] { return false; }, seconds * 1000);
    QTest::mouseClick(autoSend, Qt::LeftButton);
    const qint64 sent = received() - before;
    // What was on its way when unticked drains before the next case starts.
    serveEvents(500);
    std::printf("%-6s | %5lld MB | %13.1f | %10.1f\n", link, static_cast<long long>(megabytes),
        probe.longestMs, double(sent) / MB / seconds);
    std::fflush(stdout);
}

void runPeriod(Form1 &form, Receiver &receiver, int periodMs, int seconds)
{
    control<QLineEdit>(form, "TCPTextTimer")->setText(QString::number(periodMs));
    receiver.take();
    QTest::mouseClick(control<QCheckBox>(form, "TCPCheckAuto"), Qt::LeftButton);
    serveEvents(seconds * 1000);
    QTest::mouseClick(control<QCheckBox>(form, "TCPCheckAuto"), Qt::LeftButton);
    serveEvents(100);

    const std::vector<Clock::time_point> arrivals = receiver.take();
    std::vector<double> intervals;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        intervals.push_back(
            std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    if (intervals.empty()) {
        std::printf("%9d | no sends arrived\n", periodMs);
        return;
    }
    double sum = 0;
    for (double interval : intervals) {
        sum += interval;
    }
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const double p99 = sorted[std::min(sorted.size() - 1, size_t(sorted.size() * 0.99))];
    const double mean = sum / double(intervals.size());
    const long expected = long(seconds) * 1000 / periodMs;
    std::printf("%9d | %9.3f | %+7.2f %% | %8.3f | %+8.3f | %7zu | %8ld\n", periodMs, mean,
        (mean - periodMs) / periodMs * 100, p99, p99 - periodMs, arrivals.size(), expected);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The window writes its data folder at start; keep it out of the user's home.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    ProvisionComponentFiles();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    Receiver receiver;
    Form1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        return 1;
    }
    control<QLineEdit>(form, "TCPIP")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(form, "TCPPort")->setText(QString::number(receiver.port()));
    control<TextArea>(form, "TCPSeText")->setText(QString::fromLatin1(payload));
    QTest::mouseClick(control<QPushButton>(form, "TCPConnect"), Qt::LeftButton);
    QLabel *status = control<QLabel>(form, "TCPStatus");
    QElapsedTimer waited;
    waited.start();
    while (status->text() != QStringLiteral("已连接") && waited.elapsed() < 5000) {
        serveEvents(10);
    }
    if (status->text() != QStringLiteral("已连接")) {
        std::fprintf(stderr, "the window did not connect to the receiver\n");
        return 1;
    }

    std::printf("automatic sending, %d s per period, intervals at a loopback receiver\n", seconds);
    std::printf("period ms |   mean ms |  mean off |   p99 ms |  p99 off |   sends | expected\n");
    for (const int period : { 1, 10, 100 }) {
        runPeriod(form, receiver, period, seconds);
    }

    receiver.stopStamping();
    PtyDevice device;
    QFile table(PortTablePath());
    if (!table.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "the port table could not be written\n");
        return 1;
    }
    table.write("COM1 " + device.slaveName() + '\n');
    table.close();
    QComboBox *ports = control<QComboBox>(form, "ComPort");
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM1")));
    QTest::mouseClick(control<QPushButton>(form, "COMOpen"), Qt::LeftButton);
    if (!form.COMPortOn) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }

    std::printf("\na pasted send box at a period of 1 ms, %d s each: the window's longest stall\n",
        seconds);
    std::printf("link   |   box    | stall ms      | sent MB/s\n");
    for (const qint64 megabytes : { 1, 10 }) {
        runSendBox(
            "TCP", control<TextArea>(form, "TCPSeText"), control<QCheckBox>(form, "TCPCheckAuto"),
            control<QLineEdit>(form, "TCPTextTimer"), megabytes, [&] { return receiver.bytes(); },
            seconds);
    }
    for (const qint64 megabytes : { 1, 10 }) {
        runSendBox(
            "serial", control<TextArea>(form, "COMSeText"),
            control<QCheckBox>(form, "COMCheckAuto"), control<QLineEdit>(form, "COMTextTimer"),
            megabytes, [&] { return device.bytes(); }, seconds);
    }
    form.close();
    return 0;
}
