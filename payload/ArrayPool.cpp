#include "payload/ArrayPool.h"

#include <atomic>

ArrayPool::ArrayPool(qsizetype capacity, qsizetype kept)
    : m_capacity(capacity)
    , m_kept(kept)
{ }

void ArrayPool::prime(qsizetype count)
{
    while (m_arrays.size() < qMin(count, m_kept)) {
        m_arrays.append(QByteArray(m_capacity, '\0'));
    }
}

QByteArray ArrayPool::filled(qsizetype size, const std::function<qint64(char *, qint64)> &fill)
{
    Q_ASSERT(size <= m_capacity);
    QByteArray fresh;
    QByteArray *array = unheld();
    if (!array) {
        // Every array is held elsewhere and the pool is full: this one is not kept.
        array = &fresh;
    }
    // Only the pool holds it, so neither call copies; the capacity is there already.
    array->resize(size);
    const qint64 done = fill(array->data(), size);
    array->resize(done < 0 ? 0 : done);
    return *array;
}

QByteArray *ArrayPool::unheld()
{
    for (QByteArray &array : m_arrays) {
        if (array.isDetached()) {
            // The last holder let go on another thread, maybe, after reading the bytes: this
            // orders those reads before the writes that refill the array.
            std::atomic_thread_fence(std::memory_order_acquire);
            return &array;
        }
    }
    if (m_arrays.size() >= m_kept) {
        return nullptr;
    }
    QByteArray array;
    array.reserve(m_capacity);
    m_arrays.append(std::move(array));
    return &m_arrays.last();
}
