/*
 * Draws whole 32-bit words from a Qt generator and cuts them to size: 5 bytes take two words and
 * drop three bytes.
 */
#include "tests/support/RandomBytes.h"

#include <QList>
#include <QRandomGenerator>

QByteArray randomBytes(QRandomGenerator &random, qsizetype size)
{
    QList<quint32> words((size + 3) / 4);
    random.fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    return randomBytes(random, size);
}
