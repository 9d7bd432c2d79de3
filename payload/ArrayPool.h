#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

// Arrays of one capacity, handed out filled and refilled only once they are handed back. An
// arrival that a recording keeps until it is written would otherwise leave the next arrival to
// fresh memory, and faulting fresh pages in costs more than reading the bytes. The pool keeps no
// reference to what it hands out: the last holder of an array, once it has read it, gives it
// back with giveBack(), on any thread. Arrays nobody gives back (text a box keeps, say) are
// simply never seen again, and the pool fills new ones.
class ArrayPool
{
public:
    // Keeps about `kept` arrays of `capacity` bytes each, ready or handed out and awaited; one
    // awaited longest is forgotten when a new one is needed.
    ArrayPool(qsizetype capacity, qsizetype kept);
    ~ArrayPool();
    ArrayPool(const ArrayPool &) = delete;
    ArrayPool &operator=(const ArrayPool &) = delete;

    // An array of at most capacity bytes, filled by fill(data, size), which returns how many it
    // wrote or a negative number when it failed (the array is then empty).
    QByteArray filled(qsizetype size, const std::function<qint64(char *, qint64)> &fill);

    // Makes sure at least `count` arrays are ready, their memory already the process's: the
    // first burst that has arrivals held then fills them at once instead of faulting fresh
    // pages in.
    void prime(qsizetype count);

    // Hands an array back to the pool that filled it, if that pool still exists and the array
    // is one of its own; otherwise lets it go. Safe on any thread. The caller promises it reads
    // the bytes no more; a copy someone else still holds keeps its bytes all the same, since
    // refilling a shared array copies it first, as for any QByteArray.
    static void giveBack(QByteArray &&array);

    qsizetype capacity() const { return m_capacity; }
    // Arrays ready to be filled now.
    qsizetype ready() const;
    // Arrays handed out and not given back yet, as far as the pool remembers.
    qsizetype out() const;

private:
    qsizetype m_capacity;
    qsizetype m_kept;
    // Both under one lock shared by every pool, taken by giveBack() on any thread.
    QList<QByteArray> m_ready;
    // Where each array handed out begins, oldest first; what never comes back is forgotten.
    QList<const char *> m_out;
};
