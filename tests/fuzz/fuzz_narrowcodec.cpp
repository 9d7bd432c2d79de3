/*
 * Checks that a stream decodes to the same text, with the same bytes held back, however it is
 * split. The input's first bytes choose the cuts and the rest is the stream. Each way of splitting
 * gets a fresh codec, because a codec carries an unfinished character over to its next call.
 * Afterwards decodeTail is compared with decode, and length with encode.
 */
#include "payload/NarrowCodec.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// The first bytes give the sizes of the pieces the rest arrives in, up to the first 0.
constexpr qsizetype maxCuts = 16;

// Sizes past the end shrink to what is left, and the remainder goes in one last piece. Ten bytes
// with sizes 7 and 5 arrive as 7, 3 and 0 bytes.
QString decodeInPieces(NarrowCodec &codec, QByteArrayView stream, const QList<qsizetype> &sizes)
{
    QString text;
    qsizetype at = 0;
    for (const qsizetype size : sizes) {
        const qsizetype piece = qMin(size, stream.size() - at);
        text += codec.decode(stream.sliced(at, piece));
        at += piece;
    }
    text += codec.decode(stream.sliced(at));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));
    QList<qsizetype> sizes;
    qsizetype header = 0;
    while (header < input.size() && header < maxCuts && input[header] != 0) {
        // Sizes run from 0 to 7, small enough to cut inside characters. A byte of 8 gives an empty
        // piece, which must change nothing.
        sizes.append(static_cast<uchar>(input[header]) % 8);
        ++header;
    }
    // Skips the byte that ended the header, a 0 or the one after sixteen sizes. When the input ran
    // out first, header + 1 would lie past its end, hence the qMin.
    const QByteArrayView stream = input.sliced(qMin(header + 1, input.size()));

    NarrowCodec whole;
    const QString wholeText = whole.decode(stream);
    const QByteArray wholePending = whole.takePending();
    fuzzCheck(wholePending.size() < 4, "at most one unfinished character is held back");
    fuzzCheck(stream.endsWith(wholePending), "what is held back is the end of the stream");

    NarrowCodec pieces;
    fuzzCheck(decodeInPieces(pieces, stream, sizes) == wholeText, "a split decodes as the whole");
    fuzzCheck(pieces.takePending() == wholePending, "a split holds back the same bytes");

    NarrowCodec bytewise;
    QString byByte;
    for (const char byte : stream) {
        byByte += bytewise.decode(QByteArrayView(&byte, 1));
    }
    fuzzCheck(byByte == wholeText, "byte by byte decodes as the whole");
    fuzzCheck(bytewise.takePending() == wholePending, "byte by byte holds back the same bytes");

    // The shortcut for a box that keeps only the newest characters: the end of the whole, at
    // least `keep` long, the same bytes held back, after an earlier arrival or none.
    for (const qsizetype keep : { qsizetype(0), qsizetype(1), qsizetype(7), stream.size() / 8 }) {
        // Up to 3 bytes arrive first, which may leave an unfinished character for the shortcut to
        // complete.
        for (const qsizetype first : { qsizetype(0), qMin<qsizetype>(3, stream.size()) }) {
            NarrowCodec full;
            NarrowCodec tail;
            const QString fullBefore = full.decode(stream.first(first));
            fuzzCheck(tail.decode(stream.first(first)) == fullBefore, "the same start");
            const QString fullText = full.decode(stream.sliced(first));
            const QString tailText = tail.decodeTail(stream.sliced(first), keep);
            fuzzCheck(fullText.endsWith(tailText), "the shortcut is the end of the whole");
            // A text shorter than keep can only be kept whole.
            fuzzCheck(tailText.size() >= qMin(keep, fullText.size()),
                "the shortcut keeps at least what was asked");
            fuzzCheck(tail.takePending() == full.takePending(), "the shortcut holds back the same");
        }
    }

    fuzzCheck(NarrowCodec::length(wholeText) == NarrowCodec::encode(wholeText).size(),
        "the length is what encoding takes");
    return 0;
}
