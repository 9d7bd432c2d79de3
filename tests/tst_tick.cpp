#include "app/Form1.h"
#include "components/Winsock.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/WatchedPort.h"
#include "tests/support/WatchedSocket.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/TextArea.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// A period no test waits for, so only the ticks a test raises itself run.
const QString neverOnItsOwn = QStringLiteral("3600000");

} // namespace

// The window's tick: the clock, then the network panel's automatic send, then the serial one's.
class tst_Tick : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clockRefreshesEveryTick();
    void networkSendsFirstEachItsOwnBox();
    void emptyHexSerialBoxSendsNothing();
    void serialWaitsForTheOpenPort();
    void listeningAloneSendsNothingAndPeerCloseStops();
    void oneSharedPeriod();

private:
    template<class T> T *control(const char *name)
    {
        T *found = m_window->form().findChild<T *>(QLatin1String(name));
        Q_ASSERT(found);
        return found;
    }
    void click(const char *name) { QTest::mouseClick(control<QWidget>(name), Qt::LeftButton); }
    void tick() { Q_EMIT m_window->form().Timer1->Timer(); }
    void setBox(const char *name, const QString &text) { control<TextArea>(name)->setText(text); }

    // The network panel as a TCP client of a loopback server, connected.
    bool connectNetwork();
    bool openSerial();

    QStringList m_journal;
    std::unique_ptr<SerialWindow> m_window;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<LoopbackPeer> m_peer;
};

void tst_Tick::init()
{
    m_journal.clear();
    m_window = std::make_unique<SerialWindow>(new WatchedSocket(new Winsock, &m_journal));
    QVERIFY(m_window->isValid());
    m_window->port().journal = &m_journal;
    control<QLineEdit>("TCPTextTimer")->setText(neverOnItsOwn);
    control<QLineEdit>("COMTextTimer")->setText(neverOnItsOwn);
}

void tst_Tick::cleanup()
{
    m_peer.reset();
    m_window.reset();
    m_server.reset();
}

bool tst_Tick::connectNetwork()
{
    m_server = std::make_unique<QTcpServer>();
    if (!m_server->listen(QHostAddress::LocalHost)) {
        return false;
    }
    control<QLineEdit>("TCPIP")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>("TCPPort")->setText(QString::number(m_server->serverPort()));
    click("TCPConnect");
    if (!m_server->waitForNewConnection(5000)) {
        return false;
    }
    m_peer = std::make_unique<LoopbackPeer>(m_server->nextPendingConnection());
    return QTest::qWaitFor(
        [this] { return control<QLabel>("TCPStatus")->text() == QStringLiteral("已连接"); });
}

bool tst_Tick::openSerial()
{
    click("COMOpen");
    return m_window->form().MSComm1->PortOpen();
}

void tst_Tick::clockRefreshesEveryTick()
{
    for (int round = 0; round < 3; ++round) {
        control<QLabel>("Label3")->setText(QStringLiteral("-"));
        control<QLabel>("LabelTimer")->setText(QStringLiteral("-"));
        const QString timeBefore = Form1::CurrentTimeText();
        tick();
        const QString time = control<QLabel>("Label3")->text();
        QVERIFY2(time == timeBefore || time == Form1::CurrentTimeText(), qPrintable(time));
        QCOMPARE(time.size(), 8);
        QCOMPARE(control<QLabel>("LabelTimer")->text().size(), 10);
    }
    QVERIFY(m_journal.isEmpty());
}

void tst_Tick::networkSendsFirstEachItsOwnBox()
{
    QVERIFY(connectNetwork());
    QVERIFY(openSerial());
    setBox("TCPSeText", QStringLiteral("net"));
    setBox("COMSeText", QStringLiteral("com"));
    click("TCPCheckAuto");
    click("COMCheckAuto");
    m_journal.clear();

    tick();
    QCOMPARE(m_journal,
        QStringList({ QStringLiteral("socket text net"), QStringLiteral("port text com") }));
    QCOMPARE(m_window->pty().read(3), QByteArray("com"));
    QTRY_COMPARE(m_peer->received(), QByteArray("net"));
    QCOMPARE(m_window->form().TCPTxCount, 3);
    QCOMPARE(m_window->form().COMTxCount, 3);
}

void tst_Tick::emptyHexSerialBoxSendsNothing()
{
    QVERIFY(connectNetwork());
    QVERIFY(openSerial());
    click("TCPCheckSeHex");
    click("COMCheckSeHex");
    setBox("TCPSeText", QStringLiteral("41 42"));
    setBox("COMSeText", QString());
    click("TCPCheckAuto");
    click("COMCheckAuto");

    tick();
    QTRY_COMPARE(m_peer->received(), QByteArray("AB"));
    QCOMPARE(m_window->pty().read(1, 200), QByteArray());
    QCOMPARE(m_window->form().TCPTxCount, 2);
    QCOMPARE(m_window->form().COMTxCount, 0);
}

void tst_Tick::serialWaitsForTheOpenPort()
{
    setBox("COMSeText", QStringLiteral("x"));
    click("COMCheckAuto");
    QVERIFY(control<QCheckBox>("COMCheckAuto")->isChecked());
    tick();
    QVERIFY(m_journal.isEmpty());

    QVERIFY(openSerial());
    tick();
    QCOMPARE(m_journal, QStringList { QStringLiteral("port text x") });
    QCOMPARE(m_window->pty().read(1), QByteArray("x"));
}

void tst_Tick::listeningAloneSendsNothingAndPeerCloseStops()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    setBox("TCPSeText", QStringLiteral("srv"));
    control<QLineEdit>("TCPPort")->setText(QString::number(port));
    click("TCPCheckServer");
    click("TCPUDPServer");
    QCOMPARE(control<QLabel>("TCPStatus")->text(), QStringLiteral("侦听中"));
    click("TCPCheckAuto");

    // The tick tries, but nothing is connected: nothing goes out and nothing is counted.
    tick();
    tick();
    QCOMPARE(m_window->form().TCPTxCount, 0);
    QCOMPARE(control<QLabel>("TCPCountTx")->text(), QStringLiteral("TX：0"));

    m_peer.reset(LoopbackPeer::connectTo(port));
    QTRY_COMPARE(control<QLabel>("TCPStatus")->text(), QStringLiteral("已侦听"));
    tick();
    QTRY_COMPARE(m_peer->received(), QByteArray("srv"));
    QCOMPARE(m_window->form().TCPTxCount, 3);

    m_peer->socket()->disconnectFromHost();
    QTRY_COMPARE(control<QLabel>("TCPStatus")->text(), QStringLiteral("未连接"));
    m_journal.clear();
    tick();
    QVERIFY(m_journal.isEmpty());
    QCOMPARE(m_window->form().TCPTxCount, 3);
}

// The real timer: the period set last by either box serves the clock and both panels.
void tst_Tick::oneSharedPeriod()
{
    PeriodicTimer *timer = m_window->form().Timer1;
    QVERIFY(connectNetwork());
    setBox("TCPSeText", QStringLiteral("n"));
    control<QLineEdit>("TCPTextTimer")->setText(QStringLiteral("200"));
    click("TCPCheckAuto");
    QCOMPARE(timer->Interval(), 200);
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().size() >= 3, 3000);

    click("TCPCheckAuto");
    QCOMPARE(timer->Interval(), 200);
    QVERIFY(timer->Enabled());
    control<QLabel>("Label3")->setText(QStringLiteral("-"));
    QTRY_VERIFY_WITH_TIMEOUT(control<QLabel>("Label3")->text() != QStringLiteral("-"), 1000);

    control<QLineEdit>("TCPTextTimer")->setText(QStringLiteral("2000"));
    click("TCPCheckAuto");
    QCOMPARE(timer->Interval(), 2000);
    QVERIFY(openSerial());
    setBox("COMSeText", QStringLiteral("c"));
    control<QLineEdit>("COMTextTimer")->setText(QStringLiteral("500"));
    click("COMCheckAuto");
    QCOMPARE(timer->Interval(), 500);

    m_peer->clearReceived();
    QCOMPARE(m_window->pty().read(2, 3000), QByteArray("cc"));
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().size() >= 2, 3000);
}

QTEST_MAIN(tst_Tick)
#include "tst_tick.moc"
