#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Label prefixes, with the full-width colon the labels show.
inline constexpr QStringView TxPrefix = u"TX\uFF1A";
inline constexpr QStringView RxPrefix = u"RX\uFF1A";

// The bytes a text takes on the link, in the same code page the components send it in.
qint64 NarrowLength(QStringView text);

// The counter after an addition; an addition that would pass the signed 32-bit range is dropped,
// so a counter never wraps.
qint32 AddToCounter(qint32 count, qint64 amount);

QString CounterLabelText(QStringView prefix, qint32 count);

// What a send adds to TX: the bytes the component took, nothing when it refused them. A text
// goes out in the links' code page, so it is counted in those bytes.
qint64 TextSendAmount(QByteArrayView narrowText, bool accepted);
qint64 HexSendAmount(QByteArrayView bytes, bool accepted);
