// How evenly automatic sending keeps its period: the real window sends its box as a TCP client
// to a receiver thread on loopback, which stamps every arrival. Then how the window fares while
// it sends a large box at the shortest period, over TCP and through a pseudo-terminal behind
// COM1: the longest gap between ticks of a 10 ms timer in its event loop, and what went out.
//
//     bench_tick [seconds per case]     (default 10)

#include "app/Form1.h"
#include "bench/StallProbe.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/PlainSockets.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/ServeEvents.h"
#include "tests/support/WatchedPort.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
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
        if (m_listener < 0) {
            std::fprintf(stderr, "no loopback listener\n");
            std::exit(1);
        }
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

// The far end of a pty: a thread reads its master as fast as it can, counting.
class PtyReader
{
public:
    explicit PtyReader(int master)
        : m_master(master)
        , m_thread([this] { run(); })
    { }

    ~PtyReader()
    {
        m_stop = true;
        m_thread.join();
    }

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

    int m_master;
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

// False when nothing arrived: the case measured nothing.
bool runSendBox(const char *link, TextArea *box, QCheckBox *autoSend, QLineEdit *period,
    qint64 megabytes, const std::function<qint64()> &received, int seconds)
{
    pasteBox(box, megabytes);
    period->setText(QStringLiteral("1"));
    serveEvents(100);
    const qint64 before = received();
    QTest::mouseClick(autoSend, Qt::LeftButton);
    const StallProbe probe = serveUntil([] { return false; }, seconds * 1000);
    QTest::mouseClick(autoSend, Qt::LeftButton);
    const qint64 sent = received() - before;
    // What was on its way when unticked drains before the next case starts.
    serveEvents(500);
    std::printf("%-6s | %5lld MB | %13.1f | %10.1f\n", link, static_cast<long long>(megabytes),
        probe.longestMs, double(sent) / MB / seconds);
    std::fflush(stdout);
    return sent > 0;
}

// False when fewer sends arrived than half the period asks for.
bool runPeriod(Form1 &form, Receiver &receiver, int periodMs, int seconds)
{
    form.TCPTextTimer->setText(QString::number(periodMs));
    receiver.take();
    QTest::mouseClick(form.TCPCheckAuto, Qt::LeftButton);
    serveEvents(seconds * 1000);
    QTest::mouseClick(form.TCPCheckAuto, Qt::LeftButton);
    serveEvents(100);

    const std::vector<Clock::time_point> arrivals = receiver.take();
    std::vector<double> intervals;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        intervals.push_back(
            std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    if (intervals.empty()) {
        std::printf("%9d | no sends arrived\n", periodMs);
        return false;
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
    return long(arrivals.size()) * 2 >= expected;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    Receiver receiver;
    // The window in a throw-away home, COM1 on a pty.
    SerialWindow window;
    if (!window.isValid()) {
        return 1;
    }
    window.port().keepArrivals = false;
    Form1 &form = window.form();
    form.TCPSeText->setText(QString::fromLatin1(payload));
    if (!connectPanel(form, receiver.port())) {
        std::fprintf(stderr, "the window did not connect to the receiver\n");
        return 1;
    }

    std::printf("automatic sending, %d s per period, intervals at a loopback receiver\n", seconds);
    std::printf("period ms |   mean ms |  mean off |   p99 ms |  p99 off |   sends | expected\n");
    bool moved = true;
    for (const int period : { 1, 10, 100 }) {
        moved = runPeriod(form, receiver, period, seconds) && moved;
    }

    receiver.stopStamping();
    PtyReader device(window.pty().masterDescriptor());
    form.ComPort->setCurrentIndex(form.ComPort->findText(QStringLiteral("COM1")));
    QTest::mouseClick(form.COMOpen, Qt::LeftButton);
    if (!form.COMPortOn) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }

    std::printf("\na pasted send box at a period of 1 ms, %d s each: the window's longest stall\n",
        seconds);
    std::printf("link   |   box    | stall ms      | sent MB/s\n");
    for (const qint64 megabytes : { 1, 10 }) {
        moved = runSendBox(
                    "TCP", form.TCPSeText, form.TCPCheckAuto, form.TCPTextTimer, megabytes,
                    [&] { return receiver.bytes(); }, seconds)
            && moved;
    }
    for (const qint64 megabytes : { 1, 10 }) {
        moved = runSendBox(
                    "serial", form.COMSeText, form.COMCheckAuto, form.COMTextTimer, megabytes,
                    [&] { return device.bytes(); }, seconds)
            && moved;
    }
    form.close();
    if (!moved) {
        std::fprintf(stderr, "a case moved fewer bytes than it meant to\n");
    }
    return moved ? 0 : 1;
}
