/*
 * Times the conversions between raw bytes and box text: hex text to bytes, arrivals appended as
 * hex or text, and decoding. Each case builds its input from its arguments and tries the
 * conversion once outside the timed loop, so a wrong result ends the case before timing. Failures
 * gather in one flag, which main turns into the exit code.
 */
#include "payload/HexCodec.h"
#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"

#include <QRandomGenerator>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// A send box as people type it: pairs, some with "0x", sixteen to a line.
QString sendBox(qint64 size)
{
    QString text;
    // The last token starts below size and adds at most six characters (0x, two digits, CR LF), so
    // eight spare ones avoid a reallocation.
    text.reserve(size + 8);
    for (int token = 0; text.size() < size; ++token) {
        // 37 is odd, so the low byte runs through all 256 values before it repeats.
        const auto byte = static_cast<quint8>(token * 37);
        if (token % 5 == 2) {
            text += QStringLiteral("0x");
        }
        text += HexByteText(byte).first(2);
        text += token % 16 == 15 ? QStringLiteral("\r\n") : QStringLiteral(" ");
    }
    // The cut may fall inside the last token.
    text.truncate(size);
    return text;
}

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, which keeps timings comparable.
    QRandomGenerator random(7);
    for (char &byte : bytes) {
        byte = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

// Device chatter: ASCII lines with a Chinese word now and then, in the link's code page.
QByteArray textBytes(qint64 size)
{
    const QByteArray line = NarrowCodec::encode(u"temp=21.5 \u6E29\u5EA6 ok seq=0042\r\n");
    QByteArray bytes;
    while (bytes.size() < size) {
        bytes += line;
    }
    bytes.truncate(size);
    return bytes;
}

// Skipping a case does not change what main returns, so the failure is kept here for it.
bool anyFailed = false;

// A case that moved fewer bytes than it meant to measured nothing: it fails, and so does the run.
void fail(benchmark::State &state, const char *why)
{
    anyFailed = true;
    state.SkipWithError(why);
}

// Decodes with a new codec each call, so nothing left by an earlier decode reaches the result.
QString decoded(const QByteArray &bytes)
{
    NarrowCodec codec;
    return codec.decode(bytes);
}

void BM_HexTextToBytes(benchmark::State &state)
{
    const QString text = sendBox(state.range(0));
    // A pair takes three to five characters.
    if (HexTextToBytes(text).size() < text.size() / 5) {
        fail(state, "the box's pairs did not all become bytes");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(HexTextToBytes(text));
    }
    // Rated per character of the box.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_HexTextToBytes)->Arg(MiB)->Arg(2 * MiB)->Unit(benchmark::kMillisecond);

void BM_HexArrival(benchmark::State &state)
{
    const QByteArray bytes = randomBytes(state.range(0));
    // The box before the arrival: empty, or four characters short of the limit, where a 64 KiB
    // arrival cannot fit beside the old text.
    const QString start(state.range(1), u'a');
    // Only the end is compared, since the start of a full box may be dropped.
    if (!AppendHexArrival(start, bytes).endsWith(HexByteText(quint8(bytes.back())))) {
        fail(state, "the arrival did not reach the box");
        return;
    }
    for (auto _ : state) {
        // Shares its characters with start until written to, so each pass begins with the same box
        // and any copy falls within the timed work.
        QString box = start;
        benchmark::DoNotOptimize(AppendHexArrival(std::move(box), bytes));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_HexArrival)
    ->ArgNames({ "bytes", "box" })
    ->Args({ 64 * KiB, 0 })
    ->Args({ 64 * KiB, HexReceiveLimit - 4 })
    ->Args({ 128 * KiB, 0 })
    ->Args({ 128 * KiB, HexReceiveLimit - 4 })
    ->Unit(benchmark::kMicrosecond);

void BM_TextArrival(benchmark::State &state)
{
    const QByteArray bytes = textBytes(state.range(0));
    const QString text = decoded(bytes);
    const QString start(state.range(1), u'a');
    if (!AppendTextArrival(start, text).endsWith(text.right(64))) {
        fail(state, "the arrival did not reach the box");
        return;
    }
    for (auto _ : state) {
        QString box = start;
        benchmark::DoNotOptimize(AppendTextArrival(std::move(box), text));
    }
    // Rated by encoded bytes rather than characters, so the figure compares with the case that
    // also decodes.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_TextArrival)
    ->ArgNames({ "bytes", "box" })
    ->Args({ 64 * KiB, 0 })
    ->Args({ 64 * KiB, TextReceiveLimit - 10 })
    ->Args({ 128 * KiB, 0 })
    ->Args({ 128 * KiB, TextReceiveLimit - 10 })
    ->Unit(benchmark::kMicrosecond);

// What text display does per arrival: decode, then append.
void BM_DecodeAndTextArrival(benchmark::State &state)
{
    const QByteArray bytes = textBytes(state.range(0));
    const QString start(state.range(1), u'a');
    // One codec serves all the timed passes, while the check below uses separate ones and leaves
    // this one untouched.
    NarrowCodec codec;
    if (!AppendTextArrival(start, decoded(bytes)).endsWith(decoded(bytes).right(64))) {
        fail(state, "the arrival did not reach the box");
        return;
    }
    for (auto _ : state) {
        QString box = start;
        benchmark::DoNotOptimize(AppendTextArrival(std::move(box), codec.decode(bytes)));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeAndTextArrival)
    ->ArgNames({ "bytes", "box" })
    ->Args({ 64 * KiB, 0 })
    ->Args({ 64 * KiB, TextReceiveLimit - 10 })
    ->Args({ 128 * KiB, 0 })
    ->Args({ 128 * KiB, TextReceiveLimit - 10 })
    ->Unit(benchmark::kMicrosecond);

// A long arrival shown in a box that keeps the newest characters: only its end is decoded.
void BM_DecodeTail(benchmark::State &state)
{
    // Argument 0 takes text and 1 random bytes, both 1 MiB.
    const QByteArray bytes = state.range(0) == 0 ? textBytes(MiB) : randomBytes(MiB);
    NarrowCodec codec;
    // A temporary codec makes the check, so the timed one starts unused.
    if (NarrowCodec().decodeTail(bytes, TextReceiveLimit).isEmpty()) {
        fail(state, "nothing was decoded");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.decodeTail(bytes, TextReceiveLimit));
    }
}
BENCHMARK(BM_DecodeTail)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return anyFailed ? 1 : 0;
}
