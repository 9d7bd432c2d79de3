/*
 * Typed hexadecimal is brought into the form the box shows, and a text is searched forward or
 * backward within a range of start positions. A match may run past the end of its range, so
 * searching adjacent ranges in turn misses none and finds none twice. With pairs, both directions
 * pass over candidates that onPairEdges refuses and go on to the next.
 */
#include "payload/TextFind.h"

#include <algorithm>

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool onPairEdges(QStringView text, qsizetype at, qsizetype size)
{
    return (at == 0 || !isHexDigit(text[at - 1]))
        && (at + size == text.size() || !isHexDigit(text[at + size]));
}

} // namespace

QString HexFindNeedle(QStringView typed)
{
    QString digits;
    for (const QChar c : typed) {
        if (c.isSpace()) {
            continue;
        }
        if (!isHexDigit(c)) {
            return {};
        }
        digits += c.toUpper();
    }
    // White space was dropped wherever it stood, so "4 1" gives 41, while "41 4" leaves three
    // digits and thus no needle.
    if (digits.isEmpty() || digits.size() % 2 != 0) {
        return {};
    }
    QString needle;
    for (qsizetype at = 0; at < digits.size(); at += 2) {
        if (at > 0) {
            needle += u' ';
        }
        needle += QStringView(digits).sliced(at, 2);
    }
    return needle;
}

qsizetype FindForward(
    QStringView text, const QStringMatcher &matcher, bool pairs, qsizetype from, qsizetype to)
{
    const qsizetype size = matcher.pattern().size();
    // One past the last start that fits: 8 characters and a needle of 2 give at most 7. A needle
    // longer than the text gives 0 or less, and the check below ends the search.
    to = std::min(to, text.size() - size + 1);
    if (size == 0 || from >= to) {
        return -1;
    }
    // Only matches that start before `to` are looked at.
    const QStringView range = text.first(to + size - 1);
    for (qsizetype at = matcher.indexIn(range, from); at >= 0;
         at = matcher.indexIn(range, at + 1)) {
        if (!pairs || onPairEdges(text, at, size)) {
            return at;
        }
    }
    return -1;
}

qsizetype FindBackward(QStringView text, QStringView needle, Qt::CaseSensitivity sensitivity,
    bool pairs, qsizetype from, qsizetype to)
{
    const qsizetype size = needle.size();
    to = std::min(to, text.size() - size + 1);
    if (size == 0 || from >= to) {
        return -1;
    }
    const QStringView range = text.sliced(from, to - from + size - 1);
    // A match at 0 must end the loop: lastIndexOf takes a start of -1 as the last character, so
    // the search would begin again from the end.
    for (qsizetype at = range.lastIndexOf(needle, to - from - 1, sensitivity); at >= 0;
         at = at > 0 ? range.lastIndexOf(needle, at - 1, sensitivity) : -1) {
        if (!pairs || onPairEdges(text, from + at, size)) {
            return from + at;
        }
    }
    return -1;
}
