#include "payload/NarrowCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr auto codecName = "GB18030";

bool inRange(uchar b, uchar low, uchar high)
{
    return b >= low && b <= high;
}

// A byte below 0x30 is never the second, third or fourth byte of a GB18030 sequence, so it is
// always a character of its own and decoding may start afresh at it: the text from there on and
// what is held back at the end are those of decoding from the very start.
bool isRestart(char byte)
{
    return static_cast<uchar>(byte) < 0x30;
}

// The last restart at or before `at`, or -1.
qsizetype restartAtOrBefore(QByteArrayView bytes, qsizetype at)
{
    for (qsizetype i = at; i >= 0; --i) {
        if (isRestart(bytes[i])) {
            return i;
        }
    }
    return -1;
}

// Where the last character of `bytes` starts if it is an unfinished but still valid GB18030
// sequence; otherwise the size. Invalid bytes advance by one, as the converter resumes there.
qsizetype completePrefix(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    // An unfinished character is at most four bytes, so the scan may start at the last restart
    // before them.
    qsizetype i = n > 4 ? std::max<qsizetype>(restartAtOrBefore(bytes, n - 5), 0) : 0;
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

QString decodeComplete(QByteArrayView bytes)
{
    thread_local QStringDecoder decoder(codecName, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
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

QByteArrayView NarrowCodec::takeComplete(QByteArrayView bytes, QByteArray &joined)
{
    // Without held-back bytes the arrival is decoded where it lies: a copy of megabytes costs
    // more than the decode of the box's worth at its end.
    QByteArrayView data = bytes;
    if (!m_pending.isEmpty()) {
        joined = std::exchange(m_pending, {});
        joined.append(bytes);
        data = joined;
    }
    const qsizetype cut = completePrefix(data);
    m_pending = data.sliced(cut).toByteArray();
    return data.first(cut);
}

QString NarrowCodec::decode(QByteArrayView bytes)
{
    QByteArray joined;
    return decodeComplete(takeComplete(bytes, joined));
}

QString NarrowCodec::decodeTail(QByteArrayView bytes, qsizetype keep)
{
    keep = std::max<qsizetype>(keep, 0);
    // Back from the end one span at a time, each starting at a restart and as long as the
    // characters still missing: one span for one-byte text, and never much more decoded than
    // the box keeps. A start inside the arrival leaves the held-back bytes in the part that is
    // not decoded, so they need not be joined to it.
    qsizetype start = restartAtOrBefore(bytes, bytes.size() - keep - 4);
    if (start <= 0) {
        return decode(bytes);
    }
    const qsizetype cut = start + completePrefix(bytes.sliced(start));
    std::vector<QString> spans { decodeComplete(bytes.sliced(start, cut - start)) };
    qsizetype decoded = spans.back().size();
    while (decoded < keep) {
        const qsizetype earlier = restartAtOrBefore(bytes, start - (keep - decoded));
        if (earlier <= 0) {
            return decode(bytes);
        }
        // Through the restart the next span starts at, which ends an unfinished character there
        // as it does in the whole; that restart's own character is the next span's first.
        QString span = decodeComplete(bytes.sliced(earlier, start - earlier + 1));
        span.chop(1);
        decoded += span.size();
        spans.push_back(std::move(span));
        start = earlier;
    }
    QString tail;
    tail.reserve(decoded);
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        tail += *span;
    }
    m_pending = bytes.sliced(cut).toByteArray();
    return tail;
}

QByteArray NarrowCodec::takePending()
{
    return std::exchange(m_pending, {});
}

QString NarrowCodec::flush()
{
    // What is held back is the start of one character, never finished.
    return takePending().isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
}
