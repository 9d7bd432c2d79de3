#include "payload/NarrowCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr auto codecName = "GB18030";

bool inRange(uchar b, uchar low, uchar high)
{
    return b >= low && b <= high;
}

// Where the last character of `bytes` starts if it is an unfinished but still valid GB18030
// sequence; otherwise the size. Invalid bytes advance by one, as the converter resumes there.
qsizetype completePrefix(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto b1 = static_cast<uchar>(bytes[i]);
        if (!inRange(b1, 0x81, 0xFE)) {
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            return i;
        }
        const auto b2 = static_cast<uchar>(bytes[i + 1]);
        if (inRange(b2, 0x40, 0x7E) || inRange(b2, 0x80, 0xFE)) {
            i += 2;
            continue;
        }
        if (!inRange(b2, 0x30, 0x39)) {
            ++i;
            continue;
        }
        if (i + 2 >= n) {
            return i;
        }
        if (!inRange(static_cast<uchar>(bytes[i + 2]), 0x81, 0xFE)) {
            ++i;
            continue;
        }
        if (i + 3 >= n) {
            return i;
        }
        i += inRange(static_cast<uchar>(bytes[i + 3]), 0x30, 0x39) ? 4 : 1;
    }
    return n;
}

} // namespace

QByteArray NarrowCodec::encode(QStringView text)
{
    thread_local QStringEncoder encoder(codecName, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

qint64 NarrowCodec::length(QStringView text)
{
    qint64 ascii = 0;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return encode(text).size();
        }
        ++ascii;
    }
    return ascii;
}

QString NarrowCodec::decode(QByteArrayView bytes)
{
    QByteArray data = m_pending;
    data.append(bytes);
    const qsizetype cut = completePrefix(data);
    m_pending = data.mid(cut);
    data.truncate(cut);
    thread_local QStringDecoder decoder(codecName, QStringConverter::Flag::Stateless);
    return decoder.decode(data);
}

QByteArray NarrowCodec::takePending()
{
    return std::exchange(m_pending, {});
}
