// What a command list's sequence costs on top of the link: 1000 runs of `send`/`expect` against
// an echo on a thread of its own, over loopback TCP and through a pseudo-terminal behind COM2,
// each set against a plain program doing the same write and read on the same kind of link in
// the same run; then how long `wait 10` lasts. Fails when a run failed or the echo moved fewer
// bytes than the runs meant to.
//
//     bench_sequence [runs]     (default 1000)

#include "components/MSComm.h"
#include "components/Winsock.h"
#include "session/NetworkSession.h"
#include "session/SequenceRunner.h"
#include "session/SerialSession.h"
#include "tests/support/Files.h"
#include "tests/support/PlainSockets.h"
#include "tests/support/PtyPair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// 16 bytes, so 1000 runs mean 16000 in each direction. It must end in one newline and have no
// other blanks at its ends, since main rebuilds it in the script as trimmed() plus an escaped
// newline.
const QByteArray payload = QByteArrayLiteral("ping-0123456789\n");

// Answers every byte read from a descriptor with the same byte, on a thread, until stopped.
class Echo
{
public:
    // accept: the descriptor is a listener whose first client is echoed.
    Echo(int fd, bool accept)
        : m_fd(fd)
        , m_accept(accept)
    {
        // Started in the body, once the stop flag and the counter that run() uses are initialised.
        m_thread = std::thread([this] { run(); });
    }
    ~Echo()
    {
        // run() looks at the flag at least after each 100 ms poll, so the join is short. After it
        // the thread no longer touches the descriptor, and the caller may close it.
        m_stop = true;
        m_thread.join();
    }
    // Grows after a chunk has been written back, so a client can hold its whole answer shortly
    // before the count includes it.
    qint64 bytes() const { return m_bytes; }

private:
    void run()
    {
        int fd = m_fd;
        if (m_accept) {
            pollfd listener { m_fd, POLLIN, 0 };
            // The poll has a timeout so that the destructor can end the thread even when no client
            // ever connects.
            while (!m_stop && ::poll(&listener, 1, 100) <= 0) { }
            // With -1, from a stop or a failed accept, both the echo loop and the close below are
            // skipped.
            fd = m_stop ? -1 : ::accept(m_fd, nullptr, nullptr);
        }
        char buffer[4096];
        while (!m_stop && fd >= 0) {
            pollfd in { fd, POLLIN, 0 };
            if (::poll(&in, 1, 100) <= 0) {
                continue;
            }
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // End of stream or a read error ends the thread early; the destructor still joins it.
            if (got <= 0) {
                break;
            }
            // A write may take part of the chunk, so the rest is offered again from where it
            // stopped. When nothing was taken, the thread waits up to 100 ms for room instead of
            // spinning.
            for (ssize_t sent = 0; sent < got && !m_stop;) {
                const ssize_t put = ::write(fd, buffer + sent, size_t(got - sent));
                if (put > 0) {
                    sent += put;
                } else {
                    pollfd out { fd, POLLOUT, 0 };
                    ::poll(&out, 1, 100);
                }
            }
            m_bytes += got;
        }
        // Closes just the client accepted here. The listener, or the pty master when not
        // accepting, stays the caller's.
        if (m_accept && fd >= 0) {
            ::close(fd);
        }
    }

    int m_fd;
    bool m_accept;
    // Set by the owner's thread and read by the echo thread; the byte count goes the other way.
    // Both are atomic because no lock guards them.
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_bytes = 0;
    std::thread m_thread;
};

// Runs this thread's event loop until the condition holds or the time is up. The sessions and the
// runner live on this thread, so they make no progress unless events are processed here.
bool serveUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        // Returns as soon as nothing is pending, and at the latest after 50 ms, so the condition
        // is tested often and no sleep is added to the measured runs.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Asked once more, so a condition met in the last pass still counts as success after the
    // deadline.
    return done();
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Nearest rank on a sorted copy, the caller's order being kept. For 1000 values the median is
// index 0.5 * 999 + 0.5 = 500, and p99 is 989.01 + 0.5, cut to 989.
qint64 percentile(std::vector<qint64> values, double p)
{
    // Without this, size() - 1 would wrap around for an empty list.
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// The plain program: writes the payload and reads until all of it came back, `runs` times.
std::vector<qint64> plainRuns(int fd, int runs)
{
    std::vector<qint64> times;
    char buffer[4096];
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        // A partial write counts as a failure. Any failure returns an empty list, which report()
        // takes as a failed case.
        if (::write(fd, payload.constData(), size_t(payload.size())) != payload.size()) {
            return {};
        }
        qsizetype got = 0;
        // The answer may arrive in pieces. One payload is under way at a time, so counting bytes
        // is enough to know that it is complete; the content is not compared.
        while (got < payload.size()) {
            pollfd in { fd, POLLIN, 0 };
            if (::poll(&in, 1, 5000) <= 0) {
                return {};
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                return {};
            }
            got += n;
        }
        times.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    }
    return times;
}

// Runs the script `runs` times on the session; each run's time, or nothing when a run failed.
std::vector<qint64> sequenceRuns(LinkSession &session, const char *text, int runs)
{
    SequenceRunner runner(session);
    std::vector<qint64> times;
    bool failed = false;
    bool finished = false;
    // Both signals are connected before start(), so nothing emitted from within it is missed.
    QObject::connect(&runner, &SequenceRunner::runEnded, &runner,
        [&times, &failed](const SequenceRunner::Result &result) {
            failed = failed || !result.passed;
            if (!result.passed) {
                std::fprintf(stderr, "run %d: %s\n", result.run, qPrintable(result.text()));
            }
            // Failed runs are stored too; the flag makes the whole list be dropped at the end.
            times.push_back(result.totalNs);
        });
    QObject::connect(&runner, &SequenceRunner::finished, &runner, [&finished] { finished = true; });
    if (!runner.start(
            QStringLiteral("bench"), CommandScript::parse(QString::fromUtf8(text), false), runs)) {
        return {};
    }
    // The two minutes cover all runs together, which for 1000 runs is 120 ms each on average.
    if (!serveUntil([&finished] { return finished; }, 120000)) {
        runner.stop();
        return {};
    }
    // All or nothing: a caller gets exactly one time per run, or an empty list.
    return failed || int(times.size()) != runs ? std::vector<qint64>() : times;
}

// Collected over the cases and turned into the exit code, so one failed link does not keep the
// next from being measured.
bool anyFailed = false;

void report(const char *link, const std::vector<qint64> &runs, const std::vector<qint64> &plain,
    qint64 echoed, qint64 meant)
{
    // Callers pass -1 as echoed when the two echoes counted differently, which can match no
    // expected total.
    if (runs.empty() || plain.empty() || echoed != meant) {
        std::printf("%-4s FAILED: %zu runs, %zu plain, echoed %lld of %lld bytes\n", link,
            runs.size(), plain.size(), static_cast<long long>(echoed),
            static_cast<long long>(meant));
        anyFailed = true;
        return;
    }
    const qint64 runMedian = percentile(runs, 0.5);
    const qint64 runP99 = percentile(runs, 0.99);
    const qint64 plainMedian = percentile(plain, 0.5);
    const qint64 plainP99 = percentile(plain, 0.99);
    // The last two figures are differences between percentiles, not percentiles of differences, as
    // the two sets of runs are not paired.
    std::printf("%-4s run median %7.3f ms p99 %7.3f ms | plain median %7.3f ms p99 %7.3f ms | "
                "beyond plain: median %7.3f ms, p99 %7.3f ms\n",
        link, ms(runMedian), ms(runP99), ms(plainMedian), ms(plainP99), ms(runMedian - plainMedian),
        ms(runP99 - plainP99));
}

// In its usual mode a terminal echoes its input, holds it back until a line ends and rewrites
// newlines on output. Any of these would change the bytes or their number.
void makeRaw(int fd)
{
    termios attributes {};
    ::tcgetattr(fd, &attributes);
    ::cfmakeraw(&attributes);
    ::tcsetattr(fd, TCSANOW, &attributes);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi and so becomes one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    // Two script lines: the doubled backslash leaves an escape for the script to read, while the
    // plain newline separates `send` from `expect`.
    const QByteArray expect
        = "send " + payload.trimmed() + "\\n\nexpect " + payload.trimmed() + "\\n within 5000";
    const qint64 meant = qint64(runs) * payload.size();

    // TCP: the session as a client of one echo, the plain program of another.
    {
        quint16 port = 0;
        const int listener = listenOnLoopback(&port);
        quint16 plainPort = 0;
        const int plainListener = listenOnLoopback(&plainPort);
        if (listener < 0 || plainListener < 0) {
            std::fprintf(stderr, "no loopback listener\n");
            return 1;
        }
        std::vector<qint64> sequence;
        std::vector<qint64> plain;
        qint64 echoed = 0;
        qint64 plainEchoed = 0;
        {
            // The echoes are declared before the session, so they outlive it, and this inner block
            // joins their threads before the listeners are closed.
            Echo echo(listener, true);
            Echo plainEcho(plainListener, true);
            NetworkSession session(std::make_unique<Winsock>());
            if (session.connectTo(QStringLiteral("127.0.0.1"), port)
                && serveUntil(
                    [&session] { return session.status() == NetworkStatus::Connected; }, 5000)) {
                sequence = sequenceRuns(session, expect.constData(), runs);
                // The session's own count of sent bytes must match as well; clearing the list
                // makes report() fail the case.
                if (session.counters().tx() != meant) {
                    sequence.clear();
                }
            }
            // Closed before the plain program starts, so the two are not measured at the same
            // time.
            session.closeLink(false);
            const int client = connectToLoopback(plainPort);
            if (client >= 0) {
                plain = plainRuns(client, runs);
                ::close(client);
            }
            // Gives the echo threads time to add their last chunk before the counts are read.
            QThread::msleep(150);
            echoed = echo.bytes();
            plainEchoed = plainEcho.bytes();
        }
        ::close(listener);
        ::close(plainListener);
        report("tcp", sequence, plain, echoed == plainEchoed ? echoed : -1, meant);
    }

    // The pseudo-terminal: the session opens its slave as COM2; the plain program another's.
    {
        QTemporaryDir dir;
        PtyPair pty;
        PtyPair plainPty;
        const QString table = dir.filePath(QStringLiteral("ports"));
        if (!dir.isValid() || !pty.isValid() || !plainPty.isValid()
            || !writeFile(table, QStringLiteral("COM2 %1\n").arg(pty.slavePath()).toUtf8())) {
            std::fprintf(stderr, "no pseudo-terminal\n");
            return 1;
        }
        std::vector<qint64> sequence;
        std::vector<qint64> plain;
        qint64 echoed = 0;
        qint64 plainEchoed = 0;
        {
            Echo echo(pty.masterDescriptor(), false);
            Echo plainEcho(plainPty.masterDescriptor(), false);
            SerialSession session(std::make_unique<MSComm>(table));
            SerialPortComponent &port = session.MSComm1();
            // The chain stops at the first refusal and leaves the list empty, which is reported as
            // a failure. The settings are applied once the port is open.
            if (port.setCommPort(2) && port.setInputMode(SerialPortComponent::InputModeBinary)
                && port.setRThreshold(1) && port.setSThreshold(1) && session.setPortOpen(true)
                && port.setSettings(QStringLiteral("115200,n,8,1"))) {
                sequence = sequenceRuns(session, expect.constData(), runs);
                if (session.counters().tx() != meant) {
                    sequence.clear();
                }
            }
            session.setPortOpen(false);
            makeRaw(plainPty.slaveDescriptor());
            plain = plainRuns(plainPty.slaveDescriptor(), runs);
            QThread::msleep(150);
            echoed = echo.bytes();
            plainEchoed = plainEcho.bytes();
        }
        report("pty", sequence, plain, echoed == plainEchoed ? echoed : -1, meant);
    }

    // How long `wait 10` lasts, on a link that needs none.
    {
        QTemporaryDir dir;
        PtyPair pty;
        const QString table = dir.filePath(QStringLiteral("ports"));
        writeFile(table, QStringLiteral("COM2 %1\n").arg(pty.slavePath()).toUtf8());
        SerialSession session(std::make_unique<MSComm>(table));
        session.MSComm1().setCommPort(2);
        // At 10 ms each, 200 waits take about 2 s, where 1000 would take 10.
        const int waits = std::min(runs, 200);
        const std::vector<qint64> times = session.setPortOpen(true)
            ? sequenceRuns(session, "wait 10", waits)
            : std::vector<qint64>();
        if (int(times.size()) != waits) {
            std::printf("wait FAILED: %zu of %d runs\n", times.size(), waits);
            anyFailed = true;
        } else {
            std::printf("wait 10: median %.3f ms, p99 %.3f ms over %d runs\n",
                ms(percentile(times, 0.5)), ms(percentile(times, 0.99)), waits);
        }
    }
    return anyFailed ? 1 : 0;
}
