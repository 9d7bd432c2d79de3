#include "components/PortTable.h"
#include "components/SerialChoices.h"

#include <QFile>
#include <QTest>

class TestPortTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtInDevice_data();
    void builtInDevice();
    void device_data();
    void device();
    void shippedTableIsTheBuiltInTable();
};

void TestPortTable::builtInDevice_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");

    QTest::newRow("COM1 first UART") << 1 << QStringLiteral("/dev/ttyS0");
    QTest::newRow("COM4 last UART") << 4 << QStringLiteral("/dev/ttyS3");
    QTest::newRow("COM5 first USB adapter") << 5 << QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("COM10 last USB adapter") << 10 << QStringLiteral("/dev/ttyUSB5");
    QTest::newRow("COM11 first ACM") << 11 << QStringLiteral("/dev/ttyACM0");
    QTest::newRow("COM16 last ACM") << 16 << QStringLiteral("/dev/ttyACM5");
    QTest::newRow("port 0 has none") << 0 << QString();
    QTest::newRow("port 17 has none") << 17 << QString();
}

void TestPortTable::builtInDevice()
{
    QFETCH(int, port);
    QFETCH(QString, device);
    QCOMPARE(PortTable::builtInDevice(port), device);
}

void TestPortTable::device_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");

    const QString com3 = QStringLiteral("/dev/ttyS2");
    const QString usb = QStringLiteral("/dev/ttyUSB0");
    const QString byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00-port0");

    QTest::newRow("empty table") << QString() << 3 << com3;
    QTest::newRow("port listed") << QStringLiteral("COM3 /dev/ttyUSB0\n") << 3 << usb;
    QTest::newRow("other port listed") << QStringLiteral("COM4 /dev/ttyUSB0\n") << 3 << com3;
    QTest::newRow("by-id link") << QStringLiteral("COM3 %1\n").arg(byId) << 3 << byId;
    QTest::newRow("lower-case name") << QStringLiteral("com3 /dev/ttyUSB0\n") << 3 << usb;
    QTest::newRow("tabs and CR LF") << QStringLiteral("\tCOM3\t/dev/ttyUSB0\r\n") << 3 << usb;
    QTest::newRow("trailing comment")
        << QStringLiteral("COM3 /dev/ttyUSB0 # adapter\n") << 3 << usb;
    QTest::newRow("no final line end") << QStringLiteral("COM3 /dev/ttyUSB0") << 3 << usb;
    QTest::newRow("byte order mark") << QStringLiteral("\uFEFFCOM3 /dev/ttyUSB0\n") << 3 << usb;
    QTest::newRow("two-digit port") << QStringLiteral("COM16 /dev/ttyUSB0\n") << 16 << usb;
    QTest::newRow("commented out") << QStringLiteral("# COM3 /dev/ttyUSB0\n") << 3 << com3;
    QTest::newRow("relative path") << QStringLiteral("COM3 ttyUSB0\n") << 3 << com3;
    QTest::newRow("path missing") << QStringLiteral("COM3\n") << 3 << com3;
    QTest::newRow("extra word") << QStringLiteral("COM3 /dev/ttyUSB0 x\n") << 3 << com3;
    QTest::newRow("no blank") << QStringLiteral("COM3/dev/ttyUSB0\n") << 3 << com3;
    QTest::newRow("port 0 line ignored") << QStringLiteral("COM0 /dev/ttyUSB0\n") << 3 << com3;
    QTest::newRow("port 17 not mistaken for 1")
        << QStringLiteral("COM17 /dev/ttyUSB0\n") << 1 << QStringLiteral("/dev/ttyS0");
    QTest::newRow("number with sign") << QStringLiteral("COM+3 /dev/ttyUSB0\n") << 3 << com3;
    QTest::newRow("not a COM name") << QStringLiteral("TTY3 /dev/ttyUSB0\n") << 3 << com3;
    QTest::newRow("last valid line wins")
        << QStringLiteral("COM3 /dev/ttyUSB1\nCOM3 /dev/ttyUSB0\n") << 3 << usb;
    QTest::newRow("malformed later line keeps earlier one")
        << QStringLiteral("COM3 /dev/ttyUSB0\nCOM3 ttyUSB1\n") << 3 << usb;
    QTest::newRow("port outside range asked")
        << QStringLiteral("COM3 /dev/ttyUSB0\n") << 0 << QString();
}

void TestPortTable::device()
{
    QFETCH(QString, table);
    QFETCH(int, port);
    QFETCH(QString, device);
    QCOMPARE(PortTable::device(port, table), device);
}

void TestPortTable::shippedTableIsTheBuiltInTable()
{
    QFile file(QStringLiteral(TESSALINE_SHIPPED_PORT_TABLE));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);
    QCOMPARE(text.toUtf8(), bytes); // valid UTF-8
    QVERIFY(text.startsWith(u'#'));

    // Every port is listed explicitly, not left to the fallback.
    QMap<int, QString> builtIn;
    for (int port = SerialChoices::FirstPort; port <= SerialChoices::LastPort; ++port) {
        builtIn.insert(port, PortTable::builtInDevice(port));
    }
    QCOMPARE(PortTable::entries(text), builtIn);
}

QTEST_APPLESS_MAIN(TestPortTable)
#include "tst_porttable.moc"
