#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <vector>

// Finds several patterns at once in a stream that comes in pieces, each byte looked at once
// whatever the number of patterns: a pattern split across pieces is found, and each byte is part
// of at most one match, the search going on after it. Of the patterns that end at the same byte
// the first in the list is found.
class ContainsMatcher
{
public:
    struct Found
    {
        // Its index in the list given.
        int pattern = 0;
        // Just past its last byte, in the piece that completed it.
        qsizetype end = 0;
    };

    // Empty patterns are never found. Starts the stream again.
    void setPatterns(const QList<QByteArray> &patterns);
    bool isEmpty() const { return m_states == 0; }
    // The next piece of the stream; each match appended to found, in order.
    void feed(QByteArrayView bytes, QList<Found> &found);
    // Forgets what the stream held so far.
    void restart() { m_state = 0; }

private:
    // The automaton over byte classes: bytes no pattern holds share one class, so the table stays
    // small for text.
    quint8 m_class[256] = {};
    int m_classes = 1;
    int m_states = 0;
    std::vector<qint32> m_next;
    // The pattern a state completes, or -1.
    std::vector<qint32> m_found;
    qint32 m_state = 0;
};
