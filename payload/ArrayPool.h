#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

// Arrays of one capacity, handed out filled and taken back once nobody else holds them. An
// arrival that a recording keeps until it is written would otherwise leave the next arrival to
// fresh memory, and faulting fresh pages in costs more than reading the bytes. Taking an array
// back needs nothing from its holders: the pool refills one only when its own reference is the
// last, whichever thread let go of the others (and an array still shared would be copied before
// it is written to, as any shared QByteArray is, so held bytes never change).
class ArrayPool
{
public:
    // Keeps at most `kept` arrays of `capacity` bytes each.
    ArrayPool(qsizetype capacity, qsizetype kept);

    // An array of at most capacity bytes, filled by fill(data, size), which returns how many it
    // wrote or a negative number when it failed (the array is then empty). The pool holds a
    // reference to it; writing to the copy handed out detaches it as for any shared array.
    QByteArray filled(qsizetype size, const std::function<qint64(char *, qint64)> &fill);

    // Makes sure at least `count` arrays are kept, their memory already the process's: the first
    // burst that has arrivals held then fills them at once instead of faulting fresh pages in.
    void prime(qsizetype count);

    qsizetype capacity() const { return m_capacity; }
    // Arrays the pool holds now, given out or not.
    qsizetype kept() const { return m_arrays.size(); }

private:
    QByteArray *unheld();

    qsizetype m_capacity;
    qsizetype m_kept;
    QList<QByteArray> m_arrays;
};
