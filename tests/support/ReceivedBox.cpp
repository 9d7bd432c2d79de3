/*
 * Builds the expected box piece by piece, one byte at a time for hexadecimal and one arrival at a
 * time for text, with a single codec decoding all arrivals in order.
 */
#include "tests/support/ReceivedBox.h"

#include "payload/HexCodec.h"
#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"

QString hexBoxAfter(QByteArrayView bytes, QString box)
{
    for (const char byte : bytes) {
        box = AppendReceived(std::move(box), HexByteText(quint8(byte)), HexReceiveLimit);
    }
    return box;
}

QString textBoxAfter(const QList<QByteArray> &arrivals, QString box)
{
    NarrowCodec codec;
    for (const QByteArray &arrival : arrivals) {
        box = AppendTextArrival(std::move(box), codec.decode(arrival));
    }
    return box;
}
