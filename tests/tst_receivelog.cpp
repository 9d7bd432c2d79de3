#include "payload/HexCodec.h"
#include "payload/ReceiveLog.h"
#include "tests/support/ReceivedBox.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

QString hexPieces(QByteArrayView bytes)
{
    QString text;
    for (const char byte : bytes) {
        text += HexByteText(static_cast<quint8>(byte));
    }
    return text;
}

QByteArray countingBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i);
    }
    return bytes;
}

QString randomText(QRandomGenerator &random, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    for (QChar &c : text) {
        c = QChar(u'a' + random.bounded(26));
    }
    return text;
}

} // namespace

class tst_ReceiveLog : public QObject
{
    Q_OBJECT

private slots:
    void appendReceived_data();
    void appendReceived();
    void textArrival_data();
    void textArrival();
    void hexArrival_data();
    void hexArrival();
    void hexArrivalInPieces_data();
    void hexArrivalInPieces();
    void randomHexArrivals();
};

void tst_ReceiveLog::appendReceived_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("piece");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QString>("result");

    QTest::newRow("appends") << "ab"
                             << "cd" << qsizetype(10) << "abcd";
    QTest::newRow("exactlyAtLimit") << "abcdef"
                                    << "ghij" << qsizetype(10) << "abcdefghij";
    QTest::newRow("pastLimitRestarts") << "abcdefg"
                                       << "hijk" << qsizetype(10) << "hijk";
    QTest::newRow("overlongBoxRestarts") << QString(50, u'x') << "ab" << qsizetype(10) << "ab";
    QTest::newRow("longPieceKeepsItsEnd") << "ab"
                                          << "0123456789XYZ" << qsizetype(10) << "3456789XYZ";
    QTest::newRow("pieceOfLimitIntoEmptyBox")
        << QString() << "0123456789" << qsizetype(10) << "0123456789";
    QTest::newRow("emptyPieceLeavesBox") << "abc" << QString() << qsizetype(10) << "abc";
    QTest::newRow("emptyPieceLeavesOverlongBox")
        << QString(50, u'x') << QString() << qsizetype(10) << QString(50, u'x');
    QTest::newRow("lineEndsKeptAsReceived") << "a\r\n"
                                            << "b\rc\n"
                                            << qsizetype(10) << "a\r\nb\rc\n";
}

void tst_ReceiveLog::appendReceived()
{
    QFETCH(QString, box);
    QFETCH(QString, piece);
    QFETCH(qsizetype, limit);
    QFETCH(QString, result);

    QCOMPARE(AppendReceived(box, piece, limit), result);
}

void tst_ReceiveLog::textArrival_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");

    const QString tail = QStringLiteral("tail");
    QTest::newRow("fits") << QString(5000, u'a') << tail << QString(5000, u'a') + tail;
    QTest::newRow("exactly20000Kept")
        << QString(19996, u'a') << tail << QString(19996, u'a') + tail;
    QTest::newRow("20001Restarts") << QString(19997, u'a') << tail << tail;
    QTest::newRow("hexBoxTakesText") << hexPieces("ABC") << tail << hexPieces("ABC") + tail;
    const QString longText = QString(10, u'x') + QString(19999, u'y') + u'z';
    QTest::newRow("longTextKeepsLast20000") << "old" << longText << QString(19999, u'y') + u'z';
    QTest::newRow("longTextIntoEmptyBox") << QString() << longText << QString(19999, u'y') + u'z';
}

void tst_ReceiveLog::textArrival()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, result);

    QCOMPARE(AppendTextArrival(box, text), result);
}

void tst_ReceiveLog::hexArrival_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("result");

    const QByteArray bytes = countingBytes(1000);
    QTest::newRow("threeBytes") << QString() << QByteArray("AB\n") << "41 42 0A ";
    QTest::newRow("341Make1023") << QString() << bytes.first(341) << hexPieces(bytes.first(341));
    QTest::newRow("342ndStartsNewBox")
        << QString() << bytes.first(342) << hexPieces(bytes.sliced(341, 1));
    QTest::newRow("343rdFollows") << QString() << bytes.first(343)
                                  << hexPieces(bytes.sliced(341, 2));
    QTest::newRow("683rdStartsThirdBox")
        << QString() << bytes.first(683) << hexPieces(bytes.sliced(682, 1));
    QTest::newRow("exactly1024Kept")
        << QString(1021, u'a') << QByteArray("A") << QString(1021, u'a') + "41 ";
    QTest::newRow("1025Restarts") << QString(1022, u'a') << QByteArray("A") << "41 ";
    QTest::newRow("fullBoxRestarts") << QString(1024, u'a') << QByteArray("AB") << "41 42 ";
    QTest::newRow("textBoxEmptiedByFirstPiece") << QString(5000, u'a') << QByteArray("A") << "41 ";
    QTest::newRow("noBytesLeaveBox") << QString(5000, u'a') << QByteArray() << QString(5000, u'a');
}

void tst_ReceiveLog::hexArrival()
{
    QFETCH(QString, box);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, result);

    QCOMPARE(hexBoxAfter(bytes, box), result);
    QCOMPARE(AppendHexArrival(box, bytes), result);
}

void tst_ReceiveLog::hexArrivalInPieces_data()
{
    hexArrival_data();
}

void tst_ReceiveLog::hexArrivalInPieces()
{
    QFETCH(QString, box);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, result);

    // However the link cuts the data into arrivals, the box ends the same.
    for (const qsizetype chunk : { 1, 2, 7, 341, 342 }) {
        QString pieced = box;
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            pieced = AppendHexArrival(std::move(pieced),
                QByteArrayView(bytes).sliced(at).first(std::min(chunk, bytes.size() - at)));
        }
        QCOMPARE(pieced, result);
    }
}

void tst_ReceiveLog::randomHexArrivals()
{
    QRandomGenerator random(20240607);
    QList<qsizetype> sizes = { 0, 1, 2, 340, 341, 342, 343, 682, 683, 684, 5000, 70000 };
    for (int i = 0; i < 20; ++i) {
        sizes.append(random.bounded(3000));
    }
    const QList<qsizetype> boxSizes
        = { 0, 1, 2, 3, 500, 1020, 1021, 1022, 1023, 1024, 1025, 5000, 20000 };
    for (const qsizetype boxSize : boxSizes) {
        const QString box = randomText(random, boxSize);
        for (const qsizetype size : sizes) {
            QByteArray bytes(size, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
            for (qsizetype i = size / 4 * 4; i < size; ++i) {
                bytes[i] = static_cast<char>(random.bounded(256));
            }
            const QString expected = hexBoxAfter(bytes, box);
            QVERIFY2(AppendHexArrival(box, bytes) == expected,
                qPrintable(QStringLiteral("box %1, %2 bytes").arg(boxSize).arg(size)));
        }
    }
}

QTEST_APPLESS_MAIN(tst_ReceiveLog)
#include "tst_receivelog.moc"
