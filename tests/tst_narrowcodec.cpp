/*
 * Checks a stateful codec between QString and a multi-byte narrow encoding, from single characters
 * up to arrivals of 300000 bytes. The encode rows also feed three decode tests, which add broken
 * sequences and pass the bytes whole, one at a time, and cut in two, expecting the same text. The
 * codec holds an unfinished sequence between calls, so tests start with a new codec and look at
 * what is left pending. The last test decodes the same bytes in full and through the tail shortcut
 * and compares the outcomes.
 */
#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"

#include <QRandomGenerator>
#include <QTest>

class tst_NarrowCodec : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void decodeWhole_data();
    void decodeWhole();
    void decodeByteByByte_data();
    void decodeByteByByte();
    void decodeInTwoArrivals_data();
    void decodeInTwoArrivals();
    void takePending();
    void decodeTailIsTheEndOfTheWhole_data();
    void decodeTailIsTheEndOfTheWhole();
};

// decodeWhole_data() and, through it, the two split-arrival tests reuse these rows, so a pair
// added here has to hold in both directions.
void tst_NarrowCodec::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << "abc\r\n" << QByteArray("abc\r\n");
    QTest::newRow("chinese") << QStringLiteral(u"\u4E2D\u6587") << QByteArray::fromHex("d6d0cec4");
    QTest::newRow("mixed") << QStringLiteral(u"a\u4E2Db") << QByteArray::fromHex("61d6d062");
    QTest::newRow("fullWidthBlank") << QStringLiteral(u"\u3000") << QByteArray::fromHex("a1a1");
    // One character but two UTF-16 units in the QString: the surrogate pair has to be joined
    // before the four bytes can be written.
    QTest::newRow("emoji") << QStringLiteral(u"\U0001F600") << QByteArray::fromHex("9439fc36");
    QTest::newRow("cjkExtensionB")
        << QStringLiteral(u"\U00020000") << QByteArray::fromHex("95328236");
    QTest::newRow("replacementCharacter")
        << QStringLiteral(u"\uFFFD") << QByteArray::fromHex("8431a437");
}

void tst_NarrowCodec::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    QCOMPARE(NarrowCodec::encode(text), bytes);
    // length() counts bytes, not characters: the mixed row has three characters and four bytes.
    QCOMPARE(NarrowCodec::length(text), bytes.size());
}

void tst_NarrowCodec::decodeWhole_data()
{
    // This call also adds the two columns, so it has to come before the rows below.
    encode_data();

    // Bytes that can never form a character: U+FFFD, and decoding goes on after them.
    QTest::newRow("lone80") << QStringLiteral(u"a\uFFFDb") << QByteArray::fromHex("618062");
    QTest::newRow("loneFF") << QStringLiteral(u"a\uFFFDb") << QByteArray::fromHex("61ff62");
    // 0x20 cannot follow the lead byte 0x81, so the lead alone becomes U+FFFD and 0x20 is read
    // again as a blank.
    QTest::newRow("asciiTrail") << QStringLiteral(u"\uFFFD b") << QByteArray::fromHex("812062");
    // Here both bytes go into one U+FFFD; reading 0xFF again would put a second one before the b.
    QTest::newRow("invalidTrailFF") << QStringLiteral(u"\uFFFDb") << QByteArray::fromHex("81ff62");
    QTest::newRow("brokenFourByteThird")
        << QStringLiteral(u"\uFFFD0 b") << QByteArray::fromHex("81302062");
    // The form breaks at its fourth byte, yet just the first is replaced. Reading resumes at the
    // second: 30 gives 0, and 81 41 pair up as U+4E04.
    QTest::newRow("brokenFourByteFourth")
        << QStringLiteral(u"\uFFFD0\u4E04") << QByteArray::fromHex("81308141");
    // Well formed but past the last code point: the four bytes give a single U+FFFD and none is
    // read again.
    QTest::newRow("beyondUnicode")
        << QStringLiteral(u"\uFFFDa") << QByteArray::fromHex("fe39fe3961");
}

void tst_NarrowCodec::decodeWhole()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    NarrowCodec codec;
    QCOMPARE(codec.decode(bytes), text);
    QVERIFY(!codec.hasPending());
}

void tst_NarrowCodec::decodeByteByByte_data()
{
    decodeWhole_data();
}

// With one byte per call, the broken rows make the codec return to bytes from earlier calls. The
// view covers the loop variable, which ends with the iteration, so held bytes must not point into
// it.
void tst_NarrowCodec::decodeByteByByte()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    NarrowCodec codec;
    QString decoded;
    for (const char byte : bytes) {
        decoded += codec.decode(QByteArrayView(&byte, 1));
    }
    QCOMPARE(decoded, text);
    QVERIFY(!codec.hasPending());
}

void tst_NarrowCodec::decodeInTwoArrivals_data()
{
    decodeWhole_data();
}

void tst_NarrowCodec::decodeInTwoArrivals()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    // Both ends are included, so an empty first or second arrival is covered too; four bytes give
    // five cuts.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        NarrowCodec codec;
        QString decoded = codec.decode(bytes.first(cut));
        decoded += codec.decode(bytes.sliced(cut));
        QVERIFY2(decoded == text, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
}

void tst_NarrowCodec::takePending()
{
    NarrowCodec codec;
    // 41 is complete and comes out, while 94 39 fc are three bytes of a four-byte form and stay
    // held.
    QCOMPARE(codec.decode(QByteArray::fromHex("419439fc")), QStringLiteral("A"));
    QVERIFY(codec.hasPending());
    QCOMPARE(codec.takePending(), QByteArray::fromHex("9439fc"));
    QVERIFY(!codec.hasPending());
    // The held bytes are gone: the last byte alone is plain ASCII.
    QCOMPARE(codec.decode(QByteArray::fromHex("36")), QStringLiteral("6"));

    codec.decode(QByteArray::fromHex("d6"));
    codec.reset();
    QVERIFY(!codec.hasPending());
    QCOMPARE(codec.takePending(), QByteArray());
}

void tst_NarrowCodec::decodeTailIsTheEndOfTheWhole_data()
{
    QTest::addColumn<QByteArray>("before"); // an earlier arrival, read whole
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("keep");

    const qsizetype limit = TextReceiveLimit;
    const QByteArray chinese = QByteArray::fromHex("d6d0cec4");
    const QByteArray emoji = QByteArray::fromHex("9439fc36");
    QByteArray random(300000, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char &byte : random) {
        byte = char(generator.bounded(256));
    }

    // Seven bytes, fewer than the ten to keep, so the tail has to be the entire text.
    QTest::newRow("shorter-than-kept") << QByteArray() << QByteArray("ab d6d0") << qsizetype(10);
    QTest::newRow("ascii-at-the-limit") << QByteArray() << QByteArray(limit, 'a') << limit;
    QTest::newRow("ascii-one-past-the-limit")
        << QByteArray() << QByteArray(limit + 1, 'a') << limit;
    QTest::newRow("ascii-lines-far-past")
        << QByteArray() << QByteArray("line 0123456789\r\n").repeated(10000) << limit;
    // The point where the end's decode would start falls inside a character; the cut goes back
    // to the blank before it.
    QTest::newRow("character-split-at-the-cut")
        << QByteArray() << (chinese.repeated(251) + ' ').repeated(100) << limit;
    QTest::newRow("surrogate-pairs")
        << QByteArray() << (emoji.repeated(99) + ' ').repeated(300) << limit;
    // Four bytes per character: the first span is too short and is doubled.
    QTest::newRow("four-byte-characters")
        << QByteArray() << (QByteArray::fromHex("81308130").repeated(99) + ' ').repeated(300)
        << limit;
    // There is no blank to go back to here, yet the tail still has to start on a character
    // boundary.
    QTest::newRow("no-byte-below-0x30") << QByteArray() << chinese.repeated(50000) << limit;
    QTest::newRow("invalid-bytes") << QByteArray()
                                   << QByteArray::fromHex("81302062"
                                                          "80"
                                                          "ff"
                                                          "81308141"
                                                          "fe39fe3961"
                                                          "8120")
                                          .repeated(9000)
                                   << limit;
    QTest::newRow("random-bytes") << QByteArray() << random << limit;
    // The lone first byte at the end must be held back by the shortcut just as by the full decode.
    QTest::newRow("held-back-at-the-end")
        << QByteArray() << (chinese.repeated(50) + ' ').repeated(1000) + chinese.first(1) << limit;
    // The byte held from before belongs to the front of the new bytes, far from the tail. It must
    // be used up there, neither joined to the tail's start nor left pending.
    QTest::newRow("held-back-from-before")
        << chinese.first(1) << chinese.sliced(1) + (chinese + ' ').repeated(30000) << limit;
    QTest::newRow("held-back-from-before-into-random")
        << QByteArray::fromHex("61813081") << random << limit;
    QTest::newRow("held-back-from-before-short")
        << chinese.first(1) << chinese.sliced(1) + QByteArray("ab") << limit;
    QTest::newRow("small-keep") << QByteArray() << random.first(5000) << qsizetype(3);
    // Even with no text wanted, the bytes held back at the end have to match.
    QTest::newRow("nothing-kept") << QByteArray() << random.first(5000) << qsizetype(0);
}

// The shortcut gives the end of the whole decode, long enough for any box that keeps `keep`
// characters, and holds back the same bytes.
void tst_NarrowCodec::decodeTailIsTheEndOfTheWhole()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, keep);

    NarrowCodec whole;
    NarrowCodec tail;
    // Both codecs read the earlier arrival in full, so they enter the comparison holding the same
    // bytes.
    QCOMPARE(tail.decode(before), whole.decode(before));
    const QString wholeText = whole.decode(bytes);
    const QString tailText = tail.decodeTail(bytes, keep);
    QVERIFY(wholeText.endsWith(tailText));
    // The tail may be longer than asked; it may be shorter than keep just when the whole text is.
    QVERIFY(tailText.size() >= qMin(keep, wholeText.size()));
    QCOMPARE(tail.takePending(), whole.takePending());

    // A smaller keep need not fill a box, so the boxes are compared just for rows that keep the
    // full limit.
    if (keep == TextReceiveLimit) {
        for (const qsizetype boxSize : { qsizetype(0), qsizetype(1), qsizetype(100),
                 TextReceiveLimit - 1, TextReceiveLimit }) {
            const QString box(boxSize, u'.');
            QCOMPARE(AppendTextArrival(box, tailText), AppendTextArrival(box, wholeText));
        }
    }
}

QTEST_APPLESS_MAIN(tst_NarrowCodec)
#include "tst_narrowcodec.moc"
