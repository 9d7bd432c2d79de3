/*
 * Checks how serial adapters are read from a device tree and how a live list follows them, with a
 * FakeDeviceTree standing in for the folders of the machine. A test that plugs adapters builds a
 * tree of its own, so nothing carries over to the next. The reading tests call adapters() on the
 * tree's source once and compare the result with what was plugged. The last test hands such a
 * source to SerialAdapters and then waits on its list and signals, because changes in the tree
 * reach it through the event loop.
 */
#include "components/SerialAdapters.h"
#include "tests/support/FakeDeviceTree.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using Identity = FakeDeviceTree::Identity;
// Lets an Identity be a column of a test table, as addColumn() and QFETCH find types through
// QMetaType.
Q_DECLARE_METATYPE(Identity)

namespace {

// Differs from ch340 in every field, so a value taken from the wrong adapter fails its comparison.
const Identity ftdi { QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"),
    QStringLiteral("A50285BI"), 0x0403, 0x6001 };
const Identity ch340 { QStringLiteral("USB Serial"), QStringLiteral("QinHeng Electronics"),
    QStringLiteral("5678"), 0x1a86, 0x7523 };

} // namespace

class TestSerialAdapters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void treeListsLinkedAdapters_data();
    void treeListsLinkedAdapters();
    void treeSkipsWhatLeadsNowhere();
    void treeWithoutFolders();
    void namedBy_data();
    void namedBy();
    void followsAdaptersComingAndGoing();
};

void TestSerialAdapters::treeListsLinkedAdapters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Identity>("identity");

    QTest::newRow("FTDI on ttyUSB0") << QStringLiteral("ttyUSB0") << ftdi;
    QTest::newRow("CH340 on ttyUSB3") << QStringLiteral("ttyUSB3") << ch340;
    QTest::newRow("CDC on ttyACM0")
        << QStringLiteral("ttyACM0")
        << Identity { QStringLiteral("Pico"), QStringLiteral("Raspberry Pi"),
               QStringLiteral("E6614103E7"), 0x2e8a, 0x000a };
}

void TestSerialAdapters::treeListsLinkedAdapters()
{
    QFETCH(QString, name);
    QFETCH(Identity, identity);

    FakeDeviceTree tree;
    QVERIFY(tree.isValid());
    QVERIFY(tree.plug(name, identity));

    const QList<SerialAdapter> found = tree.source()->adapters();
    QCOMPARE(found.size(), 1);
    const SerialAdapter &adapter = found.first();
    // device has its links resolved, so the expected path is resolved too; byIdLink below is the
    // link's own path and is compared as it stands.
    QCOMPARE(adapter.device, QFileInfo(tree.node(name)).canonicalFilePath());
    QCOMPARE(adapter.byIdLink, tree.byIdLink(identity));
    QCOMPARE(adapter.product, identity.product);
    QCOMPARE(adapter.manufacturer, identity.manufacturer);
    QCOMPARE(adapter.serialNumber, identity.serialNumber);
    QCOMPARE(adapter.vendorId, identity.vendorId);
    QCOMPARE(adapter.productId, identity.productId);
}

// Of three plugged adapters only ttyUSB0 keeps both node and link: ttyUSB1 loses its node and
// ttyUSB2 never gets a link, so one entry must remain.
void TestSerialAdapters::treeSkipsWhatLeadsNowhere()
{
    FakeDeviceTree tree;
    QVERIFY(tree.isValid());
    QVERIFY(tree.plug(QStringLiteral("ttyUSB0"), ftdi));
    QVERIFY(tree.plug(QStringLiteral("ttyUSB1"), ch340));
    // A node without a link is no adapter udev named.
    QVERIFY(tree.plug(QStringLiteral("ttyUSB2"),
        Identity { QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"), 1, 2 }, false));
    // A link whose node went, as udev may leave one for a moment.
    QVERIFY(QFile::remove(tree.node(QStringLiteral("ttyUSB1"))));

    const QList<SerialAdapter> found = tree.source()->adapters();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().serialNumber, ftdi.serialNumber);
}

void TestSerialAdapters::treeWithoutFolders()
{
    // No adapter was ever plugged in: udev has made no by-id folder.
    const DeviceTreeAdapters tree(
        QStringLiteral("/nonexistent/by-id"), QStringLiteral("/nonexistent/tty"));
    QVERIFY(tree.adapters().isEmpty());
    // A node sysfs knows nothing of has only its path.
    const SerialAdapter plain = tree.identity(QStringLiteral("/dev/ttyS0"));
    // Unknown texts are empty and unknown ids are -1. The parentheses around the braces keep the
    // macro from splitting its argument at their commas.
    QCOMPARE(plain, (SerialAdapter { QStringLiteral("/dev/ttyS0"), {}, {}, {}, {}, -1, -1 }));
}

void TestSerialAdapters::namedBy_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("names");

    QTest::newRow("its by-id link") << QStringLiteral("link") << true;
    QTest::newRow("its node") << QStringLiteral("node") << true;
    QTest::newRow("another link to its node") << QStringLiteral("other link") << true;
    QTest::newRow("another node") << QStringLiteral("other node") << false;
    QTest::newRow("nothing") << QString() << false;
}

void TestSerialAdapters::namedBy()
{
    QFETCH(QString, named);
    QFETCH(bool, names);

    FakeDeviceTree tree;
    QVERIFY(tree.isValid());
    QVERIFY(tree.plug(QStringLiteral("ttyUSB0"), ftdi));
    QVERIFY(tree.plug(QStringLiteral("ttyUSB1"), ch340));
    // A link to the node that is not in the by-id folder: it adds no adapter to the two found
    // below, yet must lead isNamedBy() to ttyUSB0.
    const QString otherLink = tree.node(QStringLiteral("bench-scope"));
    QVERIFY(QFile::link(tree.node(QStringLiteral("ttyUSB0")), otherLink));
    const QMap<QString, QString> paths { { QStringLiteral("link"), tree.byIdLink(ftdi) },
        { QStringLiteral("node"), tree.node(QStringLiteral("ttyUSB0")) },
        { QStringLiteral("other link"), otherLink },
        { QStringLiteral("other node"), tree.node(QStringLiteral("ttyUSB1")) } };

    const QList<SerialAdapter> found = tree.source()->adapters();
    QCOMPARE(found.size(), 2);
    // Picked by serial number, so the test does not depend on the order of the list.
    const SerialAdapter &adapter
        = found.first().serialNumber == ftdi.serialNumber ? found.first() : found.last();
    // The key of the "nothing" row is not in the map, so value() returns an empty string, and an
    // empty name must not match the adapter.
    QCOMPARE(adapter.isNamedBy(paths.value(named)), names);
}

void TestSerialAdapters::followsAdaptersComingAndGoing()
{
    FakeDeviceTree tree;
    QVERIFY(tree.isValid());
    SerialAdapters adapters(tree.source());
    QSignalSpy changed(&adapters, &SerialAdapters::changed);
    QSignalSpy scanned(&adapters, &SerialAdapters::scanned);
    QVERIFY(changed.isValid());
    QVERIFY(scanned.isValid());
    QVERIFY(adapters.list().isEmpty());

    QVERIFY(tree.plug(QStringLiteral("ttyUSB0"), ftdi));
    QTRY_COMPARE(adapters.list().size(), 1);
    QCOMPARE(changed.size(), 1);
    QVERIFY(adapters.find(tree.byIdLink(ftdi)));
    QCOMPARE(adapters.find(tree.byIdLink(ftdi))->product, ftdi.product);

    // A scan that finds the same says nothing changed.
    const qsizetype scans = scanned.size();
    // scan() finishes before it returns, so the count has risen by one without the event loop
    // running.
    adapters.scan();
    QCOMPARE(scanned.size(), scans + 1);
    QCOMPARE(changed.size(), 1);

    // A second adapter: its node first, then its link in the by-id folder the first one made.
    QVERIFY(tree.plug(QStringLiteral("ttyUSB1"), ch340, false));
    // Waits for a further scan, so that the size of 1 means the bare node was passed over and not
    // that nobody had looked yet.
    QTRY_VERIFY(scanned.size() > scans + 1);
    QCOMPARE(adapters.list().size(), 1);
    QVERIFY(tree.link(QStringLiteral("ttyUSB1"), ch340));
    QTRY_COMPARE(adapters.list().size(), 2);
    QCOMPARE(changed.size(), 2);
    QVERIFY(tree.pull(QStringLiteral("ttyUSB1"), ch340));
    QTRY_COMPARE(adapters.list().size(), 1);
    QCOMPARE(changed.size(), 3);

    QVERIFY(tree.pull(QStringLiteral("ttyUSB0"), ftdi));
    QTRY_VERIFY(adapters.list().isEmpty());
    // One signal for each change of the list: two arrivals and two departures make 4.
    QCOMPARE(changed.size(), 4);
    QVERIFY(!adapters.find(tree.byIdLink(ftdi)));
}

QTEST_GUILESS_MAIN(TestSerialAdapters)
#include "tst_serialadapters.moc"
