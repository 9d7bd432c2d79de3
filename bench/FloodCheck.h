#pragma once

#include <QByteArray>
#include <QString>

// Checks a stream against a flood's block repeated, wherever it was cut into reads: whether
// every byte is the one sent at its place.
class FloodCheck
{
public:
    explicit FloodCheck(QByteArray block);

    void take(const char *data, qsizetype size);
    qint64 total() const { return m_total; }
    bool intact() const { return m_intact; }

    // Whether the file holds exactly the first `size` bytes of the flood.
    static bool fileHolds(const QString &path, const QByteArray &block, qint64 size);

private:
    QByteArray m_block;
    qint64 m_total = 0;
    bool m_intact = true;
};
