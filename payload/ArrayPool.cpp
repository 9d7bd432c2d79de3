#include "payload/ArrayPool.h"

#include <QMutex>

namespace {

// Guards every pool's lists and the list of pools. One lock for all: there are few pools, and
// the writer that gives an array back does not know whose it is. Never destroyed: a recording
// finished at the end of the process still gives its arrays back.
QBasicMutex poolsMutex;
QList<ArrayPool *> &pools()
{
    static auto *const all = new QList<ArrayPool *>;
    return *all;
}

} // namespace

ArrayPool::ArrayPool(qsizetype capacity, qsizetype kept)
    : m_capacity(capacity)
    , m_kept(kept)
{
    const QMutexLocker lock(&poolsMutex);
    pools().append(this);
}

ArrayPool::~ArrayPool()
{
    QList<QByteArray> ready;
    {
        const QMutexLocker lock(&poolsMutex);
        pools().removeOne(this);
        ready = std::move(m_ready);
    }
}

void ArrayPool::prime(qsizetype count)
{
    const QMutexLocker lock(&poolsMutex);
    while (m_ready.size() < qMin(count, m_kept)) {
        m_ready.append(QByteArray(m_capacity, '\0'));
    }
}

QByteArray ArrayPool::filled(qsizetype size, const std::function<qint64(char *, qint64)> &fill)
{
    Q_ASSERT(size <= m_capacity);
    QByteArray array;
    {
        const QMutexLocker lock(&poolsMutex);
        if (!m_ready.isEmpty()) {
            array = m_ready.takeLast();
        }
    }
    if (array.capacity() < m_capacity) {
        // Nothing ready: a new one, whole, so that it is worth keeping once it comes back.
        array = QByteArray();
        array.reserve(m_capacity);
    }
    // Nobody else holds it (it was handed back), so neither call copies and the capacity is
    // there already; a copy someone kept would be left as it is.
    array.resize(size);
    const qint64 done = fill(array.data(), size);
    array.resize(done < 0 ? 0 : done);
    if (!array.isEmpty()) {
        const QMutexLocker lock(&poolsMutex);
        if (!m_out.isEmpty() && m_ready.size() + m_out.size() >= m_kept) {
            // Held for good by someone, or let go without a word: not waited for any longer,
            // and let go when it does come back, so the pool never keeps more than it should.
            m_out.removeFirst();
        }
        m_out.append(array.constData());
    }
    return array;
}

void ArrayPool::giveBack(QByteArray &&array)
{
    QByteArray spent = std::move(array);
    if (spent.isEmpty()) {
        return;
    }
    // The lock orders the giver's reads of the bytes before the refill that follows.
    const QMutexLocker lock(&poolsMutex);
    for (ArrayPool *pool : pools()) {
        const qsizetype at = pool->m_out.indexOf(spent.constData());
        if (at < 0) {
            continue;
        }
        pool->m_out.removeAt(at);
        if (pool->m_ready.size() < pool->m_kept && spent.capacity() >= pool->m_capacity) {
            pool->m_ready.append(std::move(spent));
        }
        break;
    }
    // An array not taken back is freed by the caller's thread, after the lock.
}

qsizetype ArrayPool::ready() const
{
    const QMutexLocker lock(&poolsMutex);
    return m_ready.size();
}

qsizetype ArrayPool::out() const
{
    const QMutexLocker lock(&poolsMutex);
    return m_out.size();
}
