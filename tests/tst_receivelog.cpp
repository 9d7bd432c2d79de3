/*
 * Checks how received data is added to a text box of limited size, as plain text or as
 * three-character hex groups. With the standard limits, a piece that would take the box past its
 * limit replaces the contents. With a larger kept limit, the front of the box is cut instead, at a
 * line break where one serves. The table-driven tests state exact results around each limit. The
 * hex tests also compare AppendHexArrival with hexBoxAfter, and the last test streams numbered
 * lines and checks the box after each piece.
 */
#include "payload/HexCodec.h"
#include "payload/ReceiveLog.h"
#include "tests/support/ReceivedBox.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Joins HexByteText of each byte, so n bytes give 3n characters: "AB\n" becomes "41 42 0A ". The
// cast to quint8 keeps bytes from 0x80 up from arriving as negative numbers where char is signed.
QString hexPieces(QByteArrayView bytes)
{
    QString text;
    for (const char byte : bytes) {
        text += HexByteText(static_cast<quint8>(byte));
    }
    return text;
}

// Byte i holds the low eight bits of i, so values repeat every 256 bytes but neighbours always
// differ. A result that is off by one byte therefore shows up.
QByteArray countingBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i);
    }
    return bytes;
}

// Fills the text with letters a to z, drawing once from the caller's generator per character. The
// draws advance that generator, so they also affect what the caller gets next.
QString randomText(QRandomGenerator &random, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    for (QChar &c : text) {
        c = QChar(u'a' + random.bounded(26));
    }
    return text;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row.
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
    void dropFront_data();
    void dropFront();
    void keptArrival_data();
    void keptArrival();
    void keptArrivalsNeverPassTheLimit();
};

// Uses a limit of 10 so that the lengths can be counted by eye.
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
    // 7 + 4 = 11 passes 10, so the old text goes entirely and only the new piece stays.
    QTest::newRow("pastLimitRestarts") << "abcdefg"
                                       << "hijk" << qsizetype(10) << "hijk";
    QTest::newRow("overlongBoxRestarts") << QString(50, u'x') << "ab" << qsizetype(10) << "ab";
    // The piece alone has 13 characters, so its first 3 are lost as well as the box.
    QTest::newRow("longPieceKeepsItsEnd") << "ab"
                                          << "0123456789XYZ" << qsizetype(10) << "3456789XYZ";
    QTest::newRow("pieceOfLimitIntoEmptyBox")
        << QString() << "0123456789" << qsizetype(10) << "0123456789";
    QTest::newRow("emptyPieceLeavesBox") << "abc" << QString() << qsizetype(10) << "abc";
    // An empty piece must not trigger a restart, even with 50 characters in a box limited to 10.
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

// The same rules at the standard text limit of 20000 characters, here with no limit passed in.
void tst_ReceiveLog::textArrival_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");

    const QString tail = QStringLiteral("tail");
    QTest::newRow("fits") << QString(5000, u'a') << tail << QString(5000, u'a') + tail;
    // 19996 + 4 is exactly 20000 and stays; one more character in the next row forces a restart.
    QTest::newRow("exactly20000Kept")
        << QString(19996, u'a') << tail << QString(19996, u'a') + tail;
    QTest::newRow("20001Restarts") << QString(19997, u'a') << tail << tail;
    QTest::newRow("hexBoxTakesText") << hexPieces("ABC") << tail << hexPieces("ABC") + tail;
    // 10 + 19999 + 1 = 20010 characters, so the ten x are what must go. The z at the end shows
    // that the newest character survives.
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

// Hex arrivals are limited to 1024 characters, and the limit applies per byte group, not per
// arrival. hexArrivalInPieces reuses these rows, so each must hold however its bytes are split.
void tst_ReceiveLog::hexArrival_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("result");

    const QByteArray bytes = countingBytes(1000);
    QTest::newRow("threeBytes") << QString() << QByteArray("AB\n") << "41 42 0A ";
    QTest::newRow("341Make1023") << QString() << bytes.first(341) << hexPieces(bytes.first(341));
    // 341 groups take 1023 characters and the next would make 1026, so the box restarts with byte
    // 341 alone, which is 0x55.
    QTest::newRow("342ndStartsNewBox")
        << QString() << bytes.first(342) << hexPieces(bytes.sliced(341, 1));
    QTest::newRow("343rdFollows") << QString() << bytes.first(343)
                                  << hexPieces(bytes.sliced(341, 2));
    // Each box holds 341 bytes, so two are used up after 682 and the byte at index 682 opens the
    // third.
    QTest::newRow("683rdStartsThirdBox")
        << QString() << bytes.first(683) << hexPieces(bytes.sliced(682, 1));
    // 1021 + 3 = 1024 just fits; from 1022 the same group would reach 1025.
    QTest::newRow("exactly1024Kept")
        << QString(1021, u'a') << QByteArray("A") << QString(1021, u'a') + "41 ";
    QTest::newRow("1025Restarts") << QString(1022, u'a') << QByteArray("A") << "41 ";
    // The first group clears the full box and the second is appended to it, so both remain.
    QTest::newRow("fullBoxRestarts") << QString(1024, u'a') << QByteArray("AB") << "41 42 ";
    QTest::newRow("textBoxEmptiedByFirstPiece") << QString(5000, u'a') << QByteArray("A") << "41 ";
    // Without a byte there is no group to add, so even a box far past 1024 keeps its contents.
    QTest::newRow("noBytesLeaveBox") << QString(5000, u'a') << QByteArray() << QString(5000, u'a');
}

// Holds both hexBoxAfter and AppendHexArrival to the written result. randomHexArrivals relies on
// the former for its expected values. Note that the two take box and bytes in opposite order.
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

// Feeds each row again in chunks of several sizes, each time from a fresh copy of the box. Chunks
// of 341 and 342 end just before and just after the byte that restarts an empty box.
void tst_ReceiveLog::hexArrivalInPieces()
{
    QFETCH(QString, box);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, result);

    // However the link cuts the data into arrivals, the box ends the same.
    for (const qsizetype chunk : { 1, 2, 7, 341, 342 }) {
        QString pieced = box;
        // The last chunk may be shorter, hence the std::min. With no bytes the loop does not run
        // and the box is compared unchanged.
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            pieced = AppendHexArrival(std::move(pieced),
                QByteArrayView(bytes).sliced(at).first(std::min(chunk, bytes.size() - at)));
        }
        QCOMPARE(pieced, result);
    }
}

// Pairs every box size with every arrival size, both clustered around the 1024 limit and multiples
// of 341 bytes, and compares with hexBoxAfter.
void tst_ReceiveLog::randomHexArrivals()
{
    // The fixed seed makes each run repeat the same data. All draws share this generator, so
    // changing a size list also changes the data drawn after it.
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
            // fillRange writes whole 32-bit words, so it covers only size / 4 * 4 bytes. For 343
            // bytes that is 340, and the loop below fills the other 3.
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

// keep 16: a box past it drops to 14 or below.
void tst_ReceiveLog::dropFront_data()
{
    // In each row past 16, the least number to drop is the box size minus 14; the cut then moves
    // on to a suitable place.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("kept");
    const QString fits = QStringLiteral("0123456789abcdef");
    QTest::newRow("at-the-limit") << fits << fits;
    QTest::newRow("empty") << QString() << QString();
    // 17 characters: at least 2 go, so the line that holds the second goes whole.
    QTest::newRow("whole-first-line")
        << QStringLiteral("ab\ncdefghijklmn\no") << QStringLiteral("cdefghijklmn\no");
    QTest::newRow("break-is-the-last-to-go")
        << QStringLiteral("abc\ndefghijklmnopq") << QStringLiteral("defghijklmnopq");
    QTest::newRow("several-lines")
        << QStringLiteral("a\nb\nc\ndefghijklmnop\n") << QStringLiteral("defghijklmnop\n");
    // 18 characters, so at least 4 go. The fourth is the CR, and the cut moves past the LF too,
    // leaving 13.
    QTest::newRow("crlf-is-one-break")
        << QStringLiteral("abc\r\ndefghijklm\r\nn") << QStringLiteral("defghijklm\r\nn");
    QTest::newRow("cr-alone") << QStringLiteral("abc\rdefghijklmno\r")
                              << QStringLiteral("defghijklmno\r");
    QTest::newRow("cr-of-a-crlf-not-cut")
        << QStringLiteral("abcd\r\nefghijklmno") << QStringLiteral("efghijklmno");
    // 20 characters, so at least 6 go, which ends at the d. The cut runs on through the LF and
    // drops 7.
    QTest::newRow("lf-alone-after-cr-lines")
        << QStringLiteral("ab\r\ncd\nefghijklmnopq") << QStringLiteral("efghijklmnopq");
    // The line left is the newest: its oldest part goes, after a blank when one is near.
    QTest::newRow("one-long-line")
        << QStringLiteral("abcdefghijklmnopqr") << QStringLiteral("efghijklmnopqr");
    QTest::newRow("long-line-after-a-blank")
        << QStringLiteral("abc defghijklmnopq") << QStringLiteral("defghijklmnopq");
    // At least 4 of 18 must go; the cut moves on to the next blank and drops 6, so no group is
    // split.
    QTest::newRow("hex-pairs") << QStringLiteral("41 42 43 44 45 46 ")
                               << QStringLiteral("43 44 45 46 ");
    // At least 8 of 22 must go, which is past the only break, so the cut falls inside the last
    // line.
    QTest::newRow("long-line-after-lines")
        << QStringLiteral("ab\ncdefghijklmnopqrstu") << QStringLiteral("hijklmnopqrstu");
    // The only break ends the box, and cutting after it would leave nothing. The line is cut
    // instead, by the least amount of 4.
    QTest::newRow("last-break-at-the-end")
        << QStringLiteral("abcdefghijklmnopq\n") << QStringLiteral("efghijklmnopq\n");
    // The emoji takes two UTF-16 units, so 18 units lose 4: a, b and both halves of the pair.
    QTest::newRow("surrogate-pair-whole") << (QStringLiteral("ab")
        + QString::fromUcs4(U"\U0001F600") + QStringLiteral("cdefghijklmnop"))
                                          << QStringLiteral("cdefghijklmnop");
}

void tst_ReceiveLog::dropFront()
{
    QFETCH(QString, box);
    QFETCH(QString, kept);
    constexpr qsizetype keep = 16;
    // The rows are counted with 14 as the target, so a change in ReceiveDropTo shows here first.
    QCOMPARE(ReceiveDropTo(keep), 14);
    const qsizetype dropped = DropFront(box, keep);
    // DropFront returns how many characters to remove and leaves the removal to the caller.
    QCOMPARE(box.sliced(dropped), kept);
    // Told where the last line break is, the same.
    QCOMPARE(DropFront(box, keep, LastLineBreak(box)), dropped);
    QVERIFY(kept.size() <= (box.size() > keep ? ReceiveDropTo(keep) : keep));
}

// Describes arrivals by size only, since the edit functions take the length of the box and not its
// text.
void tst_ReceiveLog::keptArrival_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<qsizetype>("boxSize");
    QTest::addColumn<qsizetype>("arrival");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<qsizetype>("shown");
    constexpr qsizetype mb = qsizetype(1) << 20;
    // Past the standard limits the box still grows.
    QTest::newRow("text-1mb-past-standard")
        << int(ReceiveLimit::Keep1MB) << false << TextReceiveLimit << qsizetype(100) << false
        << qsizetype(100);
    QTest::newRow("hex-1mb-past-standard") << int(ReceiveLimit::Keep1MB) << true << HexReceiveLimit
                                           << qsizetype(100) << false << qsizetype(300);
    // The box is already full, yet restart stays false: under a kept limit, overflow alone does
    // not clear it.
    QTest::newRow("text-16mb-full") << int(ReceiveLimit::Keep16MB) << false << 16 * mb
                                    << qsizetype(10) << false << qsizetype(10);
    // An arrival longer than the limit alone keeps its newest part.
    QTest::newRow("text-1mb-longer")
        << int(ReceiveLimit::Keep1MB) << false << qsizetype(5) << mb + 1 << true << mb;
    // Only whole groups are kept: 1048576 / 3 * 3 = 1048575 characters, one below the limit.
    QTest::newRow("hex-1mb-longer")
        << int(ReceiveLimit::Keep1MB) << true << qsizetype(5) << mb << true << mb / 3 * 3;
    QTest::newRow("hex-1mb-just-fits")
        << int(ReceiveLimit::Keep1MB) << true << qsizetype(0) << mb / 3 << false << mb / 3 * 3;
}

// Checks the edit itself, not a finished box: the limit it carries, whether the old text is
// cleared, and how much new text it holds.
void tst_ReceiveLog::keptArrival()
{
    QFETCH(int, limit);
    QFETCH(bool, hex);
    QFETCH(qsizetype, boxSize);
    QFETCH(qsizetype, arrival);
    QFETCH(bool, restart);
    QFETCH(qsizetype, shown);
    const ReceiveLimit kept = ReceiveLimit(limit);
    const QByteArray bytes = countingBytes(arrival);
    const BoxEdit edit = hex ? HexArrivalEdit(boxSize, bytes, kept)
                             : TextArrivalEdit(boxSize, QString(arrival, u'x'), kept);
    QCOMPARE(edit.keep, KeptSize(kept));
    QCOMPARE(edit.restart, restart);
    QCOMPARE(edit.text.size(), shown);
    if (hex) {
        // Each group is three characters, so shown / 3 is the number of newest bytes that must
        // appear.
        QVERIFY(edit.text.endsWith(hexPieces(bytes.last(shown / 3))));
    }
}

// Numbered lines through a box that keeps 1 MB: it never holds more, the newest stays exact and
// whole lines go from the front.
void tst_ReceiveLog::keptArrivalsNeverPassTheLimit()
{
    const qsizetype keep = KeptSize(ReceiveLimit::Keep1MB);
    QString box;
    QString sent;
    int line = 0;
    while (sent.size() < 3 * keep) {
        QString arrival;
        for (int i = 0; i < 500; ++i) {
            arrival += QStringLiteral("line %1\r\n").arg(line++, 7, 10, QLatin1Char('0'));
        }
        // Split inside a line and inside a CR LF.
        const qsizetype split = arrival.size() / 2 + 7;
        for (const QString &piece : { arrival.first(split), arrival.sliced(split) }) {
            sent += piece;
            box = AppendTextArrival(std::move(box), piece, ReceiveLimit::Keep1MB);
            QVERIFY(box.size() <= keep);
            // The box must be an exact tail of all that was sent, so text that is lost, repeated
            // or reordered inside it fails here.
            QVERIFY(sent.endsWith(box));
        }
    }
    // A cut may go past its target to finish a line, by less than the 14 characters of one line;
    // 20 leaves room for that.
    QVERIFY(box.size() >= ReceiveDropTo(keep) - 20);
    // The box has been cut by now, since three times its limit was sent, so this shows the cut
    // fell at the start of a line.
    QVERIFY(box.startsWith(QStringLiteral("line ")));
}

// Runs the tests without creating an application object, so code that needs one or an event loop
// cannot be tested here.
QTEST_APPLESS_MAIN(tst_ReceiveLog)
#include "tst_receivelog.moc"
