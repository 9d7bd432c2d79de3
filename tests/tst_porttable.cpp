/*
 * Checks how the port table's text is read, edited and saved, with no application object or
 * window. Reading is tested first: a port's device comes from its last valid line, or from the
 * built-in table when there is none. withDevice() changes one port's device in a text, and
 * writeDevice() does the same to a file, so the file test uses withDevice() for its expected
 * result. An edit has to leave the rest of the text as it was, since people write comments into
 * the table by hand.
 */
#include "components/PortTable.h"
#include "components/SerialChoices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
    void withDevice_data();
    void withDevice();
    void writeDeviceKeepsTheRest();
    void writeDeviceRefused_data();
    void writeDeviceRefused();
};

// The rows stand at the ends of the three ranges: COM1 to COM4 are ttyS0 to ttyS3, COM5 to COM10
// are ttyUSB0 to ttyUSB5, and COM11 to COM16 are ttyACM0 to ttyACM5.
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
    // Ports on either side of 1 to 16 get an empty string and not the nearest device.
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

    // This is COM3's built-in device. A row that expects it says that its line does not count for
    // COM3 and the fallback is used.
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
    // The mark stands right before the first name, so unless it is skipped the line would not
    // begin with COM.
    QTest::newRow("byte order mark") << QStringLiteral("\uFEFFCOM3 /dev/ttyUSB0\n") << 3 << usb;
    QTest::newRow("two-digit port") << QStringLiteral("COM16 /dev/ttyUSB0\n") << 16 << usb;
    QTest::newRow("commented out") << QStringLiteral("# COM3 /dev/ttyUSB0\n") << 3 << com3;
    QTest::newRow("relative path") << QStringLiteral("COM3 ttyUSB0\n") << 3 << com3;
    QTest::newRow("path missing") << QStringLiteral("COM3\n") << 3 << com3;
    // A line with a third word is dropped as a whole; its first two words are not used.
    QTest::newRow("extra word") << QStringLiteral("COM3 /dev/ttyUSB0 x\n") << 3 << com3;
    QTest::newRow("no blank") << QStringLiteral("COM3/dev/ttyUSB0\n") << 3 << com3;
    QTest::newRow("port 0 line ignored") << QStringLiteral("COM0 /dev/ttyUSB0\n") << 3 << com3;
    // The number must be read to its end: stopping after one digit would turn COM17 into COM1.
    QTest::newRow("port 17 not mistaken for 1")
        << QStringLiteral("COM17 /dev/ttyUSB0\n") << 1 << QStringLiteral("/dev/ttyS0");
    // QString::toInt() accepts a leading plus, so conversion alone would read this as port 3. The
    // name must hold digits only.
    QTest::newRow("number with sign") << QStringLiteral("COM+3 /dev/ttyUSB0\n") << 3 << com3;
    QTest::newRow("not a COM name") << QStringLiteral("TTY3 /dev/ttyUSB0\n") << 3 << com3;
    QTest::newRow("last valid line wins")
        << QStringLiteral("COM3 /dev/ttyUSB1\nCOM3 /dev/ttyUSB0\n") << 3 << usb;
    // Only a valid line can override an earlier one. The second line's path is relative, so the
    // first still holds.
    QTest::newRow("malformed later line keeps earlier one")
        << QStringLiteral("COM3 /dev/ttyUSB0\nCOM3 ttyUSB1\n") << 3 << usb;
    // The range is checked for the port asked as well, whatever the table says.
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
    // Invalid bytes would be decoded to replacement characters and encode to something else, so
    // the round trip shows them.
    QCOMPARE(text.toUtf8(), bytes); // valid UTF-8
    QVERIFY(text.startsWith(u'#'));

    // Every port is listed explicitly, not left to the fallback.
    QMap<int, QString> builtIn;
    for (int port = SerialChoices::FirstPort; port <= SerialChoices::LastPort; ++port) {
        builtIn.insert(port, PortTable::builtInDevice(port));
    }
    // entries() is compared because device() would fill a missing line from the built-in table and
    // hide the gap. Here a missing port leaves the map short and the check fails.
    QCOMPARE(PortTable::entries(text), builtIn);
}

// The last column is the whole text expected, so a lost blank, comment or line end fails as surely
// as a wrong device. Refused rows expect the table back unchanged.
void TestPortTable::withDevice_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("written");

    const QString link = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
    const QString node = QStringLiteral("/dev/ttyUSB3");

    QTest::newRow("replace a line")
        << QStringLiteral("COM1 /dev/ttyS0\nCOM3 /dev/ttyS2\nCOM4 /dev/ttyS3\n") << 3 << link
        << QStringLiteral("COM1 /dev/ttyS0\nCOM3 %1\nCOM4 /dev/ttyS3\n").arg(link);
    QTest::newRow("add a missing line") << QStringLiteral("COM1 /dev/ttyS0\n") << 7 << node
                                        << QStringLiteral("COM1 /dev/ttyS0\nCOM7 /dev/ttyUSB3\n");
    // The old last line must be ended first, or the new one would run on as "/dev/ttyS0COM2".
    QTest::newRow("add after a last line without its end") << QStringLiteral(
        "COM1 /dev/ttyS0") << 2 << node << QStringLiteral("COM1 /dev/ttyS0\nCOM2 /dev/ttyUSB3\n");
    QTest::newRow("empty table") << QString() << 16 << node
                                 << QStringLiteral("COM16 /dev/ttyUSB3\n");
    QTest::newRow("comments and blank lines kept")
        << QStringLiteral("# bench table\n\nCOM3 /dev/ttyS2\n\n# spare\nCOM5 /dev/ttyUSB0\n") << 3
        << link
        << QStringLiteral("# bench table\n\nCOM3 %1\n\n# spare\nCOM5 /dev/ttyUSB0\n").arg(link);
    // The tab before the device and the three blanks after it are kept; only the device itself is
    // replaced.
    QTest::newRow("comment after the line kept")
        << QStringLiteral("COM3\t/dev/ttyS2   # the scope\n") << 3 << node
        << QStringLiteral("COM3\t/dev/ttyUSB3   # the scope\n");
    QTest::newRow("commented-out line left, new one added")
        << QStringLiteral("# COM3 /dev/ttyS2\n") << 3 << node
        << QStringLiteral("# COM3 /dev/ttyS2\nCOM3 /dev/ttyUSB3\n");
    // The third line is malformed, so the second one decides. Changing the first would leave the
    // port's device as it was, and changing the third would revive a dead line.
    QTest::newRow("the line that counts changes")
        << QStringLiteral("COM3 /dev/ttyS2\nCOM3 /dev/ttyUSB0\nCOM3 bad\n") << 3 << node
        << QStringLiteral("COM3 /dev/ttyS2\nCOM3 /dev/ttyUSB3\nCOM3 bad\n");
    // The added line takes the line end the table already uses, so the file does not become mixed.
    QTest::newRow("CR LF kept")
        << QStringLiteral("COM1 /dev/ttyS0\r\nCOM2 /dev/ttyS1\r\n") << 4 << node
        << QStringLiteral("COM1 /dev/ttyS0\r\nCOM2 /dev/ttyS1\r\nCOM4 /dev/ttyUSB3\r\n");
    QTest::newRow("byte order mark kept") << QStringLiteral("\uFEFFCOM3 /dev/ttyS2\n") << 3 << node
                                          << QStringLiteral("\uFEFFCOM3 /dev/ttyUSB3\n");
    // COM1 is also the start of COM16, so matching by prefix would overwrite the wrong port.
    QTest::newRow("COM1 not mistaken for COM16")
        << QStringLiteral("COM16 /dev/ttyACM5\n") << 1 << node
        << QStringLiteral("COM16 /dev/ttyACM5\nCOM1 /dev/ttyUSB3\n");
    // A blank would split the path into two words, and the line would be dropped when read back.
    QTest::newRow("device with a blank refused")
        << QStringLiteral("COM3 /dev/ttyS2\n") << 3 << QStringLiteral("/dev/my tty")
        << QStringLiteral("COM3 /dev/ttyS2\n");
    QTest::newRow("relative device refused")
        << QStringLiteral("COM3 /dev/ttyS2\n") << 3 << QStringLiteral("ttyUSB3")
        << QStringLiteral("COM3 /dev/ttyS2\n");
    QTest::newRow("port 17 refused")
        << QStringLiteral("COM3 /dev/ttyS2\n") << 17 << node << QStringLiteral("COM3 /dev/ttyS2\n");
}

void TestPortTable::withDevice()
{
    QFETCH(QString, table);
    QFETCH(int, port);
    QFETCH(QString, device);
    QFETCH(QString, written);

    const QString result = PortTable::withDevice(table, port, device);
    QCOMPARE(result, written);
    // What was written must also read back. Rows with a device or port that is refused are left
    // out, since their table still gives the old device; no row uses a port below the first.
    if (PortTable::canName(device) && port <= SerialChoices::LastPort) {
        QCOMPARE(PortTable::device(port, result), device);
    }
}

void TestPortTable::writeDeviceKeepsTheRest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("MSCOMM32.OCX"));
    QFile shipped(QStringLiteral(TESSALINE_SHIPPED_PORT_TABLE));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QString before = QString::fromUtf8(shipped.readAll());
    QVERIFY(QFile::copy(shipped.fileName(), path));
    // QFile::copy() takes over the permissions too, so a copy of a read-only shipped table could
    // not be changed without this.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));

    const QString link = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
    QString error;
    QVERIFY2(PortTable::writeDevice(path, 5, link, &error), qPrintable(error));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString after = QString::fromUtf8(file.readAll());
    // Writing to the file must give exactly what the text edit gives, so the cases tested on
    // withDevice() hold for saved tables as well.
    QCOMPARE(after, PortTable::withDevice(before, 5, link));
    QCOMPARE(PortTable::device(5, after), link);
    for (int port = SerialChoices::FirstPort; port <= SerialChoices::LastPort; ++port) {
        // The other ports are compared by what they resolve to, before and after the save.
        if (port != 5) {
            QCOMPARE(PortTable::device(port, after), PortTable::device(port, before));
        }
    }
    // Only the port's device changed: every comment line is still there.
    QCOMPARE(after.count(u'#'), before.count(u'#'));
    // Nothing of the save is left beside the table.
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("MSCOMM32.OCX") });
}

// The port is valid in these rows, so the refusal comes from the path or the device. Each must
// return false and give an error text.
void TestPortTable::writeDeviceRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");

    QTest::newRow("table is a folder")
        << QStringLiteral("folder") << QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("table in a missing folder")
        << QStringLiteral("missing/MSCOMM32.OCX") << QStringLiteral("/dev/ttyUSB0");
    // A "#" starts a comment, so the line would read back as "/dev/a".
    QTest::newRow("device no line can name")
        << QStringLiteral("MSCOMM32.OCX") << QStringLiteral("/dev/a#b");
}

void TestPortTable::writeDeviceRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, device);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The first row uses this folder as the table's path. The "missing" folder of the second row
    // is deliberately not made.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(name);
    QString error;
    QVERIFY(!PortTable::writeDevice(path, 3, device, &error));
    QVERIFY(!error.isEmpty());
}

QTEST_APPLESS_MAIN(TestPortTable)
#include "tst_porttable.moc"
