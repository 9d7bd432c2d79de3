#pragma once

#include <QList>
#include <QStringView>

// Where a text holds words longer than a limit, as Qt's line breaker finds words, kept up to date
// edit by edit. An edit is measured only within a margin around what it changed, so an edit of a
// large text costs about the same as one of a small text.
class LongWords
{
public:
    explicit LongWords(qsizetype longest)
        : m_longest(longest)
    { }

    bool any() const { return !m_words.isEmpty(); }
    // How far either side of an edit the text must be handed over to measure it.
    qsizetype margin() const { return m_longest + 1; }

    void replace(QStringView text);
    // At position, removed characters gave way to added ones. window is the text after the edit
    // from windowStart, at least margin() characters either side of the added ones or up to the
    // ends of the text.
    void edit(qsizetype position, qsizetype removed, qsizetype added, qsizetype windowStart,
        QStringView window);

private:
    struct Word
    {
        qsizetype start = 0;
        qsizetype end = 0;
    };

    // The words of interest in text: the first, the last and every one longer than the limit.
    QList<Word> measure(QStringView text) const;

    qsizetype m_longest;
    // In order, apart from each other.
    QList<Word> m_words;
};
