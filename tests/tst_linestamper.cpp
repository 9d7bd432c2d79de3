/*
 * Plays short lists of timed crossings through a LineStamper and compares the text box they leave
 * with the expected text. boxAfter is the path they share: it turns each Step into a Traffic with
 * a wall time and a steady time, asks the stamper for an edit and applies it to the box, so the
 * next step sees the box as it then stands. The rows cover text and hexadecimal display, sent
 * lines, answer times and size limits. Expected stamps come from at() and answeredAt(), which use
 * QDateTime instead of the stamper.
 */
#include "payload/HexCodec.h"
#include "payload/ReceiveLog.h"
#include "session/LineStamper.h"
#include "session/ReceiveDecoder.h"

#include <QDateTime>
#include <QTest>

namespace {

// A crossing of the link at a moment the row names, in microseconds after the start.
struct Step
{
    // RxHex arrives while the display is switched to hexadecimal.
    enum Kind { Rx, RxHex, Tx, Probe, FileStart, FilePiece, End };
    // In a FileStart step the bytes are the file's name; in an End step they are not used.
    Kind kind;
    QByteArray bytes;
    qint64 atUs = 0;
};

// A fixed moment, and a steady clock that has run a while.
constexpr qint64 startMs = 1798194669123;
constexpr qint64 startNs = 5'000'000'000'000;

qint64 wallAt(qint64 us)
{
    // Whole milliseconds only: 14500 µs after the start gives a stamp 14 ms after it.
    return startMs + us / 1000;
}

// The stamp as a person reads the local time, formatted here the slow way.
QString at(qint64 us)
{
    return u'['
        + QDateTime::fromMSecsSinceEpoch(wallAt(us)).toString(QStringLiteral("hh:mm:ss.zzz"))
        + QStringLiteral("] ");
}

QString answeredAt(qint64 us, const char *ms)
{
    QString stamp = at(us);
    // The last two characters are "] ", so the time lands inside the bracket: "[hh:mm:ss.zzz +12.5
    // ms] ".
    stamp.insert(stamp.size() - 2, QStringLiteral(" +%1 ms").arg(QLatin1String(ms)));
    return stamp;
}

QString hex(QByteArrayView bytes)
{
    QString text;
    for (const char byte : bytes) {
        text += HexByteText(quint8(byte));
    }
    return text;
}

// Anything but the two received kinds counts as sent. Both clocks come from the same moment, but
// only the steady one keeps the microseconds, which answer times with a tenth of a millisecond
// need.
Traffic crossing(const Step &step)
{
    Traffic traffic;
    const bool received = step.kind == Step::Rx || step.kind == Step::RxHex;
    traffic.direction = received ? Traffic::Direction::Received : Traffic::Direction::Sent;
    traffic.origin = received          ? Traffic::Origin::Peer
        : step.kind == Step::Probe     ? Traffic::Origin::Probe
        : step.kind == Step::FilePiece ? Traffic::Origin::File
                                       : Traffic::Origin::SendBox;
    traffic.bytes = step.bytes;
    traffic.wallMs = wallAt(step.atUs);
    traffic.steadyNs = startNs + step.atUs * 1000;
    return traffic;
}

// The box after the steps, each edit applied as the panel applies it.
QString boxAfter(const QList<Step> &steps, const LineStamper::Shows &shows, bool hexDisplay,
    QString box = {}, bool boxEndsLine = true, ReceiveLimit limit = ReceiveLimit::Standard)
{
    // The stamper is built on this decoder, so the decoder is declared first and goes last. Both
    // live through the whole list, which lets half characters and open lines carry over from step
    // to step.
    ReceiveDecoder decoder;
    LineStamper stamper(decoder);
    stamper.setShows(shows, boxEndsLine);
    stamper.setLimit(limit);
    constexpr int gapMs = 20;
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::FileStart:
            // The edit is made for a box of the size passed in, so it has to be applied before the
            // next step asks for one.
            box = AppliedTo(box,
                stamper.takeFile(box.size(), QString::fromUtf8(step.bytes), 1234, wallAt(step.atUs),
                    hexDisplay));
            break;
        case Step::End:
            // The end of the link gives an edit only when there is something to show, such as a
            // half character that will not be completed.
            if (const std::optional<BoxEdit> edit = stamper.endLink(box.size(), hexDisplay)) {
                box = AppliedTo(box, *edit);
            }
            break;
        default:
            box = AppliedTo(box,
                stamper.take(
                    box.size(), crossing(step), hexDisplay || step.kind == Step::RxHex, gapMs));
        }
    }
    return box;
}

// The three values switch, in this order, the time stamps, the direction marks and the answer
// times.
const LineStamper::Shows stamps { true, false, false };
const LineStamper::Shows marks { false, true, false };
const LineStamper::Shows stampsAndMarks { true, true, false };
const LineStamper::Shows everything { true, true, true };
const LineStamper::Shows stampsAndAnswers { true, false, true };
const LineStamper::Shows marksAndAnswers { false, true, true };

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(LineStamper::Shows)

class tst_LineStamper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textLines_data();
    void textLines();
    void hexLines_data();
    void hexLines();
    void limits_data();
    void limits();
    void largerLimitDropsWholeStampedLines_data();
    void largerLimitDropsWholeStampedLines();
    void stampsFollowTheSecond();
};

void tst_LineStamper::textLines_data()
{
    QTest::addColumn<LineStamper::Shows>("shows");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("box");

    QTest::newRow("one line") << stamps << QList<Step> { { Step::Rx, "ab\r\n", 0 } }
                              << at(0) + "ab\r\n";
    QTest::newRow("a line split across arrivals")
        << stamps << QList<Step> { { Step::Rx, "ab", 0 }, { Step::Rx, "c\r\n", 7000 } }
        << at(0) + "abc\r\n";
    // CR LF, a lone LF and a lone CR each end a line, so one arrival makes four lines, all with
    // the same stamp.
    QTest::newRow("several lines in one arrival")
        << stamps << QList<Step> { { Step::Rx, "a\r\nb\nc\rd", 0 } }
        << at(0) + "a\r\n" + at(0) + "b\n" + at(0) + "c\r" + at(0) + "d";
    // A line has the time of its first character: "b" came at 0, so "bc" is stamped 0 although it
    // ends at 4000 µs.
    QTest::newRow("the next line starts in the next arrival")
        << stamps << QList<Step> { { Step::Rx, "a\r\nb", 0 }, { Step::Rx, "c\r\nd", 4000 } }
        << at(0) + "a\r\n" + at(0) + "bc\r\n" + at(4000) + "d";
    // The LF that opens the second arrival belongs to the CR before it. It gets no stamp and
    // starts no empty line.
    QTest::newRow("CR LF split across arrivals")
        << stamps << QList<Step> { { Step::Rx, "a\r", 0 }, { Step::Rx, "\nb", 3000 } }
        << at(0) + "a\r\n" + at(3000) + "b";
    QTest::newRow("a lone CR ends its line")
        << stamps << QList<Step> { { Step::Rx, "a\r", 0 }, { Step::Rx, "b", 3000 } }
        << at(0) + "a\r" + at(3000) + "b";
    QByteArray lengths;
    QString stampedLengths;
    for (int length = 0; length < 10; ++length) {
        // The literal is split because \x takes as many hexadecimal digits as follow: "\x01cdef"
        // in one piece would be a single escape.
        const QByteArray line = QByteArray("a\tb\x01"
                                           "cdefgh")
                                    .first(length);
        // Even lengths end in CR LF and odd ones in LF. Length 0 puts an empty line in front.
        lengths += line + (length % 2 ? "\n" : "\r\n");
        stampedLengths += at(0) + QString::fromLatin1(line) + (length % 2 ? "\n" : "\r\n");
    }
    QTest::newRow("lines of every length, control characters in them")
        << stamps << QList<Step> { { Step::Rx, lengths, 0 } } << stampedLengths;
    QTest::newRow("empty lines are lines")
        << stamps << QList<Step> { { Step::Rx, "\r\n\n", 0 } } << at(0) + "\r\n" + at(0) + "\n";
    // D6 D0 is one character in GB18030. It can be shown only after 5000 µs, but its line is
    // stamped with the arrival of D6.
    QTest::newRow("a character split across arrivals, stamped when it began")
        << stamps << QList<Step> { { Step::Rx, "\xD6", 0 }, { Step::Rx, "\xD0\r\n", 5000 } }
        << at(0) + QStringLiteral("中\r\n");
    QTest::newRow("the next line of that arrival has its own stamp")
        << stamps << QList<Step> { { Step::Rx, "\xD6", 0 }, { Step::Rx, "\xD0\r\nb", 5000 } }
        << at(0) + QStringLiteral("中\r\n") + at(5000) + "b";
    // 81 30 81 30 is the four-byte form of U+0080; the stamp is still that of the first of the
    // three arrivals.
    QTest::newRow("four bytes in three arrivals")
        << stamps
        << QList<Step> { { Step::Rx, "\x81", 0 }, { Step::Rx, "\x30", 1000 },
               { Step::Rx, "\x81\x30", 2000 } }
        << at(0) + QStringLiteral("\u0080");
    // The half character comes out as a replacement character, stamped when it arrived and not
    // when the link ended.
    QTest::newRow("held back at the link's end")
        << stamps << QList<Step> { { Step::Rx, "\xD6", 0 }, { Step::End, {}, 9000 } }
        << at(0) + QStringLiteral("\uFFFD");
    // Text and hexadecimal do not share a line. Each switch closes the open line with CR LF and
    // begins a new stamp.
    QTest::newRow("the display switched mid line")
        << stamps
        << QList<Step> { { Step::Rx, "ab", 0 }, { Step::RxHex, "c", 1000 },
               { Step::Rx, "d", 2000 } }
        << at(0) + "ab\r\n" + at(1000) + "63 \r\n" + at(2000) + "d";
    // With marks off the sent bytes are not shown and do not cut the received line in two.
    QTest::newRow("stamps alone: a send changes nothing")
        << stamps
        << QList<Step> { { Step::Rx, "ab", 0 }, { Step::Tx, "x", 1000 }, { Step::Rx, "cd", 2000 } }
        << at(0) + "abcd";
    QTest::newRow("marks alone") << marks
                                 << QList<Step> { { Step::Tx, "AT\r\n", 0 },
                                        { Step::Rx, "OK\r\n", 1000 } }
                                 << QStringLiteral("→ AT\r\n← OK\r\n");
    // The send closes the open line "ab" and then its own, so the rest of the received line gets a
    // new mark.
    QTest::newRow("a send mid line") << marks
                                     << QList<Step> { { Step::Rx, "ab", 0 },
                                            { Step::Tx, "AT", 1000 }, { Step::Rx, "cd\r\n", 2000 } }
                                     << QStringLiteral("← ab\r\n→ AT\r\n← cd\r\n");
    // The CR has already ended the line, so no further line break is put before the sent line.
    QTest::newRow("a send after a lone CR")
        << marks << QList<Step> { { Step::Rx, "ab\r", 0 }, { Step::Tx, "AT", 1000 } }
        << QStringLiteral("← ab\r→ AT\r\n");
    QTest::newRow("a send of two lines")
        << stampsAndMarks << QList<Step> { { Step::Tx, "a\r\nb", 0 } }
        << at(0) + QStringLiteral("→ a\r\n") + at(0) + QStringLiteral("→ b\r\n");
    // The held D6 belongs to the receiving side. The sent D0 must not complete it and shows as a
    // replacement character; the received D0 then does complete it.
    QTest::newRow("a send keeps to its own decoder")
        << marks
        << QList<Step> { { Step::Rx, "\xD6", 0 }, { Step::Tx, "\xD0", 1000 },
               { Step::Rx, "\xD0", 2000 } }
        << QStringLiteral("→ \uFFFD\r\n← 中");
    QTest::newRow("the probe") << stampsAndMarks << QList<Step> { { Step::Probe, "+++", 0 } }
                               << at(0) + QStringLiteral("→ +++\r\n");
    // The pieces of the file are not shown, yet they count as sends: the answer is timed from the
    // last piece, 14500 - 2000 = 12500 µs, or 12.5 ms.
    QTest::newRow("a file as one line")
        << everything
        << QList<Step> { { Step::FileStart, "fw.bin", 0 }, { Step::FilePiece, "xxxx", 1000 },
               { Step::FilePiece, "yyyy", 2000 }, { Step::Rx, "OK\r\n", 14500 } }
        << at(0) + QStringLiteral("→ 文件 fw.bin，1234 字节\r\n") + answeredAt(14500, "12.5")
            + QStringLiteral("← OK\r\n");
    // 13300 - 1000 = 12300 µs gives 12.3 ms. Only the first line after the send carries it; the
    // second line of the same arrival has a plain stamp.
    QTest::newRow("the answer time")
        << everything
        << QList<Step> { { Step::Tx, "AT\r\n", 1000 }, { Step::Rx, "OK\r\nOK\r\n", 13300 } }
        << at(1000) + QStringLiteral("→ AT\r\n") + answeredAt(13300, "12.3")
            + QStringLiteral("← OK\r\n") + at(13300) + QStringLiteral("← OK\r\n");
    QTest::newRow("the answer time of the last send")
        << everything
        << QList<Step> { { Step::Tx, "A", 0 }, { Step::Tx, "B", 50000 }, { Step::Rx, "C", 50100 } }
        << at(0) + QStringLiteral("→ A\r\n") + at(50000) + QStringLiteral("→ B\r\n")
            + answeredAt(50100, "0.1") + QStringLiteral("← C");
    // The send itself stays unseen, but the first bytes after it must start a line, as an answer
    // time can stand only in a stamp. Hence the line break after "ab".
    QTest::newRow("answer times without sent lines start a line")
        << stampsAndAnswers
        << QList<Step> { { Step::Rx, "ab", 0 }, { Step::Tx, "x", 1000 },
               { Step::Rx, "cd\r\n", 6000 } }
        << at(0) + "ab\r\n" + answeredAt(6000, "5.0") + "cd\r\n";
    // The LF that follows the send still completes the earlier CR LF, so the answer time waits for
    // "cd".
    QTest::newRow("answer times keep a CR LF whole")
        << stampsAndAnswers
        << QList<Step> { { Step::Rx, "ab\r", 0 }, { Step::Tx, "x", 1000 },
               { Step::Rx, "\ncd", 6000 } }
        << at(0) + "ab\r\n" + answeredAt(6000, "5.0") + "cd";
    QTest::newRow("answer times need stamps")
        << marksAndAnswers << QList<Step> { { Step::Tx, "a", 0 }, { Step::Rx, "b", 1000 } }
        << QStringLiteral("→ a\r\n← b");
}

void tst_LineStamper::textLines()
{
    QFETCH(LineStamper::Shows, shows);
    QFETCH(QList<Step>, steps);
    QFETCH(QString, box);

    QCOMPARE(boxAfter(steps, shows, false), box);
}

void tst_LineStamper::hexLines_data()
{
    QTest::addColumn<LineStamper::Shows>("shows");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("box");

    // The pause is counted from the last arrival, not from the start of the line: twice 19999 µs
    // stays below 20 ms, then 60000 - 39998 = 20002 µs passes it. From whole milliseconds the
    // second pause would come out as 39 - 19 = 20.
    QTest::newRow("a gap starts a line")
        << stamps
        << QList<Step> { { Step::Rx, "AB", 0 }, { Step::Rx, "C", 19999 }, { Step::Rx, "D", 39998 },
               { Step::Rx, "E", 60000 } }
        << at(0) + "41 42 43 44 \r\n" + at(60000) + "45 ";
    QTest::newRow("line breaks are bytes")
        << stamps << QList<Step> { { Step::Rx, "a\r\nb", 0 } } << at(0) + "61 0D 0A 62 ";
    QTest::newRow("sent lines in hex")
        << everything << QList<Step> { { Step::Tx, "AT", 0 }, { Step::Rx, "OK", 2000 } }
        << at(0) + QStringLiteral("→ 41 54 \r\n") + answeredAt(2000, "2.0")
            + QStringLiteral("← 4F 4B ");
    // Without stamps a pause of 90 ms starts no line; only a change of direction does.
    QTest::newRow("marks alone: no gaps")
        << marks
        << QList<Step> { { Step::Rx, "A", 0 }, { Step::Rx, "B", 90000 }, { Step::Tx, "C", 90100 },
               { Step::Rx, "D", 90200 } }
        << QStringLiteral("← 41 42 \r\n→ 43 \r\n← 44 ");
    // In hexadecimal no byte waits for the rest of its character.
    QTest::newRow("a byte held back from text shows first")
        << stamps << QList<Step> { { Step::Rx, "\xD6", 0 } } << at(0) + "D6 ";
}

void tst_LineStamper::hexLines()
{
    QFETCH(LineStamper::Shows, shows);
    QFETCH(QList<Step>, steps);
    QFETCH(QString, box);

    QCOMPARE(boxAfter(steps, shows, true), box);
}

void tst_LineStamper::limits_data()
{
    QTest::addColumn<bool>("hexDisplay");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("box");

    const QString stamp = at(0);
    // A stamp is 15 characters long, and they count towards the limit like received text.
    const qsizetype textRoom = TextReceiveLimit - stamp.size();
    QTest::newRow("text: a stamped line up to the limit stays")
        << false << QList<Step> { { Step::Rx, QByteArray(textRoom, 'x'), 0 } }
        << stamp + QString(textRoom, u'x');
    // Five characters are free, but the line break, the new stamp and "yyyy" need 2 + 15 + 4 = 21.
    // The old text goes and the new piece stays whole, its line break included.
    QTest::newRow("text: the stamp takes it past, the box starts afresh")
        << false
        << QList<Step> { { Step::Rx, QByteArray(textRoom - 5, 'x'), 0 },
               { Step::Rx, "\r\nyyyy", 1000 } }
        << "\r\n" + at(1000) + "yyyy";
    // One character too many in a single arrival: the first character of the box, the bracket of
    // the stamp, is cut off.
    QTest::newRow("text: past the limit in one arrival keeps the end")
        << false << QList<Step> { { Step::Rx, QByteArray(textRoom + 1, 'x'), 0 } }
        << stamp.sliced(1) + QString(textRoom + 1, u'x');
    // A byte takes three characters. The division rounds down, so hexRoom bytes fit behind the
    // stamp and one more does not; that one is left alone in the box, without a stamp.
    const qsizetype hexRoom = (HexReceiveLimit - stamp.size()) / 3;
    const QByteArray bytes = QByteArray(hexRoom + 1, '\x55');
    QTest::newRow("hex: the stamp counts, the next piece starts afresh")
        << true << QList<Step> { { Step::Rx, bytes, 0 } } << QStringLiteral("55 ");
    QTest::newRow("hex: up to the limit")
        << true << QList<Step> { { Step::Rx, bytes.first(hexRoom), 0 } }
        << stamp + hex(bytes.first(hexRoom));
}

void tst_LineStamper::limits()
{
    QFETCH(bool, hexDisplay);
    QFETCH(QList<Step>, steps);
    QFETCH(QString, box);

    const QString shown = boxAfter(steps, stamps, hexDisplay);
    QCOMPARE(shown, box);
    QVERIFY(shown.size() <= (hexDisplay ? HexReceiveLimit : TextReceiveLimit));
}

void tst_LineStamper::largerLimitDropsWholeStampedLines_data()
{
    QTest::addColumn<bool>("hexDisplay");
    QTest::newRow("text") << false;
    QTest::newRow("hex") << true;
}

// Past a larger limit the oldest lines go whole, stamp and all, and the newest stay exact.
void tst_LineStamper::largerLimitDropsWholeStampedLines()
{
    QFETCH(bool, hexDisplay);

    const qsizetype keep = KeptSize(ReceiveLimit::Keep1MB);
    QList<Step> steps;
    QString newest;
    // Each arrival 30 ms after the last, so in hex each starts a stamped line too.
    for (int line = 0; line < 40000; ++line) {
        const QByteArray bytes = QByteArray::number(line).rightJustified(8, '0') + "\r\n";
        const qint64 us = qint64(line) * 30000;
        steps << Step { Step::Rx, bytes, us };
        // Overwritten on each turn, so after the loop it holds the last line, which must stand
        // complete at the end of the box.
        newest = at(us) + (hexDisplay ? hex(bytes) : QString::fromLatin1(bytes));
    }
    const QString shown = boxAfter(steps, stamps, hexDisplay, {}, true, ReceiveLimit::Keep1MB);
    QVERIFY(shown.size() <= keep);
    // A drop may go a little below ReceiveDropTo(keep) because lines are removed whole. Two lines
    // of leeway allow for that but would not let an emptied box pass.
    QVERIFY2(shown.size() > ReceiveDropTo(keep) - 2 * newest.size(), "the box was emptied");
    QVERIFY(shown.startsWith(u'['));
    QVERIFY(shown.endsWith(newest));
}

// The clock is read once a second; every stamp still shows its own millisecond and second.
void tst_LineStamper::stampsFollowTheSecond()
{
    QList<Step> steps;
    QString box;
    // The start lies 123 ms into a second. 876 ms later it is .999, at 877 the next second begins
    // with .000, and 1878 gives .001. The last two jumps go over a minute and over an hour.
    for (const qint64 us : std::initializer_list<qint64> {
             0, 876000, 877000, 1877000, 1878000, 61877000, 3661877000 }) {
        steps << Step { Step::Rx, "a\n", us };
        box += at(us) + "a\n";
    }
    QCOMPARE(boxAfter(steps, stamps, false), box);
}

QTEST_APPLESS_MAIN(tst_LineStamper)
#include "tst_linestamper.moc"
