/*
 * Feeds a PendingSends queue from tables of sends and byte counts, and checks which sends it tells
 * as wholly taken and what end() reports of the rest. Sends are added first, then taken in counts
 * that ignore their borders, and end() closes the account with the part of a cut send that went
 * and the number of bytes dropped. The second test takes single bytes and expects the same sends,
 * in the same order.
 */
#include "payload/PendingSends.h"

#include <QTest>

using Sends = QList<QByteArray>;
using Takes = QList<qint64>;

class tst_PendingSends : public QObject
{
    Q_OBJECT

private slots:
    void sendsAreToldWhenWhollyTaken_data();
    void sendsAreToldWhenWhollyTaken();
    void byteByByteTellsTheSame_data();
    void byteByByteTellsTheSame();
};

void tst_PendingSends::sendsAreToldWhenWhollyTaken_data()
{
    QTest::addColumn<Sends>("sends");
    QTest::addColumn<Takes>("takes");
    QTest::addColumn<Sends>("gone");
    QTest::addColumn<QByteArray>("went");
    QTest::addColumn<qint64>("dropped");

    QTest::newRow("nothing") << Sends {} << Takes {} << Sends {} << QByteArray() << qint64(0);
    // One take may finish several sends: 6 bytes cover both, so both are told.
    QTest::newRow("all taken") << Sends { "one", "two" } << Takes { 6 } << Sends { "one", "two" }
                               << QByteArray() << qint64(0);
    QTest::newRow("none taken") << Sends { "one", "two" } << Takes {} << Sends {} << QByteArray()
                                << qint64(6);
    // Two of the six bytes went, so "on" is the cut part and 1 + 3 bytes are dropped.
    QTest::newRow("cut in the first")
        << Sends { "one", "two" } << Takes { 2 } << Sends {} << QByteArray("on") << qint64(4);
    // The second take crosses a border: it brings "one" to its end and takes the "t" of "two",
    // leaving 2 bytes.
    QTest::newRow("cut in the second") << Sends { "one", "two" } << Takes { 1, 3 }
                                       << Sends { "one" } << QByteArray("t") << qint64(2);
    QTest::newRow("empty sends add nothing")
        << Sends { "", "ab", "" } << Takes { 2 } << Sends { "ab" } << QByteArray() << qint64(0);
    QTest::newRow("more taken than waits")
        << Sends { "ab" } << Takes { 5 } << Sends { "ab" } << QByteArray() << qint64(0);
    // Neither a zero nor a negative count may move the queue, so both bytes are still there to
    // drop.
    QTest::newRow("nothing taken is no step")
        << Sends { "ab" } << Takes { 0, -1 } << Sends {} << QByteArray() << qint64(2);
}

void tst_PendingSends::sendsAreToldWhenWhollyTaken()
{
    QFETCH(Sends, sends);
    QFETCH(Takes, takes);
    QFETCH(Sends, gone);
    QFETCH(QByteArray, went);
    QFETCH(qint64, dropped);

    PendingSends pending;
    qint64 total = 0;
    for (const QByteArray &send : sends) {
        pending.add(send);
        total += send.size();
    }
    QCOMPARE(pending.waiting(), total);
    Sends told;
    for (const qint64 count : takes) {
        told += pending.take(count);
    }
    QCOMPARE(told, gone);
    const PendingSends::Ending ending = pending.end();
    QCOMPARE(ending.went, went);
    QCOMPARE(ending.dropped, dropped);
    QVERIFY(pending.isEmpty());
    QCOMPARE(pending.waiting(), 0);
    // The first end() emptied the queue, so a second one has nothing left to report.
    QCOMPARE(pending.end().dropped, 0);
}

void tst_PendingSends::byteByByteTellsTheSame_data()
{
    QTest::addColumn<Sends>("sends");
    QTest::newRow("one") << Sends { "x" };
    QTest::newRow("several") << Sends { "one", "two", "three" };
}

void tst_PendingSends::byteByByteTellsTheSame()
{
    QFETCH(Sends, sends);

    PendingSends pending;
    for (const QByteArray &send : sends) {
        pending.add(send);
    }
    Sends told;
    // This ends only because take(1) lowers waiting() by what it took.
    while (pending.waiting() > 0) {
        told += pending.take(1);
    }
    QCOMPARE(told, sends);
    QCOMPARE(pending.end().dropped, 0);
}

QTEST_APPLESS_MAIN(tst_PendingSends)
#include "tst_pendingsends.moc"
