#include "payload/NarrowCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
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

// Where the last character of `bytes` starts if it is an unfinished but still valid GB18030
// sequence; otherwise the size. Invalid bytes advance by one, as the converter resumes there.
qsizetype completePrefix(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    // An unfinished character is at most four bytes, so the scan may start at the last restart
    // before them.
    qsizetype i = n > 4 ? std::max<qsizetype>(NarrowCodec::restartAtOrBefore(bytes, n - 5), 0) : 0;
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

qsizetype NarrowCodec::restartAtOrBefore(QByteArrayView bytes, qsizetype at)
{
    for (qsizetype i = std::min(at, bytes.size() - 1); i >= 0; --i) {
        if (isRestart(bytes[i])) {
            return i;
        }
    }
    return -1;
}

namespace {

// Bytes from `i` on below 0x80 after another one, counted in `own`, as far as whole vectors go;
// returns where the rest starts.
#if defined(__x86_64__)
__attribute__((target("avx2"))) qsizetype countOwnWide(
    const uchar *data, qsizetype n, qsizetype i, qsizetype &own)
{
    const __m256i high = _mm256_set1_epi8(char(0x80));
    while (i + 32 <= n) {
        __m256i lanes = _mm256_setzero_si256();
        for (int round = 0; round < 255 && i + 32 <= n; ++round, i += 32) {
            const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i));
            const __m256i before
                = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i - 1));
            // 0x80 where both are below 0x80, as 1.
            const __m256i both = _mm256_andnot_si256(_mm256_or_si256(word, before), high);
            lanes = _mm256_add_epi8(lanes, _mm256_srli_epi16(both, 7));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
        own += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1)
            + _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
    }
    return i;
}
#endif

#if defined(__SSE2__)
qsizetype countOwn(const uchar *data, qsizetype n, qsizetype i, qsizetype &own)
{
    const __m128i high = _mm_set1_epi8(char(0x80));
    while (i + 16 <= n) {
        __m128i lanes = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
            const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i - 1));
            const __m128i both = _mm_andnot_si128(_mm_or_si128(word, before), high);
            lanes = _mm_add_epi8(lanes, _mm_srli_epi16(both, 7));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        own += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
    return i;
}
#endif

} // namespace

qsizetype NarrowCodec::restartAtOrAfter(QByteArrayView bytes, qsizetype at)
{
    for (qsizetype i = std::max<qsizetype>(at, 0); i < bytes.size(); ++i) {
        if (isRestart(bytes[i])) {
            return i;
        }
    }
    return -1;
}

qsizetype NarrowCodec::leastLength(QByteArrayView bytes)
{
    // A byte below 0x80 after another one starts a character: no sequence has a byte below 0x80
    // that follows one, and no character takes more than four bytes. This runs over every byte
    // of a flood into a large box, so whole vectors at a time, counts summed every 255 rounds.
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype own = 0;
    qsizetype i = 1;
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        i = countOwnWide(data, n, i, own);
    }
#endif
#if defined(__SSE2__)
    i = countOwn(data, n, i, own);
#endif
    for (; i < n; ++i) {
        own += ((data[i] | data[i - 1]) & 0x80) == 0;
    }
    // A character split at either end may have been counted in the bytes next to these.
    return std::max<qsizetype>(own + (n - own) / 4 - 2, 0);
}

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
