#pragma once

#include <QByteArray>

class QRandomGenerator;

// The next bytes of the generator.
QByteArray randomBytes(QRandomGenerator &random, qsizetype size);
// The same bytes for the same seed.
QByteArray randomBytes(qsizetype size, quint32 seed);
