#include "payload/ArrayPool.h"
#include "payload/HexCodec.h"
#include "payload/NarrowCodec.h"
#include "payload/ReceiveBacklog.h"
#include "tests/support/RandomBytes.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstring>

namespace {

// Lines of a sensor as the flood sends them, with two-byte characters ("温度", "压力").
QByteArray gbLines(int count)
{
    QByteArray lines;
    for (int line = 0; line < count; ++line) {
        lines += "12:34:56." + QByteArray::number(line)
            + " \xCE\xC2\xB6\xC8=" + QByteArray::number(line % 97) + " \xD1\xB9\xC1\xA6 OK\r\n";
    }
    return lines;
}

// Four-byte characters, in and out of the plane of UTF-16 units of their own, among letters.
QByteArray fourByteText(int count)
{
    QByteArray text;
    for (int at = 0; at < count; ++at) {
        text += at % 2 ? QByteArray("\x95\x32\x82\x36", 4) : QByteArray("\x81\x30\x81\x30", 4);
        text += "ab";
        if (at % 9 == 0) {
            text += '\n';
        }
    }
    return text;
}

// Bytes no decoder can make a character of, between good ones.
QByteArray brokenText(int count)
{
    QByteArray text;
    for (int at = 0; at < count; ++at) {
        text += QByteArray("ok \x81\x20 \xFF x\x81\x30\x20 \xCE\r\n", 17);
    }
    return text;
}

// Never a byte below 0x30: no place where decoding may start afresh.
QByteArray noRestart(int count)
{
    QByteArray text;
    for (int at = 0; at < count; ++at) {
        text += "ABCD\xCE\xC2";
    }
    return text;
}

QString decodedWhole(const QByteArray &stream)
{
    NarrowCodec codec;
    return codec.decode(stream) + codec.flush();
}

QString hexText(QByteArrayView bytes)
{
    QString text;
    for (const char byte : bytes) {
        text += HexByteText(quint8(byte));
    }
    return text;
}

void addStreamRows(std::initializer_list<qsizetype> arrivals)
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qsizetype>("arrival");
    QTest::addColumn<qsizetype>("newest");
    const struct
    {
        const char *name;
        QByteArray stream;
    } streams[] = {
        { "ascii", QByteArray("line 0001 status OK\r\n").repeated(3000) },
        { "gb18030", gbLines(3000) },
        { "four-byte", fourByteText(5000) },
        { "broken", brokenText(3000) },
        { "random", randomBytes(60000, 11) },
        { "no-restart", noRestart(8000) },
    };
    for (const auto &stream : streams) {
        for (const qsizetype arrival : arrivals) {
            for (const qsizetype newest : { qsizetype(5), qsizetype(10000) }) {
                // A byte at a time is slow with large streams and shows nothing more.
                if (arrival == 1 && stream.stream.size() > 70000) {
                    continue;
                }
                QTest::addRow("%s-%lld-%lld", stream.name, static_cast<long long>(arrival),
                    static_cast<long long>(newest))
                    << stream.stream << arrival << newest;
            }
        }
    }
}

void fill(ReceiveBacklog &backlog, const QByteArray &stream, qsizetype arrival)
{
    for (qsizetype at = 0; at < stream.size(); at += arrival) {
        backlog.append(stream.sliced(at, qMin(arrival, stream.size() - at)));
    }
}

} // namespace

class tst_ReceiveBacklog : public QObject
{
    Q_OBJECT

private slots:
    void frontAndNewestMakeTheStream_data() { addStreamRows({ 1, 7, 4093 }); }
    void frontAndNewestMakeTheStream();
    void slicesFromTheEndMakeTheFront_data() { addStreamRows({ 1, 7, 4093 }); }
    void slicesFromTheEndMakeTheFront();
    // Arrivals of a few bytes are counted too low to drop any: the bound leaves out a character
    // at each end of each.
    void oldArrivalsGoOnceTheRestFillsTheBox_data() { addStreamRows({ 4093 }); }
    void oldArrivalsGoOnceTheRestFillsTheBox();
    void hexShowsTheNewestPairs();
    void leastLengthIsALowerBound();
    void aCopyGoesOnApart_data() { addStreamRows({ 7, 4093 }); }
    void aCopyGoesOnApart();
    void roomForWhatFollows_data();
    void roomForWhatFollows();
    void sharedArraysGoBackOnce();
    void emptyBacklogsJoin();
};

// The newest bytes, decoded as the stream goes on, behind the rest decoded alone, read as the
// whole stream does: no character lost, doubled or changed at either cut.
void tst_ReceiveBacklog::frontAndNewestMakeTheStream()
{
    QFETCH(QByteArray, stream);
    QFETCH(qsizetype, arrival);
    QFETCH(qsizetype, newest);
    ReceiveBacklog backlog(false, 0);
    fill(backlog, stream, arrival);
    QCOMPARE(backlog.size(), stream.size());
    const QByteArray tail = backlog.takeNewest(newest);
    if (tail.isEmpty()) {
        // Nowhere to start afresh: the whole stream for the caller to decode.
        QCOMPARE(backlog.takeAll(), stream);
        return;
    }
    QVERIFY(tail.size() >= qMin(newest, stream.size()));
    QVERIFY(stream.endsWith(tail));
    QCOMPARE(backlog.size(), stream.size() - tail.size());
    NarrowCodec codec;
    const QString tailText = codec.decode(tail) + codec.flush();
    const QString front = backlog.takeShown(stream.size());
    QVERIFY(backlog.isEmpty());
    QCOMPARE(front + tailText, decodedWhole(stream));
}

void tst_ReceiveBacklog::slicesFromTheEndMakeTheFront()
{
    QFETCH(QByteArray, stream);
    QFETCH(qsizetype, arrival);
    QFETCH(qsizetype, newest);
    ReceiveBacklog backlog(false, 0);
    fill(backlog, stream, arrival);
    const QByteArray tail = backlog.takeNewest(1000);
    if (tail.isEmpty()) {
        return;
    }
    NarrowCodec codec;
    QString text = codec.decode(tail) + codec.flush();
    for (int slices = 0; !backlog.isEmpty(); ++slices) {
        QVERIFY(slices < 100000);
        text.prepend(backlog.takeShownNewest(newest));
    }
    QCOMPARE(text, decodedWhole(stream));
}

// With a box's size given, arrivals that cannot stay go as newer ones come; what is left still
// shows as at least the box, and as the end of the whole stream.
void tst_ReceiveBacklog::oldArrivalsGoOnceTheRestFillsTheBox()
{
    QFETCH(QByteArray, stream);
    QFETCH(qsizetype, arrival);
    QFETCH(qsizetype, newest);
    const qsizetype keep = 2000;
    ReceiveBacklog backlog(false, keep);
    fill(backlog, stream, arrival);
    QVERIFY(backlog.size() < stream.size());
    QVERIFY(backlog.leastShown() >= keep);
    const QByteArray tail = backlog.takeNewest(newest);
    NarrowCodec codec;
    const QString tailText = tail.isEmpty() ? QString() : codec.decode(tail) + codec.flush();
    const QString front
        = tail.isEmpty() ? decodedWhole(backlog.takeAll()) : backlog.takeShown(keep);
    const QString kept = front + tailText;
    QVERIFY2(kept.size() >= keep, qPrintable(QString::number(kept.size())));
    const QString whole = decodedWhole(stream);
    if (tail.isEmpty()) {
        // Dropped through the middle of a character with no place to start afresh: only its
        // size is sure.
        return;
    }
    QVERIFY(whole.endsWith(kept.last(keep)));
}

void tst_ReceiveBacklog::hexShowsTheNewestPairs()
{
    const QByteArray stream = randomBytes(30000, 5);
    const qsizetype keep = 3000;
    ReceiveBacklog backlog(true, keep);
    fill(backlog, stream, 1001);
    QVERIFY(backlog.leastShown() >= keep);
    QVERIFY(backlog.leastShown() < keep + 3 * 1001);
    const QByteArray tail = backlog.takeNewest(100);
    QCOMPARE(tail, stream.last(100));
    const QString front = backlog.takeShown(keep);
    QCOMPARE(front.size() % 3, 0);
    QVERIFY(front.size() >= keep);
    QCOMPARE(front + hexText(tail), hexText(stream.last((front.size()) / 3 + 100)));
}

// However the bytes are cut out of a stream, they never decode to fewer units than counted.
void tst_ReceiveBacklog::leastLengthIsALowerBound()
{
    QRandomGenerator random(17);
    const QByteArray streams[] = { gbLines(400), fourByteText(800), brokenText(400),
        randomBytes(20000, 3), noRestart(2000), QByteArray(5000, 'a') };
    for (const QByteArray &stream : streams) {
        for (int cut = 0; cut < 300; ++cut) {
            const qsizetype from = random.bounded(int(stream.size()));
            const qsizetype size = random.bounded(int(stream.size() - from)) + 1;
            const QByteArray bytes = stream.sliced(from, size);
            const qsizetype least = NarrowCodec::leastLength(bytes);
            QVERIFY2(least <= decodedWhole(bytes).size(),
                qPrintable(QStringLiteral("%1 > %2 at %3+%4")
                               .arg(least)
                               .arg(decodedWhole(bytes).size())
                               .arg(from)
                               .arg(size)));
            // Plain text counts as what it is, less the ends.
            if (bytes.count('a') == bytes.size()) {
                QVERIFY(least >= bytes.size() - 3);
            }
        }
    }
}

// One backlog appended to another and copied: the copy is taken from as a box's front is while
// the first goes on, and each still reads as its own part of the stream.
void tst_ReceiveBacklog::aCopyGoesOnApart()
{
    QFETCH(QByteArray, stream);
    QFETCH(qsizetype, arrival);
    QFETCH(qsizetype, newest);
    const qsizetype half = stream.size() / 2;
    ReceiveBacklog first(false, 0);
    fill(first, stream.first(half), arrival);
    ReceiveBacklog second(false, 0);
    fill(second, stream.sliced(half), arrival);
    ReceiveBacklog whole(false, 0);
    whole.append(first);
    const std::shared_ptr<ReceiveBacklog> copy = whole.copied();
    whole.append(second);
    QCOMPARE(first.size(), half);
    QCOMPARE(whole.size(), stream.size());
    const QByteArray tail = copy->takeNewest(newest);
    const QString front = tail.isEmpty() ? QString() : copy->takeShown(half);
    QCOMPARE(front + decodedWhole(tail.isEmpty() ? copy->takeAll() : tail),
        decodedWhole(stream.first(half)));
    QCOMPARE(whole.takeShown(stream.size()), decodedWhole(stream));
}

void tst_ReceiveBacklog::roomForWhatFollows_data()
{
    QTest::addColumn<qsizetype>("behind");
    QTest::addColumn<qsizetype>("kept");
    // Five arrivals of four bytes, twelve characters each, in a box of 30: three stay alone.
    QTest::newRow("nothing") << qsizetype(0) << qsizetype(12);
    QTest::newRow("one-arrival") << qsizetype(12) << qsizetype(8);
    QTest::newRow("two-arrivals") << qsizetype(24) << qsizetype(4);
    QTest::newRow("all-but-one") << qsizetype(29) << qsizetype(4);
    QTest::newRow("a-whole-box") << qsizetype(30) << qsizetype(0);
}

// What is to follow the bytes counts: arrivals that could not stay in front of it go, and those
// that are still needed to fill the box with it stay.
void tst_ReceiveBacklog::roomForWhatFollows()
{
    QFETCH(qsizetype, behind);
    QFETCH(qsizetype, kept);
    const QByteArray stream = randomBytes(20, 9);
    ReceiveBacklog backlog(true, 30);
    fill(backlog, stream, 4);
    backlog.makeRoom(behind);
    QCOMPARE(backlog.leastShown(), kept * 3);
    QCOMPARE(backlog.takeAll(), stream.last(kept));
}

// Two backlogs that share arrivals: an array goes back to its pool only once neither reads it,
// and is refilled for the next arrival instead of copied away from the other.
void tst_ReceiveBacklog::sharedArraysGoBackOnce()
{
    ArrayPool pool(1024, 8);
    auto backlog = std::make_unique<ReceiveBacklog>(true, 0);
    for (int arrival = 0; arrival < 3; ++arrival) {
        backlog->append(pool.filled(100, [arrival](char *data, qint64 size) {
            std::memset(data, 'a' + arrival, size_t(size));
            return size;
        }));
    }
    const std::shared_ptr<ReceiveBacklog> copy = backlog->copied();
    backlog.reset();
    QCOMPARE(pool.ready(), 0);
    QCOMPARE(copy->takeAll(), QByteArray(100, 'a') + QByteArray(100, 'b') + QByteArray(100, 'c'));
    QCOMPARE(pool.ready(), 3);
}

void tst_ReceiveBacklog::emptyBacklogsJoin()
{
    ReceiveBacklog backlog(false, 100);
    const ReceiveBacklog nothing(false, 100);
    backlog.append(nothing);
    backlog.makeRoom(0);
    QVERIFY(backlog.isEmpty());
    backlog.append(QByteArray("line\r\n"));
    backlog.append(nothing);
    QCOMPARE(backlog.takeAll(), QByteArray("line\r\n"));
}

QTEST_APPLESS_MAIN(tst_ReceiveBacklog)
#include "tst_receivebacklog.moc"
