/*
 * Works out how many bytes a text or a send counts for, adds such amounts to a 32-bit counter and
 * builds the label text.
 */
#include "payload/Counters.h"

#include "payload/NarrowCodec.h"

#include <limits>

qint64 NarrowLength(QStringView text)
{
    return NarrowCodec::length(text);
}

qint32 AddToCounter(qint32 count, qint64 amount)
{
    constexpr qint64 top = std::numeric_limits<qint32>::max();
    // Compared before adding so even a huge amount cannot overflow the sum.
    if (amount < 0 || amount > top - count) {
        // Dropped whole, not clamped: 2147483640 plus 8 stays 2147483640, while plus 7 reaches the
        // top.
        return count;
    }
    return static_cast<qint32>(count + amount);
}

QString CounterLabelText(QStringView prefix, qint32 count)
{
    QString text = prefix.toString();
    text += QString::number(count);
    return text;
}

qint64 TextSendAmount(QByteArrayView narrowText, bool accepted)
{
    return accepted ? narrowText.size() : 0;
}

qint64 HexSendAmount(QByteArrayView bytes, bool accepted)
{
    return accepted ? bytes.size() : 0;
}
