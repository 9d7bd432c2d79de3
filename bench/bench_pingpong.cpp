// Two panels answering each other: one window's network panel as a TCP server, another window's
// as its client over loopback, each with a rule whose reply the other's rule matches, so that one
// "ping" keeps them going as fast as the link and the windows let them. With both rules' windows
// shown: the exchanges a second, the longest stall of the event loop both windows share, and how
// often each rules' table showed its hit counters. Fails when nothing went back and forth, when
// a table never showed its counters, or showed them more often than once a screen frame.
//
//     bench_pingpong [seconds]     (default 10)

#include "app/Form1.h"
#include "bench/StallProbe.h"
#include "net/NetworkPanel.h"
#include "session/AutoReplier.h"
#include "session/NetworkSession.h"
#include "tests/support/FreePorts.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/ServeEvents.h"
#include "tests/support/UserActions.h"
#include "widgets/AutoReplyWindow.h"
#include "widgets/FrameSpacing.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// The passes in which a rules' table showed new hit counters: whatever one pass changes counts
// once, as one repaint shows it.
class TableUpdates : public QObject
{
public:
    explicit TableUpdates(QTableWidget *table)
    {
        connect(table->model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                if (from.column() > AutoReplyWindow::HitsColumn
                    || to.column() < AutoReplyWindow::HitsColumn || m_inPass) {
                    return;
                }
                m_inPass = true;
                const Clock::time_point now = Clock::now();
                if (passes > 0) {
                    shortestMs = std::min(shortestMs,
                        std::chrono::duration<double, std::milli>(now - m_last).count());
                }
                m_last = now;
                ++passes;
                QTimer::singleShot(0, this, [this] { m_inPass = false; });
            });
    }

    qint64 passes = 0;
    double shortestMs = std::numeric_limits<double>::infinity();

private:
    bool m_inPass = false;
    Clock::time_point m_last;
};

AutoReplyWindow *showRules(Form1 &form, const QString &pattern, const QString &reply)
{
    AutoReplier &replies = form.networkSession()->replies();
    replies.insertRule(
        0, ReplyRule { true, pattern, false, ReplyRule::Match::Contains, reply, false, 0 });
    AutoReplyWindow *rules = form.networkPanel()->view().replyRules();
    rules->present();
    if (!QTest::qWaitForWindowExposed(rules)) {
        return nullptr;
    }
    return rules;
}

qint64 hits(Form1 &form)
{
    return form.networkSession()->replies().state(0).hits;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    // Each window in a throw-away home of its own.
    SerialWindow server;
    auto client = std::make_unique<SerialWindow>();
    if (!server.isValid() || !client->isValid()) {
        return 1;
    }
    Form1 &a = server.form();
    Form1 &b = client->form();
    const quint16 port = freeTcpPort();
    if (!listenPanel(a, port) || !connectPanel(b, port)) {
        std::fprintf(stderr, "the two panels did not link up over loopback\n");
        return 1;
    }
    AutoReplyWindow *rulesA = showRules(a, QStringLiteral("ping"), QStringLiteral("pong"));
    AutoReplyWindow *rulesB = showRules(b, QStringLiteral("pong"), QStringLiteral("ping"));
    if (!rulesA || !rulesB) {
        std::fprintf(stderr, "the rules' windows did not show\n");
        return 1;
    }
    TableUpdates updatesA(rulesA->findChild<QTableWidget *>(QStringLiteral("replyTable")));
    TableUpdates updatesB(rulesB->findChild<QTableWidget *>(QStringLiteral("replyTable")));
    a.networkSession()->replies().setEnabled(true);
    b.networkSession()->replies().setEnabled(true);
    serveEvents(100);

    // The client's send box starts it.
    b.TCPSeText->setText(QStringLiteral("ping"));
    click(b.TCPSend);
    const StallProbe probe = serveUntil([] { return false; }, seconds * 1000);
    a.networkSession()->replies().setEnabled(false);
    b.networkSession()->replies().setEnabled(false);
    const qint64 exchanges = std::min(hits(a), hits(b));
    serveEvents(200);

    const double perSecondA = double(updatesA.passes) / seconds;
    const double perSecondB = double(updatesB.passes) / seconds;
    std::printf("two panels answering each other over loopback TCP, %d s\n", seconds);
    std::printf("exchanges/s | stall ms | table updates/s A | B   | shortest gap ms A | B\n");
    std::printf("%11.0f | %8.1f | %17.1f | %5.1f | %17.1f | %.1f\n", double(exchanges) / seconds,
        probe.longestMs, perSecondA, perSecondB, updatesA.shortestMs, updatesB.shortestMs);

    // A frame's timer may come a little early (Qt's coarse timers), never at twice the rate.
    const double mostPerSecond = 1000.0 / FrameSpacing::FrameMs * 1.1;
    bool ok = true;
    if (exchanges == 0) {
        std::fprintf(stderr, "no exchange went back and forth\n");
        ok = false;
    }
    if (updatesA.passes == 0 || updatesB.passes == 0) {
        std::fprintf(stderr, "a table never showed its hit counters\n");
        ok = false;
    }
    if (perSecondA > mostPerSecond || perSecondB > mostPerSecond) {
        std::fprintf(stderr, "a table showed its counters more often than once a frame\n");
        ok = false;
    }
    client.reset();
    a.close();
    return ok ? 0 : 1;
}
