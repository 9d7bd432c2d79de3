#include "components/MSComm.h"
#include "tests/support/PtyPair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// The port table in a temporary folder, as the data folder would hold it.
class TableDir
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString tablePath() const { return m_dir.filePath(QStringLiteral("MSCOMM32.OCX")); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    bool write(const QString &text) const
    {
        QFile file(tablePath());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(text.toUtf8()) == text.toUtf8().size();
    }

private:
    QTemporaryDir m_dir;
};

// Every OnComm with the CommEvent it carried.
class EventLog
{
public:
    explicit EventLog(MSComm &comm)
        : m_spy(&comm, &MSComm::OnComm)
    {
        QObject::connect(&comm, &MSComm::OnComm, &comm, [this, &comm] {
            events.append(comm.CommEvent());
            if (onEvent) {
                onEvent(comm.CommEvent());
            }
        });
    }
    bool isValid() const { return m_spy.isValid(); }
    int count() const { return int(m_spy.count()); }
    qsizetype countOf(int event) const { return events.count(event); }

    QList<int> events;
    std::function<void(int)> onEvent;

private:
    QSignalSpy m_spy;
};

// What cfgetospeed reports for a rate set through termios2 (the kernel's BOTHER).
constexpr uint customSpeed = 0010000;

bool output(MSComm &comm, const QVariant &payload)
{
    if (payload.typeId() == QMetaType::QString) {
        return comm.Output(payload.toString());
    }
    return comm.Output(payload.toByteArray());
}

termios slaveTermios(const PtyPair &pty)
{
    termios tio = {};
    if (!pty.slaveTermios(&tio)) {
        qWarning("cannot read the pty's termios");
    }
    return tio;
}

} // namespace

class TestMSComm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void membersRefuseValuesOutOfRange_data();
    void membersRefuseValuesOutOfRange();
    void refusedWhenClosed();

    void opensThroughPortTable_data();
    void opensThroughPortTable();
    void readsTableAtEveryOpen();
    void openFails_data();
    void openFails();

    void settingsRules_data();
    void settingsRules();
    void settingsOnPty_data();
    void settingsOnPty();
    void settingsKeptAcrossCloseAndOpen();
    void openShowsSettingsInForce();

    void outputReachesDevice_data();
    void outputReachesDevice();
    void outputRefusedWhileQueueFull();
    void sendEventAfterDrain_data();
    void sendEventAfterDrain();

    void inputTakesAllThatWaits_data();
    void inputTakesAllThatWaits();
    void splitCharacterComesOutWhole_data();
    void splitCharacterComesOutWhole();
    void heldBackBytesComeFirstInBinary();
    void discardWaitingInput();
    void receiveEventThreshold_data();
    void receiveEventThreshold();
    void receiveEventsComeFromEventLoop();

    void lostDeviceClosesPortOnce_data();
    void lostDeviceClosesPortOnce();

private:
    // Opens COM3 of a fresh table that points it at device.
    static bool openOn(MSComm &comm, const TableDir &table, const QString &device);
};

bool TestMSComm::openOn(MSComm &comm, const TableDir &table, const QString &device)
{
    return table.write(QStringLiteral("COM3 %1\n").arg(device)) && comm.setCommPort(3)
        && comm.setPortOpen(true) && comm.PortOpen();
}

void TestMSComm::membersRefuseValuesOutOfRange_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accepted");

    const auto ranged = [](const char *member, int low, int high) {
        const QString name = QString::fromLatin1(member);
        QTest::addRow("%s lowest", member) << name << low << true;
        QTest::addRow("%s highest", member) << name << high << true;
        QTest::addRow("%s below", member) << name << low - 1 << false;
        QTest::addRow("%s above", member) << name << high + 1 << false;
    };
    ranged("CommPort", 1, 16);
    ranged("InBufferSize", 1, 32767);
    ranged("OutBufferSize", 1, 32767);
    ranged("InputMode", 0, 1);
    ranged("InputLen", 0, 32767);
    ranged("RThreshold", 0, 32767);
    ranged("SThreshold", 0, 32767);
    QTest::newRow("InBufferCount 0 discards") << QStringLiteral("InBufferCount") << 0 << true;
    QTest::newRow("InBufferCount 1") << QStringLiteral("InBufferCount") << 1 << false;
    QTest::newRow("OutBufferCount 0 discards") << QStringLiteral("OutBufferCount") << 0 << true;
    QTest::newRow("OutBufferCount 1") << QStringLiteral("OutBufferCount") << 1 << false;
}

void TestMSComm::membersRefuseValuesOutOfRange()
{
    QFETCH(QString, member);
    QFETCH(int, value);
    QFETCH(bool, accepted);

    TableDir table;
    MSComm comm(table.tablePath());
    const QHash<QString, std::pair<std::function<int()>, std::function<bool(int)>>> members = {
        { QStringLiteral("CommPort"),
            { [&] { return comm.CommPort(); }, [&](int v) { return comm.setCommPort(v); } } },
        { QStringLiteral("InBufferSize"),
            { [&] { return comm.InBufferSize(); },
                [&](int v) { return comm.setInBufferSize(v); } } },
        { QStringLiteral("OutBufferSize"),
            { [&] { return comm.OutBufferSize(); },
                [&](int v) { return comm.setOutBufferSize(v); } } },
        { QStringLiteral("InputMode"),
            { [&] { return comm.InputMode(); }, [&](int v) { return comm.setInputMode(v); } } },
        { QStringLiteral("InputLen"),
            { [&] { return comm.InputLen(); }, [&](int v) { return comm.setInputLen(v); } } },
        { QStringLiteral("RThreshold"),
            { [&] { return comm.RThreshold(); }, [&](int v) { return comm.setRThreshold(v); } } },
        { QStringLiteral("SThreshold"),
            { [&] { return comm.SThreshold(); }, [&](int v) { return comm.setSThreshold(v); } } },
        { QStringLiteral("InBufferCount"),
            { [&] { return comm.InBufferCount(); },
                [&](int v) { return comm.setInBufferCount(v); } } },
        { QStringLiteral("OutBufferCount"),
            { [&] { return comm.OutBufferCount(); },
                [&](int v) { return comm.setOutBufferCount(v); } } },
    };
    QVERIFY(members.contains(member));
    const auto &[get, set] = members.value(member);
    const int before = get();
    QCOMPARE(set(value), accepted);
    QCOMPARE(get(), accepted ? value : before);
}

void TestMSComm::refusedWhenClosed()
{
    TableDir table;
    MSComm comm(table.tablePath());
    QVERIFY(!comm.PortOpen());
    QVERIFY(!comm.Input().isValid());
    QCOMPARE(comm.lastInputByteCount(), 0);
    QVERIFY(!comm.Output(QStringLiteral("abc")));
    QVERIFY(!comm.Output(QByteArray("abc")));
    QCOMPARE(comm.InBufferCount(), 0);
    QCOMPARE(comm.OutBufferCount(), 0);
    QVERIFY(comm.setInBufferCount(0));
    QVERIFY(comm.setOutBufferCount(0));
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.PortOpen());
}

void TestMSComm::opensThroughPortTable_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("device path") << false;
    QTest::newRow("symbolic link to the device") << true;
}

void TestMSComm::opensThroughPortTable()
{
    QFETCH(bool, throughLink);
    PtyPair pty;
    QVERIFY(pty.isValid());
    QVERIFY(!pty.linkPath().isEmpty());
    TableDir table;
    const QString device = throughLink ? pty.linkPath() : pty.slavePath();
    QVERIFY(table.write(QStringLiteral("# test table\nCOM1 /dev/null\nCOM3 %1\n").arg(device)));

    MSComm comm(table.tablePath());
    QVERIFY(comm.setCommPort(3));
    QVERIFY(comm.setPortOpen(true));
    QVERIFY(comm.PortOpen());

    // The port number is fixed while open; asking for the same one is fine.
    QVERIFY(!comm.setCommPort(4));
    QCOMPARE(comm.CommPort(), 3);
    QVERIFY(comm.setCommPort(3));
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(comm.PortOpen());

    QVERIFY(comm.Output(QByteArray("ping")));
    QCOMPARE(pty.read(4), QByteArray("ping"));
    QVERIFY(pty.write("pong"));
    QVERIFY(comm.setInputMode(SerialPortComponent::InputModeBinary));
    QTRY_COMPARE(comm.InBufferCount(), 4);
    QCOMPARE(comm.Input(), QVariant(QByteArray("pong")));

    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.PortOpen());
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(comm.setCommPort(4));
}

void TestMSComm::readsTableAtEveryOpen()
{
    PtyPair first;
    PtyPair second;
    QVERIFY(first.isValid() && second.isValid());
    TableDir table;
    MSComm comm(table.tablePath());

    QVERIFY(openOn(comm, table, first.slavePath()));
    QVERIFY(comm.Output(QByteArray("1")));
    QCOMPARE(first.read(1), QByteArray("1"));
    QVERIFY(comm.setPortOpen(false));

    QVERIFY(openOn(comm, table, second.slavePath()));
    QVERIFY(comm.Output(QByteArray("2")));
    QCOMPARE(second.read(1), QByteArray("2"));
}

void TestMSComm::openFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing device") << QStringLiteral("missing");
    QTest::newRow("regular file") << QStringLiteral("file");
    QTest::newRow("directory") << QStringLiteral("directory");
    QTest::newRow("not a terminal (/dev/null)") << QStringLiteral("null");
    QTest::newRow("relative path falls back to missing built-in") << QStringLiteral("relative");
    QTest::newRow("held by another instance") << QStringLiteral("held");
    QTest::newRow("held, asked through a link") << QStringLiteral("held-link");
    QTest::newRow("held through a link, asked by path") << QStringLiteral("link-held");
}

void TestMSComm::openFails()
{
    QFETCH(QString, kind);
    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    QVERIFY(table.isValid());

    QString device;
    QString holderDevice;
    if (kind == u"missing") {
        device = table.filePath(QStringLiteral("no-such-device"));
    } else if (kind == u"file") {
        device = table.filePath(QStringLiteral("plain"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    } else if (kind == u"directory") {
        device = table.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkdir(device));
    } else if (kind == u"null") {
        device = QStringLiteral("/dev/null");
    } else if (kind == u"relative") {
        // COM16's built-in device, an ACM modem, is not there in the test machine.
        if (QFile::exists(QStringLiteral("/dev/ttyACM5"))) {
            QSKIP("this machine has COM16's built-in device");
        }
        device = QStringLiteral("ttyACM5");
    } else if (kind == u"held") {
        device = pty.slavePath();
        holderDevice = pty.slavePath();
    } else if (kind == u"held-link") {
        device = pty.linkPath();
        holderDevice = pty.slavePath();
    } else {
        device = pty.slavePath();
        holderDevice = pty.linkPath();
    }
    const int port = kind == u"relative" ? 16 : 3;
    const QString lines = QStringLiteral("COM1 %1\nCOM%2 %3\n").arg(holderDevice).arg(port);
    QVERIFY(table.write(lines.arg(device)));

    MSComm holder(table.tablePath());
    if (!holderDevice.isEmpty()) {
        QVERIFY(holder.setPortOpen(true));
    }

    MSComm comm(table.tablePath());
    QVERIFY(comm.setCommPort(port));
    QVERIFY(comm.setSettings(QStringLiteral("1200,n,8,1")));
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.PortOpen());
    QCOMPARE(comm.CommPort(), port);
    QCOMPARE(comm.Settings(), QStringLiteral("1200,n,8,1"));

    if (!holderDevice.isEmpty()) {
        // The instance that holds the device keeps it, undisturbed.
        QVERIFY(holder.PortOpen());
        QVERIFY(holder.Output(QByteArray("still")));
        QCOMPARE(pty.read(5), QByteArray("still"));
        // Once released, the device opens.
        QVERIFY(holder.setPortOpen(false));
        QVERIFY(comm.setPortOpen(true));
    }
}

void TestMSComm::settingsRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack"); // empty: refused

    const auto accepted = [](const char *name, const char *text, const char *readBack) {
        QTest::newRow(name) << QString::fromLatin1(text) << QString::fromLatin1(readBack);
    };
    const auto refused = [](const char *name, const char *text) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString();
    };
    accepted("default of the window", "115200,n,8,1", "115200,n,8,1");
    accepted("upper-case parity", "9600,E,7,1", "9600,e,7,1");
    accepted("odd parity", "19200,o,8,1", "19200,o,8,1");
    accepted("mark code 1", "1200,1,8,1", "1200,m,8,1");
    accepted("space code 0", "1200,0,6,2", "1200,s,6,2");
    accepted("mark letter", "1200,M,8,1", "1200,m,8,1");
    accepted("space letter", "1200,s,7,2", "1200,s,7,2");
    accepted("1.5 stop bits with 5 data bits", "300,o,5,1.5", "300,o,5,1.5");
    accepted("5 data bits, 1 stop bit", "300,n,5,1", "300,n,5,1");
    accepted("2 stop bits with 6 data bits", "2400,n,6,2", "2400,n,6,2");
    accepted("custom rate", "250000,n,8,1", "250000,n,8,1");
    accepted("largest rate", "2147483647,n,8,1", "2147483647,n,8,1");
    accepted("leading zeros", "0009600,n,8,1", "9600,n,8,1");

    refused("empty", "");
    refused("rate only", "9600");
    refused("three fields", "9600,n,8");
    refused("five fields", "9600,n,8,1,1");
    refused("trailing comma", "9600,n,8,1,");
    refused("empty parity", "9600,,8,1");
    refused("leading blank", " 9600,n,8,1");
    refused("blank after rate", "9600 ,n,8,1");
    refused("trailing blank", "9600,n,8,1 ");
    refused("trailing line end", "9600,n,8,1\n");
    refused("zero rate", "0,n,8,1");
    refused("negative rate", "-9600,n,8,1");
    refused("plus sign", "+9600,n,8,1");
    refused("rate past 32 bits", "2147483648,n,8,1");
    refused("fractional rate", "9600.0,n,8,1");
    refused("rate with letters", "96k,n,8,1");
    refused("full-width digits", "９６００,n,8,1");
    refused("unknown parity", "9600,x,8,1");
    refused("parity code 2", "9600,2,8,1");
    refused("two parity letters", "9600,no,8,1");
    refused("4 data bits", "9600,n,4,1");
    refused("9 data bits", "9600,n,9,1");
    refused("data bits with zero", "9600,n,08,1");
    refused("0 stop bits", "9600,n,8,0");
    refused("3 stop bits", "9600,n,8,3");
    refused("1.0 stop bits", "9600,n,8,1.0");
    refused("1.5 stop bits with 6 data bits", "9600,n,6,1.5");
    refused("1.5 stop bits with 7 data bits", "9600,n,7,1.5");
    refused("1.5 stop bits with 8 data bits", "9600,n,8,1.5");
    refused("2 stop bits with 5 data bits", "57600,o,5,2");
}

void TestMSComm::settingsRules()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);

    TableDir table;
    MSComm comm(table.tablePath());
    const QString before = QStringLiteral("1200,o,7,2");
    QVERIFY(comm.setSettings(before));
    QCOMPARE(comm.setSettings(text), !readBack.isEmpty());
    QCOMPARE(comm.Settings(), readBack.isEmpty() ? before : readBack);
}

void TestMSComm::settingsOnPty_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack"); // empty: refused, "9600,n,8,1" stays
    QTest::addColumn<uint>("speed");
    QTest::addColumn<bool>("twoStopBits");

    const auto carried = [](const char *name, const char *text, const char *shown, speed_t speed,
                             bool twoStopBits) {
        QTest::newRow(name) << QString::fromLatin1(text) << QString::fromLatin1(shown)
                            << uint(speed) << twoStopBits;
    };
    carried("faster rate", "115200,n,8,1", "115200,n,8,1", B115200, false);
    carried("slower rate", "300,n,8,1", "300,n,8,1", B300, false);
    carried("two stop bits", "38400,N,8,2", "38400,n,8,2", B38400, true);
    carried("same as now", "9600,n,8,1", "9600,n,8,1", B9600, false);
    carried("custom rate", "250000,n,8,1", "250000,n,8,1", customSpeed, false);

    // A pty keeps CS8 and no parity whatever is asked; those texts must be refused.
    const auto refused = [](const char *name, const char *text) {
        QTest::newRow(name) << QString::fromLatin1(text) << QString() << uint(B9600) << false;
    };
    refused("even parity", "115200,e,8,1");
    refused("odd parity", "115200,o,8,2");
    refused("mark parity", "115200,1,8,1");
    refused("space parity", "115200,s,8,1");
    refused("7 data bits", "115200,n,7,1");
    refused("6 data bits", "115200,n,6,2");
    refused("5 data bits and 1.5 stop bits", "115200,n,5,1.5");
    refused("malformed", "115200,n,8");
}

void TestMSComm::settingsOnPty()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    QFETCH(uint, speed);
    QFETCH(bool, twoStopBits);

    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    QVERIFY(comm.setSettings(QStringLiteral("9600,n,8,1")));
    QVERIFY(openOn(comm, table, pty.slavePath()));
    termios tio = slaveTermios(pty);
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B9600));

    QCOMPARE(comm.setSettings(text), !readBack.isEmpty());
    QCOMPARE(comm.Settings(), readBack.isEmpty() ? QStringLiteral("9600,n,8,1") : readBack);

    tio = slaveTermios(pty);
    QCOMPARE(uint(cfgetospeed(&tio)), speed);
    QCOMPARE((tio.c_cflag & CSTOPB) != 0, twoStopBits);
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & PARENB, tcflag_t(0));
    QCOMPARE(tio.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF), tcflag_t(0));

    // The port still works at whatever is in force.
    QVERIFY(comm.Output(QByteArray("ok")));
    QCOMPARE(pty.read(2), QByteArray("ok"));
}

void TestMSComm::settingsKeptAcrossCloseAndOpen()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());

    QVERIFY(comm.setSettings(QStringLiteral("19200,n,8,2")));
    QVERIFY(openOn(comm, table, pty.slavePath()));
    termios tio = slaveTermios(pty);
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B19200));
    QVERIFY((tio.c_cflag & CSTOPB) != 0);

    QVERIFY(comm.setSettings(QStringLiteral("57600,n,8,1")));
    QVERIFY(comm.setPortOpen(false));
    QCOMPARE(comm.Settings(), QStringLiteral("57600,n,8,1"));

    QVERIFY(comm.setPortOpen(true));
    QCOMPARE(comm.Settings(), QStringLiteral("57600,n,8,1"));
    tio = slaveTermios(pty);
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B57600));
    QVERIFY((tio.c_cflag & CSTOPB) == 0);
}

void TestMSComm::openShowsSettingsInForce()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());

    // Accepted while closed; at open the pty carries only the rate and the stop bits.
    QVERIFY(comm.setSettings(QStringLiteral("4800,e,7,2")));
    QVERIFY(openOn(comm, table, pty.slavePath()));
    QCOMPARE(comm.Settings(), QStringLiteral("4800,n,8,2"));
    const termios tio = slaveTermios(pty);
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B4800));
    QVERIFY((tio.c_cflag & CSTOPB) != 0);
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
}

void TestMSComm::outputReachesDevice_data()
{
    QTest::addColumn<QVariant>("payload");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("GB18030 text") << QVariant(QStringLiteral("中文"))
                                  << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("text with CR LF")
        << QVariant(QStringLiteral("tldp.org\r\n")) << QByteArray("tldp.org\r\n");
    QTest::newRow("bytes, zero and high ones")
        << QVariant(QByteArray("\x00\x41\xFF\r\n", 5)) << QByteArray("\x00\x41\xFF\r\n", 5);
    QTest::newRow("empty text writes nothing") << QVariant(QString()) << QByteArray();
    QTest::newRow("empty bytes write nothing") << QVariant(QByteArray()) << QByteArray();
}

void TestMSComm::outputReachesDevice()
{
    QFETCH(QVariant, payload);
    QFETCH(QByteArray, wire);

    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    QVERIFY(openOn(comm, table, pty.slavePath()));

    QVERIFY(output(comm, payload));
    // A marker after the payload shows that nothing else went out.
    QVERIFY(comm.Output(QByteArray("|")));
    QCOMPARE(pty.read(wire.size() + 1), wire + "|");
}

void TestMSComm::outputRefusedWhileQueueFull()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    QVERIFY(openOn(comm, table, pty.slavePath()));
    QVERIFY(comm.setOutBufferSize(1024));

    // The master never reads, so the pty fills up and Qt's queue grows.
    const QByteArray chunk(1024, 'x');
    const QDeadlineTimer deadline(20000);
    bool refused = false;
    for (int i = 0; i < 10000 && !deadline.hasExpired(); ++i) {
        if (!comm.Output(chunk)) {
            refused = true;
            break;
        }
        QCoreApplication::processEvents();
    }
    QVERIFY(refused);
    QVERIFY(comm.OutBufferCount() > 1024);

    QVERIFY(comm.setOutBufferCount(0));
    QCOMPARE(comm.OutBufferCount(), 0);
    QVERIFY(comm.Output(chunk));
}

void TestMSComm::sendEventAfterDrain_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("sendEvents");
    QTest::newRow("threshold 0 raises none") << 0 << 0;
    QTest::newRow("threshold 1 raises one when drained") << 1 << 1;
}

void TestMSComm::sendEventAfterDrain()
{
    QFETCH(int, threshold);
    QFETCH(int, sendEvents);

    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    EventLog log(comm);
    QVERIFY(log.isValid());
    QVERIFY(comm.setSThreshold(threshold));
    QVERIFY(openOn(comm, table, pty.slavePath()));

    QVERIFY(comm.Output(QByteArray("abc")));
    QCOMPARE(log.count(), 0);
    QCOMPARE(pty.read(3), QByteArray("abc"));
    if (sendEvents > 0) {
        QTRY_COMPARE(log.countOf(SerialPortComponent::CommEventSend), sendEvents);
    }
    QTest::qWait(100);
    QCOMPARE(log.countOf(SerialPortComponent::CommEventSend), sendEvents);
    QCOMPARE(log.count(), sendEvents);
}

void TestMSComm::inputTakesAllThatWaits_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QVariant>("input");

    QTest::newRow("binary") << int(SerialPortComponent::InputModeBinary)
                            << QByteArray("\x00\x41\xFF", 3)
                            << QVariant(QByteArray("\x00\x41\xFF", 3));
    QTest::newRow("text GB18030") << int(SerialPortComponent::InputModeText)
                                  << QByteArray("\xD6\xD0\xCE\xC4")
                                  << QVariant(QStringLiteral("中文"));
    QTest::newRow("text with CR LF") << int(SerialPortComponent::InputModeText)
                                     << QByteArray("ok\r\n") << QVariant(QStringLiteral("ok\r\n"));
}

void TestMSComm::inputTakesAllThatWaits()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, sent);
    QFETCH(QVariant, input);

    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    QVERIFY(openOn(comm, table, pty.slavePath()));
    QVERIFY(comm.setInputMode(mode));

    QVERIFY(pty.write(sent));
    QTRY_COMPARE(comm.InBufferCount(), sent.size());
    const QVariant got = comm.Input();
    QCOMPARE(got.typeId(), input.typeId());
    QCOMPARE(got, input);
    QCOMPARE(comm.lastInputByteCount(), sent.size());
    QCOMPARE(comm.InBufferCount(), 0);

    const QVariant again = comm.Input();
    QCOMPARE(again.typeId(), input.typeId());
    QVERIFY(again.toByteArray().isEmpty());
    QCOMPARE(comm.lastInputByteCount(), 0);
}

void TestMSComm::splitCharacterComesOutWhole_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");

    const auto split = [](const char *name, const char *first, const char *second,
                           const char *firstText, const char *secondText) {
        QTest::newRow(name) << QByteArray(first) << QByteArray(second)
                            << QString::fromUtf8(firstText) << QString::fromUtf8(secondText);
    };
    split("two-byte character, 1 + 1", "A\xD6", "\xD0", "A", "中");
    split("four-byte character, 1 + 3", "\x81", "\x30\x81\x30", "", "\u0080");
    split("four-byte character, 2 + 2", "\x81\x30", "\x81\x30", "", "\u0080");
    split("four-byte character, 3 + 1", "\x81\x30\x81", "\x30", "", "\u0080");
}

void TestMSComm::splitCharacterComesOutWhole()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);

    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    QVERIFY(openOn(comm, table, pty.slavePath()));
    QVERIFY(comm.setInputMode(SerialPortComponent::InputModeText));

    QVERIFY(pty.write(first));
    QTRY_COMPARE(comm.InBufferCount(), first.size());
    QCOMPARE(comm.Input().toString(), firstText);
    QCOMPARE(comm.lastInputByteCount(), first.size());

    QVERIFY(pty.write(second));
    QTRY_COMPARE(comm.InBufferCount(), second.size());
    QCOMPARE(comm.Input().toString(), secondText);
    QCOMPARE(comm.lastInputByteCount(), second.size());
}

void TestMSComm::heldBackBytesComeFirstInBinary()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    QVERIFY(openOn(comm, table, pty.slavePath()));
    QVERIFY(comm.setInputMode(SerialPortComponent::InputModeText));

    QVERIFY(pty.write("A\xD6"));
    QTRY_COMPARE(comm.InBufferCount(), 2);
    QCOMPARE(comm.Input(), QVariant(QStringLiteral("A")));

    QVERIFY(comm.setInputMode(SerialPortComponent::InputModeBinary));
    QVERIFY(pty.write("B"));
    QTRY_COMPARE(comm.InBufferCount(), 1);
    QCOMPARE(comm.Input(),
        QVariant(QByteArray("\xD6"
                            "B")));
    // The held-back byte was counted when it arrived.
    QCOMPARE(comm.lastInputByteCount(), 1);
}

void TestMSComm::discardWaitingInput()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    QVERIFY(openOn(comm, table, pty.slavePath()));
    QVERIFY(comm.setInputMode(SerialPortComponent::InputModeText));

    QVERIFY(pty.write("A\xD6"));
    QTRY_COMPARE(comm.InBufferCount(), 2);
    QCOMPARE(comm.Input(), QVariant(QStringLiteral("A")));
    QVERIFY(pty.write("BC"));
    QTRY_COMPARE(comm.InBufferCount(), 2);

    // Discards the waiting bytes and the held-back half character alike.
    QVERIFY(comm.setInBufferCount(0));
    QCOMPARE(comm.InBufferCount(), 0);
    QVERIFY(comm.setInputMode(SerialPortComponent::InputModeBinary));
    QVERIFY(pty.write("D"));
    QTRY_COMPARE(comm.InBufferCount(), 1);
    QCOMPARE(comm.Input(), QVariant(QByteArray("D")));
}

void TestMSComm::receiveEventThreshold_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("events");
    QTest::newRow("threshold 0 raises none") << 0 << 0;
    QTest::newRow("fewer bytes than the threshold") << 4 << 0;
    QTest::newRow("threshold reached") << 3 << 1;
    QTest::newRow("threshold 1, one arrival, one event") << 1 << 1;
}

void TestMSComm::receiveEventThreshold()
{
    QFETCH(int, threshold);
    QFETCH(int, events);

    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    EventLog log(comm);
    QVERIFY(log.isValid());
    QVERIFY(comm.setRThreshold(threshold));
    QVERIFY(openOn(comm, table, pty.slavePath()));

    QVERIFY(pty.write("abc"));
    QTRY_COMPARE(comm.InBufferCount(), 3);
    QTest::qWait(100);
    QCOMPARE(log.count(), events);
    QCOMPARE(log.countOf(SerialPortComponent::CommEventReceive), events);
}

void TestMSComm::receiveEventsComeFromEventLoop()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    EventLog log(comm);
    QVERIFY(log.isValid());
    QVERIFY(openOn(comm, table, pty.slavePath()));
    QVERIFY(comm.setInputMode(SerialPortComponent::InputModeBinary));

    QVERIFY(pty.write("xyz"));
    QTRY_COMPARE(comm.InBufferCount(), 3);
    QCOMPARE(log.count(), 0);

    // Data already waits: the event still comes from the loop, not from inside the setter.
    QVERIFY(comm.setRThreshold(1));
    QCOMPARE(log.count(), 0);
    QTRY_COMPARE(log.count(), 1);
    QCOMPARE(comm.CommEvent(), int(SerialPortComponent::CommEventReceive));

    // What an Input leaves behind raises the next event, again from the loop.
    QVERIFY(comm.setInputLen(1));
    QCOMPARE(comm.Input(), QVariant(QByteArray("x")));
    QCOMPARE(log.count(), 1);
    QTRY_COMPARE(log.count(), 2);
    QCOMPARE(comm.Input(), QVariant(QByteArray("y")));
    QTRY_COMPARE(log.count(), 3);
    QCOMPARE(comm.Input(), QVariant(QByteArray("z")));
    QTest::qWait(100);
    QCOMPARE(log.count(), 3);
    QCOMPARE(log.countOf(SerialPortComponent::CommEventReceive), 3);
}

void TestMSComm::lostDeviceClosesPortOnce_data()
{
    QTest::addColumn<QByteArray>("waiting");
    QTest::newRow("idle port") << QByteArray();
    QTest::newRow("bytes still waiting") << QByteArray("xyz");
}

void TestMSComm::lostDeviceClosesPortOnce()
{
    QFETCH(QByteArray, waiting);

    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    MSComm comm(table.tablePath());
    EventLog log(comm);
    QVERIFY(log.isValid());
    QVERIFY(comm.setRThreshold(1));
    QVERIFY(comm.setSThreshold(0));
    QVERIFY(comm.setInputMode(SerialPortComponent::InputModeBinary));
    QVERIFY(openOn(comm, table, pty.slavePath()));

    bool drain = false;
    QByteArray received;
    log.onEvent = [&](int event) {
        if (event == SerialPortComponent::CommEventReceive && drain) {
            received += comm.Input().toByteArray();
        }
    };
    if (!waiting.isEmpty()) {
        // Announced, but left unread.
        QVERIFY(pty.write(waiting));
        QTRY_COMPARE(log.count(), 1);
        QCOMPARE(comm.InBufferCount(), waiting.size());
    }
    drain = true;
    log.events.clear();

    pty.closeMaster();
    // A member call that meets the dead device fails, but raises nothing from inside itself.
    const QString settings = comm.Settings();
    QVERIFY(!comm.setSettings(QStringLiteral("115200,n,8,1")));
    QCOMPARE(comm.Settings(), settings);
    QCOMPARE(log.events.size(), 0);

    QTRY_VERIFY(!comm.PortOpen());
    QTRY_COMPARE(log.countOf(SerialPortComponent::CommEventPortLost), 1);
    QCOMPARE(received, waiting);
    QCOMPARE(log.events.last(), int(SerialPortComponent::CommEventPortLost));
    QCOMPARE(log.events.size() - log.countOf(SerialPortComponent::CommEventReceive), 1);

    // Nothing more comes once the port is closed: no second loss, no spinning notifier.
    const qsizetype seen = log.events.size();
    QTest::qWait(300);
    QCOMPARE(log.events.size(), seen);
    QVERIFY(!comm.PortOpen());
    QVERIFY(!comm.Input().isValid());
    QVERIFY(!comm.Output(QByteArray("x")));
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.setPortOpen(true)); // the pty is gone
}

QTEST_GUILESS_MAIN(TestMSComm)
#include "tst_mscomm.moc"
