#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/ReceivedBox.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// The two first bytes give the length of the text already in the box, past either limit.
QString boxOf(QByteArrayView input, QByteArrayView *rest)
{
    if (input.size() < 2) {
        *rest = input;
        return {};
    }
    const int length = (static_cast<uchar>(input[0]) << 8 | static_cast<uchar>(input[1]))
        % (TextReceiveLimit + 64);
    *rest = input.sliced(2);
    return QString(length, u'.');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArrayView bytes;
    const QString box = boxOf(QByteArrayView(data, qsizetype(size)), &bytes);

    const QString hex = AppendHexArrival(box, bytes);
    fuzzCheck(hex == hexBoxAfter(bytes, box), "a hex arrival is its bytes appended piece by piece");
    fuzzCheck(bytes.isEmpty() || hex.size() <= HexReceiveLimit,
        "the hex box stays in its limit once data arrives");

    const QString text = QString::fromUtf8(bytes);
    const QString shown = AppendTextArrival(box, text);
    fuzzCheck(shown == AppendReceived(box, text, TextReceiveLimit), "a text arrival is one piece");
    fuzzCheck(
        text.isEmpty() || shown.size() <= TextReceiveLimit, "the text box stays in its limit");
    fuzzCheck(text.isEmpty() || shown.endsWith(text.right(TextReceiveLimit)),
        "the newest text stays visible");

    // Decoding only what can stay in the box shows the same box as decoding everything. The
    // bytes repeat so an arrival reaches past what the box can hold.
    const QByteArray arrival
        = QByteArray(bytes.data(), bytes.size())
              .repeated(bytes.isEmpty() ? 0 : 1 + (4 * TextReceiveLimit + 8) / bytes.size());
    const QString decoded = NarrowCodec().decode(arrival);
    const QString tail = NarrowCodec().decodeTail(arrival, TextReceiveLimit);
    fuzzCheck(AppendTextArrival(box, tail) == AppendTextArrival(box, decoded),
        "decoding the end only shows the same text box");
    return 0;
}
