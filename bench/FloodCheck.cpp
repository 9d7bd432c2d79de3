/*
 * Compares a stream with a repeated block, using the running total as the position, so pieces may
 * be cut anywhere. The block must not be empty, because positions are taken modulo its size.
 */
#include "bench/FloodCheck.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

FloodCheck::FloodCheck(QByteArray block)
    : m_block(std::move(block))
{ }

void FloodCheck::take(const char *data, qsizetype size)
{
    while (size > 0) {
        // With a 10-byte block and 8 bytes taken, 5 more are compared as 2 at offset 8, then 3 at
        // 0.
        const qsizetype at = m_total % m_block.size();
        const qsizetype n = std::min(size, m_block.size() - at);
        if (m_intact && std::memcmp(data, m_block.constData() + at, size_t(n)) != 0) {
            m_intact = false;
        }
        data += n;
        size -= n;
        m_total += n;
    }
}

bool FloodCheck::fileHolds(const QString &path, const QByteArray &block, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != size) {
        return false;
    }
    FloodCheck check(block);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
        if (n <= 0) {
            return n == 0 && check.total() == size && check.intact();
        }
        check.take(buffer.data(), n);
    }
}
