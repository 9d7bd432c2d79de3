#include "components/Winsock.h"
#include "session/NetworkSession.h"
#include "tests/support/FreePorts.h"
#include "tests/support/LoopbackPeer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <limits>
#include <memory>

namespace {

using Counter = LinkCounters::Counter;

constexpr qint32 top = std::numeric_limits<qint32>::max();

void add(LinkCounters &counters, Counter counter, qint64 amount)
{
    if (counter == Counter::Tx) {
        counters.addTx(amount);
    } else {
        counters.addRx(amount);
    }
}

qint32 value(const LinkCounters &counters, Counter counter)
{
    return counter == Counter::Tx ? counters.tx() : counters.rx();
}

// Every change either counter reports, in the order it came: "tx 5", "rx 0".
class CounterChanges : public QObject
{
public:
    explicit CounterChanges(const LinkCounters &counters)
    {
        connect(&counters, &LinkCounters::txChanged, this,
            [this](qint32 tx) { seen << QStringLiteral("tx %1").arg(tx); });
        connect(&counters, &LinkCounters::rxChanged, this,
            [this](qint32 rx) { seen << QStringLiteral("rx %1").arg(rx); });
    }

    QStringList seen;
};

std::unique_ptr<NetworkSession> networkSession()
{
    return std::make_unique<NetworkSession>(std::make_unique<Winsock>());
}

} // namespace

Q_DECLARE_METATYPE(LinkCounters::Counter)
Q_DECLARE_METATYPE(NetworkStatus)
Q_DECLARE_METATYPE(StatusColour)

class tst_Session : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void addition_data();
    void addition();
    void reset_data();
    void reset();
    void statusText_data();
    void statusText();
    void clientConnectsAndPeerLeaves();
    void serverListensAcceptsAndPeerLeaves();
    void refusedListenKeepsStatus();
    void udpBindsAndCloses();
    void peerCloseEndedByListenerIsNotEndedAgain();
};

void tst_Session::initTestCase()
{
    qRegisterMetaType<NetworkStatus>();
}

void tst_Session::addition_data()
{
    QTest::addColumn<Counter>("counter");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint32>("expected");

    const struct
    {
        const char *name;
        qint64 start;
        qint64 amount;
        qint32 expected;
    } rows[] = {
        { "nothing", 0, 0, 0 },
        { "a few bytes", 0, 5, 5 },
        { "up to the top", top - 7, 7, top },
        { "one past the top is dropped", top, 1, top },
        { "past the top from below is dropped", top - 7, 8, top - 7 },
        { "far past the range is dropped", 3, qint64(1) << 40, 3 },
        { "a negative amount is dropped", 5, -1, 5 },
    };
    for (const Counter counter : { Counter::Tx, Counter::Rx }) {
        for (const auto &row : rows) {
            QTest::addRow("%s: %s", counter == Counter::Tx ? "tx" : "rx", row.name)
                << counter << row.start << row.amount << row.expected;
        }
    }
}

void tst_Session::addition()
{
    QFETCH(Counter, counter);
    QFETCH(qint64, start);
    QFETCH(qint64, amount);
    QFETCH(qint32, expected);

    LinkCounters counters;
    add(counters, counter, start);
    QCOMPARE(value(counters, counter), qint32(start));
    const CounterChanges changes(counters);

    add(counters, counter, amount);
    QCOMPARE(value(counters, counter), expected);
    QCOMPARE(value(counters, counter == Counter::Tx ? Counter::Rx : Counter::Tx), 0);
    // A change is told once, with the new count; an addition that was dropped tells nothing.
    const QString name = counter == Counter::Tx ? QStringLiteral("tx") : QStringLiteral("rx");
    QCOMPARE(changes.seen,
        expected == start ? QStringList()
                          : QStringList { name + QStringLiteral(" %1").arg(expected) });
}

void tst_Session::reset_data()
{
    QTest::addColumn<Counter>("first");
    QTest::addColumn<qint64>("tx");
    QTest::addColumn<qint64>("rx");
    QTest::addColumn<QStringList>("changes");

    QTest::newRow("tx first") << Counter::Tx << qint64(11) << qint64(12)
                              << QStringList { "tx 0", "rx 0" };
    QTest::newRow("rx first") << Counter::Rx << qint64(11) << qint64(12)
                              << QStringList { "rx 0", "tx 0" };
    QTest::newRow("at the top") << Counter::Tx << qint64(top) << qint64(top)
                                << QStringList { "tx 0", "rx 0" };
    QTest::newRow("only rx counted")
        << Counter::Tx << qint64(0) << qint64(3) << QStringList { "rx 0" };
    QTest::newRow("both zero already") << Counter::Rx << qint64(0) << qint64(0) << QStringList();
}

void tst_Session::reset()
{
    QFETCH(Counter, first);
    QFETCH(qint64, tx);
    QFETCH(qint64, rx);
    QFETCH(QStringList, changes);

    LinkCounters counters;
    counters.addTx(tx);
    counters.addRx(rx);
    const CounterChanges seen(counters);
    counters.reset(first);
    QCOMPARE(counters.tx(), 0);
    QCOMPARE(counters.rx(), 0);
    QCOMPARE(seen.seen, changes);
    // Counting starts again from zero.
    counters.addTx(2);
    QCOMPARE(counters.tx(), 2);
}

void tst_Session::statusText_data()
{
    QTest::addColumn<NetworkStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<StatusColour>("colour");

    QTest::newRow("not connected")
        << NetworkStatus::NotConnected << QStringLiteral("未连接") << StatusColour::ButtonText;
    QTest::newRow("listening") << NetworkStatus::Listening << QStringLiteral("侦听中")
                               << StatusColour::Kept;
    QTest::newRow("connected") << NetworkStatus::Connected << QStringLiteral("已连接")
                               << StatusColour::Red;
    QTest::newRow("serving") << NetworkStatus::Serving << QStringLiteral("已侦听")
                             << StatusColour::Red;
    QTest::newRow("udp bound") << NetworkStatus::UdpBound << QStringLiteral("UDP已侦听")
                               << StatusColour::Red;
}

void tst_Session::statusText()
{
    QFETCH(NetworkStatus, status);
    QFETCH(QString, text);
    QFETCH(StatusColour, colour);

    QCOMPARE(NetworkStatusText(status), text);
    QCOMPARE(NetworkStatusColour(status), colour);
}

void tst_Session::clientConnectsAndPeerLeaves()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    const auto session = networkSession();
    QSignalSpy statuses(session.get(), &NetworkSession::statusChanged);
    QVERIFY(statuses.isValid());

    QVERIFY(session->connectTo(QStringLiteral("127.0.0.1"), peer.serverPort()));
    // Nothing is up until the socket says so.
    QCOMPARE(session->status(), NetworkStatus::NotConnected);
    QVERIFY(!session->linkUp());
    QTRY_COMPARE(session->status(), NetworkStatus::Connected);
    QVERIFY(session->linkUp());
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses.at(0).at(0).value<NetworkStatus>(), NetworkStatus::Connected);

    QTRY_VERIFY(peer.hasPendingConnections());
    QTcpSocket *far = peer.nextPendingConnection();
    QVERIFY(far);
    far->disconnectFromHost();
    QTRY_COMPARE(session->status(), NetworkStatus::NotConnected);
    QCOMPARE(session->Winsock1().state(), SocketComponent::State::Closed);
    QVERIFY(!session->linkUp());
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(statuses.at(1).at(0).value<NetworkStatus>(), NetworkStatus::NotConnected);
}

void tst_Session::serverListensAcceptsAndPeerLeaves()
{
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    const auto session = networkSession();
    NetworkSession &served = *session;
    connect(&served.Winsock1(), &SocketComponent::ConnectionRequest, &served,
        [&served](qint32 requestID) { served.accept(requestID); });
    QSignalSpy statuses(session.get(), &NetworkSession::statusChanged);
    QVERIFY(statuses.isValid());

    QVERIFY(session->listen(port));
    QCOMPARE(session->status(), NetworkStatus::Listening);
    // A listener with no peer counts as a link for automatic sending.
    QVERIFY(session->linkUp());

    std::unique_ptr<LoopbackPeer> far(LoopbackPeer::connectTo(port));
    QTRY_COMPARE(session->status(), NetworkStatus::Serving);
    QCOMPARE(session->Winsock1().state(), SocketComponent::State::Connected);
    QTRY_VERIFY(far->isConnected());

    far->socket()->disconnectFromHost();
    QTRY_COMPARE(session->status(), NetworkStatus::NotConnected);
    // After the peer, nothing listens any more.
    QCOMPARE(session->Winsock1().state(), SocketComponent::State::Closed);
    QCOMPARE(statuses.size(), 3);
    QCOMPARE(statuses.at(0).at(0).value<NetworkStatus>(), NetworkStatus::Listening);
    QCOMPARE(statuses.at(1).at(0).value<NetworkStatus>(), NetworkStatus::Serving);
    QCOMPARE(statuses.at(2).at(0).value<NetworkStatus>(), NetworkStatus::NotConnected);
}

void tst_Session::refusedListenKeepsStatus()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any));
    const auto session = networkSession();
    QSignalSpy statuses(session.get(), &NetworkSession::statusChanged);
    QVERIFY(statuses.isValid());

    QVERIFY(!session->listen(holder.serverPort()));
    QCOMPARE(session->status(), NetworkStatus::NotConnected);
    QVERIFY(!session->linkUp());
    QCOMPARE(statuses.size(), 0);
}

void tst_Session::udpBindsAndCloses()
{
    const quint16 port = freeUdpPort();
    QVERIFY(port != 0);
    const auto session = networkSession();
    QSignalSpy statuses(session.get(), &NetworkSession::statusChanged);
    QVERIFY(statuses.isValid());

    QVERIFY(session->bind(QStringLiteral("127.0.0.1"), port, QString::number(port)));
    QCOMPARE(session->status(), NetworkStatus::UdpBound);
    QCOMPARE(session->Winsock1().state(), SocketComponent::State::Bound);
    QVERIFY(session->linkUp());

    session->closeLink(true);
    QCOMPARE(session->status(), NetworkStatus::NotConnected);
    QCOMPARE(session->Winsock1().state(), SocketComponent::State::Closed);
    QCOMPARE(session->Winsock1().Protocol(), int(SocketComponent::ProtocolTcp));
    QCOMPARE(statuses.size(), 2);
}

void tst_Session::peerCloseEndedByListenerIsNotEndedAgain()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    // Declared before the session, whose socket still tells of its close as it goes.
    int heard = 0;
    QStringList events;
    const auto session = networkSession();
    NetworkSession &link = *session;
    // As the panel does: it ends the link its own way when the peer leaves.
    connect(&link, &NetworkSession::peerClosed, &link, [&link, &heard] {
        ++heard;
        link.closeLink(false);
    });
    connect(&link.Winsock1(), &SocketComponent::LinkEvent, &link,
        [&events](const QString &what) { events << what; });
    QSignalSpy statuses(session.get(), &NetworkSession::statusChanged);
    QVERIFY(statuses.isValid());

    QVERIFY(link.connectTo(QStringLiteral("127.0.0.1"), peer.serverPort()));
    QTRY_COMPARE(link.status(), NetworkStatus::Connected);
    QTRY_VERIFY(peer.hasPendingConnections());
    peer.nextPendingConnection()->disconnectFromHost();
    QTRY_COMPARE(link.status(), NetworkStatus::NotConnected);
    QCOMPARE(heard, 1);
    QCOMPARE(events.count(QStringLiteral("closed")), 1);
    QCOMPARE(statuses.size(), 2);
}

QTEST_GUILESS_MAIN(tst_Session)

#include "tst_session.moc"
