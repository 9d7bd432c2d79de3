/*
 * Builds an Aho-Corasick automaton from the patterns and runs a byte stream through it.
 * setPatterns() groups bytes into classes, makes a trie, then fills in its missing edges so that
 * feed() needs one table lookup per byte. The state reached is kept between calls, which is how a
 * match can span pieces.
 */
#include "payload/ContainsMatcher.h"

#include <deque>

void ContainsMatcher::setPatterns(const QList<QByteArray> &patterns)
{
    std::fill(std::begin(m_class), std::end(m_class), quint8(0));
    m_classes = 1;
    for (const QByteArray &pattern : patterns) {
        for (const char byte : pattern) {
            // Class 0 is shared by the bytes no pattern holds, so 0 also means "no class given
            // yet".
            quint8 &cls = m_class[quint8(byte)];
            if (cls == 0) {
                cls = quint8(m_classes++);
            }
        }
    }
    // 256 distinct bytes need 257 classes with the shared one; the shared one is then unused.
    if (m_classes > 256) {
        // Here the quint8 numbers have wrapped, so each byte becomes its own class.
        for (int byte = 0; byte < 256; ++byte) {
            m_class[byte] = quint8(byte);
        }
        m_classes = 256;
    }

    // The trie first, -1 for an edge it lacks.
    m_next.assign(size_t(m_classes), -1);
    m_found.assign(1, -1);
    m_states = 1;
    bool any = false;
    for (qsizetype index = 0; index < patterns.size(); ++index) {
        const QByteArray &pattern = patterns[index];
        if (pattern.isEmpty()) {
            continue;
        }
        any = true;
        qint32 state = 0;
        for (const char byte : pattern) {
            qint32 &edge = m_next[size_t(state) * size_t(m_classes) + m_class[quint8(byte)]];
            if (edge < 0) {
                edge = m_states++;
                // The resize may move the table and leave edge dangling, so the edge is written
                // before it and looked up afresh below.
                m_next.resize(size_t(m_states) * size_t(m_classes), -1);
                m_found.push_back(-1);
            }
            state = m_next[size_t(state) * size_t(m_classes) + m_class[quint8(byte)]];
        }
        // Of two equal patterns the earlier keeps the state.
        if (m_found[size_t(state)] < 0) {
            m_found[size_t(state)] = qint32(index);
        }
    }
    if (!any) {
        m_states = 0;
        m_next.clear();
        m_found.clear();
        m_state = 0;
        return;
    }

    // Breadth first, each state's missing edges are those of its longest proper suffix that is a
    // state, and it completes the first pattern that any of its suffixes completes.
    std::vector<qint32> suffix(size_t(m_states), 0);
    std::deque<qint32> queue;
    for (int cls = 0; cls < m_classes; ++cls) {
        qint32 &edge = m_next[size_t(cls)];
        if (edge < 0) {
            edge = 0;
        } else {
            queue.push_back(edge);
        }
    }
    while (!queue.empty()) {
        const qint32 state = queue.front();
        queue.pop_front();
        // The fallback is shorter than this state, so breadth-first order has already completed
        // its edges and its found pattern.
        const qint32 fallback = suffix[size_t(state)];
        const qint32 inherited = m_found[size_t(fallback)];
        qint32 &found = m_found[size_t(state)];
        // With "b" and "ab" in the list, the state for "ab" inherits 0 from "b" and reports that
        // instead of its own 1.
        if (inherited >= 0 && (found < 0 || inherited < found)) {
            found = inherited;
        }
        for (int cls = 0; cls < m_classes; ++cls) {
            qint32 &edge = m_next[size_t(state) * size_t(m_classes) + size_t(cls)];
            const qint32 other = m_next[size_t(fallback) * size_t(m_classes) + size_t(cls)];
            if (edge < 0) {
                edge = other;
            } else {
                suffix[size_t(edge)] = other;
                queue.push_back(edge);
            }
        }
    }
    m_state = 0;
}

void ContainsMatcher::feed(QByteArrayView bytes, QList<Found> &found)
{
    if (m_states == 0) {
        return;
    }
    const qint32 *next = m_next.data();
    const qint32 *complete = m_found.data();
    const qsizetype classes = m_classes;
    const uchar *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    qint32 state = m_state;
    for (qsizetype i = 0; i < size; ++i) {
        state = next[state * classes + m_class[data[i]]];
        // The test comes at every byte, so with "a" in the list "ab" is never reported: "a"
        // completes first and the search restarts.
        if (complete[state] >= 0) {
            found.append(Found { complete[state], i + 1 });
            // What follows a match starts afresh: no byte is part of two.
            state = 0;
        }
    }
    // With "OK" split as "O" and "K", this carries the "O" over, and the match ends at 1 in the
    // second piece.
    m_state = state;
}
