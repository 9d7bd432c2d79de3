// What automatic replies cost on a session without a window:
//  - request and reply: a plain client on a thread of its own sends a request over loopback TCP
//    to the session, which serves it, and waits for the reply that one "contains" rule makes;
//    the exchanges per second, and from each request's arrival to its reply's write as the
//    session's traffic tells them, median and p99;
//  - a flood: 100 rules, 20 of each kind, and a TCP flood paced at 100 MB/s into the session as
//    client, cut by gap and then by line: every byte counted, the marks in the flood answered,
//    and the event loop's longest stall, against the same flood with replies off.
// Fails when fewer bytes, requests or replies moved than meant.
//
//     bench_replies [exchanges] [flood seconds]     (default 20000 and 3)

#include "bench/StallProbe.h"
#include "components/Winsock.h"
#include "session/AutoReplier.h"
#include "session/NetworkSession.h"
#include "tests/support/FreePorts.h"
#include "tests/support/PlainSockets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Match = ReplyRule::Match;

const QByteArray request = QByteArrayLiteral("REQ-0123456789\r\n");
const QByteArray reply = QByteArrayLiteral("ACK\r\n");
const QByteArray mark = QByteArrayLiteral("MARK-7F3A");
const QByteArray markReply = QByteArrayLiteral("SEEN");

bool anyFailed = false;

ReplyRule rule(Match match, const QString &pattern, const QString &answer)
{
    ReplyRule made;
    made.enabled = true;
    made.match = match;
    made.pattern = pattern;
    made.reply = answer;
    return made;
}

qint64 percentile(std::vector<qint64> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

bool readExactly(int fd, qsizetype size)
{
    char buffer[256];
    qsizetype got = 0;
    while (got < size) {
        pollfd in { fd, POLLIN, 0 };
        if (::poll(&in, 1, 5000) <= 0) {
            return false;
        }
        const ssize_t n = ::read(fd, buffer, size_t(std::min<qsizetype>(size - got, 256)));
        if (n <= 0) {
            return false;
        }
        got += n;
    }
    return true;
}

void requestAndReply(int exchanges)
{
    const quint16 port = freeTcpPort();
    NetworkSession session(std::make_unique<Winsock>());
    QObject::connect(&session.Winsock1(), &SocketComponent::ConnectionRequest, &session,
        [&session](qint32 requestID) { session.accept(requestID); });
    AutoReplier &replies = session.replies();
    replies.setRules({ rule(Match::Contains, QString::fromLatin1(request.first(14)),
        QString::fromLatin1("ACK\\r\\n")) });
    replies.setEnabled(true);
    std::vector<qint64> latencies;
    latencies.reserve(size_t(exchanges));
    qint64 arrivedNs = 0;
    QObject::connect(&session, &LinkSession::traffic, &session, [&](const Traffic &traffic) {
        if (traffic.direction == Traffic::Direction::Received) {
            arrivedNs = traffic.steadyNs;
        } else if (traffic.origin == Traffic::Origin::Reply && arrivedNs > 0) {
            latencies.push_back(traffic.steadyNs - arrivedNs);
            arrivedNs = 0;
        }
    });
    if (port == 0 || !session.listen(port)) {
        std::printf("request/reply FAILED: no listener\n");
        anyFailed = true;
        return;
    }

    std::atomic<int> answered = 0;
    std::atomic<bool> done = false;
    double seconds = 0;
    std::thread client([&] {
        const int fd = connectToLoopback(port);
        if (fd >= 0) {
            const auto start = Clock::now();
            for (int i = 0; i < exchanges; ++i) {
                if (::write(fd, request.constData(), size_t(request.size())) != request.size()
                    || !readExactly(fd, reply.size())) {
                    break;
                }
                ++answered;
            }
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            ::close(fd);
        }
        done = true;
    });
    const QDeadlineTimer deadline(120000);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    client.join();
    // What the session still tells of the last reply.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const qint64 meantRx = qint64(exchanges) * request.size();
    if (answered != exchanges || session.counters().rx() != meantRx
        || replies.state(0).hits != exchanges || qsizetype(latencies.size()) != exchanges) {
        std::printf("request/reply FAILED: %d of %d answered, rx %d of %lld, %lld hits, %zu "
                    "timed\n",
            int(answered), exchanges, session.counters().rx(), static_cast<long long>(meantRx),
            static_cast<long long>(replies.state(0).hits), latencies.size());
        anyFailed = true;
        return;
    }
    std::printf("request/reply over TCP, one \"contains\" rule: %d exchanges, %.0f per second; "
                "arrival to reply written: median %.3f ms, p99 %.3f ms\n",
        exchanges, exchanges / seconds, double(percentile(latencies, 0.5)) / 1e6,
        double(percentile(latencies, 0.99)) / 1e6);
}

// 20 of each kind, none of which the flood holds but the one "contains" rule of its mark.
QList<ReplyRule> hundredRules()
{
    QList<ReplyRule> rules;
    for (int i = 0; i < 20; ++i) {
        const QString n = QString::number(i);
        rules << rule(Match::Equals, QStringLiteral("EQUALS-%1\\r\\n").arg(n), QStringLiteral("e"));
        rules << rule(Match::StartsWith, QStringLiteral("START-%1").arg(n), QStringLiteral("s"));
        rules << rule(Match::Contains,
            i == 19 ? QString::fromLatin1(mark) : QStringLiteral("CONTAINS-%1").arg(n),
            i == 19 ? QString::fromLatin1(markReply) : QStringLiteral("c"));
        rules << rule(Match::EndsWith, QStringLiteral("-END-%1").arg(n), QStringLiteral("x"));
        rules << rule(
            Match::Regex, QStringLiteral("^CMD%1=(\\d+)$").arg(n), QStringLiteral("r\\1"));
    }
    return rules;
}

// A block of text lines with one mark: what a device that logs might send.
QByteArray floodBlock()
{
    QByteArray block;
    block.reserve(64 * 1024);
    for (int line = 0; block.size() < 64 * 1024 - 200; ++line) {
        block += "line " + QByteArray::number(line).rightJustified(6, '0')
            + " temperature=23.5 humidity=41 status=ok "
              "payload=0123456789abcdefghijklmnopqrstuvwxyz\r\n";
    }
    block += mark + "\r\n";
    return block;
}

struct FloodRun
{
    qint64 sent = 0;
    qint64 counted = 0;
    qint64 hits = 0;
    double stallMs = 0;
    double rate = 0;
    bool finished = false;
};

FloodRun flood(bool withRules, bool byLine, int seconds)
{
    FloodRun run;
    const QByteArray block = floodBlock();
    const qint64 blocks = qint64(seconds) * 100 * 1000 * 1000 / block.size();
    quint16 port = 0;
    const int listener = listenOnLoopback(&port);
    if (listener < 0) {
        return run;
    }
    NetworkSession session(std::make_unique<Winsock>());
    AutoReplier &replies = session.replies();
    if (withRules) {
        replies.setRules(hundredRules());
        replies.setByLine(byLine);
        replies.setEnabled(true);
    }
    std::atomic<qint64> sent = 0;
    std::atomic<bool> stop = false;
    double floodSeconds = 0;
    std::thread writer([&] {
        pollfd in { listener, POLLIN, 0 };
        if (::poll(&in, 1, 5000) <= 0) {
            return;
        }
        const int fd = ::accept(listener, nullptr, nullptr);
        const auto start = Clock::now();
        // Paced at 100 MB/s: each block leaves when its time comes.
        const auto perBlock = std::chrono::nanoseconds(qint64(block.size()) * 10);
        for (qint64 i = 0; i < blocks && !stop; ++i) {
            std::this_thread::sleep_until(start + perBlock * i);
            qsizetype put = 0;
            while (put < block.size() && !stop) {
                const ssize_t n = ::write(fd, block.constData() + put, size_t(block.size() - put));
                if (n > 0) {
                    put += n;
                } else {
                    pollfd out { fd, POLLOUT, 0 };
                    ::poll(&out, 1, 100);
                }
            }
            sent += put;
        }
        floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The replies it earned stay unread; the session's close ends the connection.
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(fd);
    });
    const qint64 total = blocks * block.size();
    if (session.connectTo(QStringLiteral("127.0.0.1"), port)) {
        const StallProbe probe = serveUntil(
            [&session, total] { return session.counters().rx() >= total; }, seconds * 1000 + 30000);
        run.stallMs = probe.longestMs;
        run.finished = probe.finished;
    }
    // Replies of the last marks go out before the count.
    serveUntil([] { return false; }, 100);
    run.counted = session.counters().rx();
    run.hits = withRules ? replies
                               .state(hundredRules().indexOf(rule(Match::Contains,
                                   QString::fromLatin1(mark), QString::fromLatin1(markReply))))
                               .hits
                         : 0;
    stop = true;
    writer.join();
    session.closeLink(false);
    ::close(listener);
    run.sent = sent;
    run.rate = floodSeconds > 0 ? double(run.sent) / floodSeconds / 1e6 : 0;
    return run;
}

void reportFlood(const char *name, const FloodRun &run, qint64 meantHits)
{
    const bool whole = run.finished && run.counted == run.sent && run.sent > 0
        && (meantHits < 0 || run.hits == meantHits);
    std::printf("%-30s %s: %lld of %lld bytes counted at %.0f MB/s, %lld marks answered, longest "
                "stall %.1f ms\n",
        name, whole ? "ok" : "FAILED", static_cast<long long>(run.counted),
        static_cast<long long>(run.sent), run.rate, static_cast<long long>(run.hits), run.stallMs);
    anyFailed = anyFailed || !whole;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    requestAndReply(exchanges);

    const qint64 blocks = qint64(seconds) * 100 * 1000 * 1000 / floodBlock().size();
    reportFlood("flood, replies off", flood(false, false, seconds), -1);
    reportFlood("flood, 100 rules, cut by gap", flood(true, false, seconds), blocks);
    reportFlood("flood, 100 rules, cut by line", flood(true, true, seconds), blocks);
    return anyFailed ? 1 : 0;
}
