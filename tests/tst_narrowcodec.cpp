#include "payload/NarrowCodec.h"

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
};

void tst_NarrowCodec::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << "abc\r\n" << QByteArray("abc\r\n");
    QTest::newRow("chinese") << QStringLiteral(u"\u4E2D\u6587") << QByteArray::fromHex("d6d0cec4");
    QTest::newRow("mixed") << QStringLiteral(u"a\u4E2Db") << QByteArray::fromHex("61d6d062");
    QTest::newRow("fullWidthBlank") << QStringLiteral(u"\u3000") << QByteArray::fromHex("a1a1");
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
    QCOMPARE(NarrowCodec::length(text), bytes.size());
}

void tst_NarrowCodec::decodeWhole_data()
{
    encode_data();

    // Bytes that can never form a character: U+FFFD, and decoding goes on after them.
    QTest::newRow("lone80") << QStringLiteral(u"a\uFFFDb") << QByteArray::fromHex("618062");
    QTest::newRow("loneFF") << QStringLiteral(u"a\uFFFDb") << QByteArray::fromHex("61ff62");
    QTest::newRow("asciiTrail") << QStringLiteral(u"\uFFFD b") << QByteArray::fromHex("812062");
    QTest::newRow("invalidTrailFF") << QStringLiteral(u"\uFFFDb") << QByteArray::fromHex("81ff62");
    QTest::newRow("brokenFourByteThird")
        << QStringLiteral(u"\uFFFD0 b") << QByteArray::fromHex("81302062");
    QTest::newRow("brokenFourByteFourth")
        << QStringLiteral(u"\uFFFD0\u4E04") << QByteArray::fromHex("81308141");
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

QTEST_APPLESS_MAIN(tst_NarrowCodec)
#include "tst_narrowcodec.moc"
