#include "widgets/LongWords.h"

#include <QTextBoundaryFinder>

#include <utility>

namespace {

// Breaks that end a line whatever follows, so the line breaker may look at each line alone.
bool endsLine(QChar c)
{
    return c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

} // namespace

void LongWords::replace(QStringView text)
{
    m_words.clear();
    edit(0, 0, text.size(), 0, text);
}

void LongWords::edit(qsizetype position, qsizetype removed, qsizetype added, qsizetype windowStart,
    QStringView window)
{
    const qsizetype windowEnd = windowStart + window.size();
    // A long word that runs over an edge of the window goes on beyond it, unchanged out there.
    qsizetype reachBack = windowStart;
    qsizetype reachOn = windowEnd;
    QList<Word> words;
    QList<Word> after;
    for (Word word : std::as_const(m_words)) {
        // Where it lies after the edit; one the edit cut into is measured again.
        const bool edited = word.start < position + removed && word.end > position;
        if (word.start >= position + removed) {
            word.start += added - removed;
            word.end += added - removed;
        } else if (edited) {
            word.start = qMin(word.start, position);
            word.end
                = word.end > position + removed ? word.end + added - removed : position + added;
        }
        if (!edited && word.end <= windowStart) {
            words.push_back(word);
        } else if (!edited && word.start >= windowEnd) {
            after.push_back(word);
        } else {
            reachBack = qMin(reachBack, word.start);
            reachOn = qMax(reachOn, word.end);
        }
    }
    for (const Word &measured : measure(window)) {
        const Word word { measured.start == 0 ? reachBack : windowStart + measured.start,
            measured.end == window.size() ? reachOn : windowStart + measured.end };
        if (word.end - word.start > m_longest) {
            words.push_back(word);
        }
    }
    words.append(after);
    m_words = std::move(words);
}

QList<LongWords::Word> LongWords::measure(QStringView text) const
{
    QList<Word> words;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < text.size() && !endsLine(text[lineEnd])) {
            ++lineEnd;
        }
        lineEnd = qMin(lineEnd + 1, text.size());
        const bool first = lineStart == 0;
        const bool last = lineEnd == text.size();
        // A line no longer than the limit holds no long word, and it is most of a text.
        if (lineEnd - lineStart > m_longest || first || last) {
            const QStringView line = text.sliced(lineStart, lineEnd - lineStart);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Line, line.data(), line.size());
            qsizetype start = 0;
            for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
                if (at - start > m_longest || (first && start == 0)
                    || (last && at == line.size())) {
                    words.push_back({ lineStart + start, lineStart + at });
                }
                start = at;
            }
        }
        lineStart = lineEnd;
    }
    if (words.isEmpty()) {
        // No text: one empty word, the first and the last.
        words.push_back({});
    }
    return words;
}
