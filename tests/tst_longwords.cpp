/*
 * Makes thousands of random edits to a text and tells LongWords about each one with only the text
 * around it. After each edit a second LongWords measures the whole text from scratch, and both
 * must agree on whether there is a word that is too long. The first object is kept for the whole
 * run, so a wrong count from one edit can still show up many edits later. A row is a seed, so a
 * failing run can be repeated.
 */
#include "widgets/LongWords.h"

#include <QRandomGenerator>
#include <QTest>

// LongWords measures each edit only around it; it must always know what measuring the whole
// text would tell.
class tst_LongWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editsAgreeWithTheWholeText_data();
    void editsAgreeWithTheWholeText();
};

namespace {

constexpr qsizetype longest = 40;

// Pieces edits are made of: words, blanks, line breaks and runs near the limit.
QString piece(QRandomGenerator &random)
{
    switch (random.bounded(6)) {
    case 0:
        return QStringLiteral(" ");
    case 1:
        return QStringLiteral("\n");
    case 2:
        // 38 to 42 characters, so runs fall on both sides of the limit of 40 and exactly on it.
        return QString(int(longest - 2 + random.bounded(5)), QLatin1Char('u'));
    case 3:
        return QStringLiteral("\u4E2D\u6587");
    default:
        return QString(int(1 + random.bounded(8)), QLatin1Char('w'));
    }
}

} // namespace

void tst_LongWords::editsAgreeWithTheWholeText_data()
{
    QTest::addColumn<quint32>("seed");

    for (const quint32 seed : { 1u, 2u, 3u, 4u, 5u }) {
        QTest::newRow(qPrintable(QStringLiteral("seed-%1").arg(seed))) << seed;
    }
}

void tst_LongWords::editsAgreeWithTheWholeText()
{
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    QString text;
    LongWords words(longest);
    for (int edit = 0; edit < 3000; ++edit) {
        // The + 1 lets an edit start at the very end of the text as well.
        const auto position = qsizetype(random.bounded(int(text.size()) + 1));
        // One edit in three removes up to 60 characters, more than a run of 40, so a whole long
        // word can go at once; near the end of the text the count is cut to what is there.
        const auto removed
            = qMin(text.size() - position, qsizetype(random.bounded(3) == 0 ? 60 : 3));
        QString added;
        for (int n = int(random.bounded(4)); n > 0; --n) {
            added += piece(random);
        }
        // The change is made first, because the window cut out below has to show the text as it is
        // after the edit.
        text.replace(position, removed, added);
        // The window reaches margin() characters to each side of the added text and is clipped to
        // the text's ends.
        const qsizetype from = qMax<qsizetype>(0, position - words.margin());
        const qsizetype to = qMin(text.size(), position + added.size() + words.margin());
        words.edit(
            position, removed, added.size(), from, QStringView(text).sliced(from, to - from));

        LongWords whole(longest);
        whole.replace(text);
        QVERIFY2(words.any() == whole.any(), qPrintable(QStringLiteral("edit %1").arg(edit)));
    }
}

QTEST_MAIN(tst_LongWords)
#include "tst_longwords.moc"
