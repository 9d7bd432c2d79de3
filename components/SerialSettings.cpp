/*
 * Converts serial line settings between comma-separated text and a typed value. Parsing checks the
 * four fields from left to right and gives up at the first bad one, then tests data bits and stop
 * bits against each other, since neither field alone shows a bad pair. Formatting is the inverse:
 * the text made from a parsed value parses back to an equal one.
 */
#include "components/SerialSettings.h"

#include <QList>

#include <climits>

// Stores the values unchecked; the range and pairing rules are applied only in parse.
SerialSettings::SerialSettings(qint32 baud, Parity parity, int dataBits, StopBits stopBits)
    : m_baud(baud)
    , m_parity(parity)
    , m_dataBits(dataBits)
    , m_stopBits(stopBits)
{ }

std::optional<qint32> SerialSettings::rateFromText(QStringView digits)
{
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    qint64 rate = 0;
    for (const QChar c : digits) {
        // Compared with ASCII digits, so signs, spaces and the digits of other scripts are
        // refused.
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        rate = rate * 10 + (c.unicode() - u'0');
        // Tested after each digit, so the 64-bit sum cannot overflow however long the text:
        // "2147483648" is refused at its tenth digit.
        if (rate > INT_MAX) {
            return std::nullopt;
        }
    }
    if (rate == 0) {
        return std::nullopt;
    }
    return static_cast<qint32>(rate);
}

std::optional<SerialSettings> SerialSettings::parse(QStringView text)
{
    // Empty fields are kept, so "9600,,8,1" still has four and fails at the parity.
    const QList<QStringView> fields = text.split(u',');
    if (fields.size() != 4) {
        return std::nullopt;
    }
    SerialSettings result;

    const std::optional<qint32> rate = rateFromText(fields[0]);
    if (!rate) {
        return std::nullopt;
    }
    result.m_baud = *rate;

    if (fields[1].size() != 1) {
        return std::nullopt;
    }
    switch (fields[1][0].toLower().unicode()) {
    case u'n':
        result.m_parity = Parity::None;
        break;
    case u'e':
        result.m_parity = Parity::Even;
        break;
    case u'o':
        result.m_parity = Parity::Odd;
        break;
    case u'm':
    // Digits are accepted as aliases, but text() writes letters: "9600,1,8,1" comes back as
    // "9600,m,8,1".
    case u'1':
        result.m_parity = Parity::Mark;
        break;
    case u's':
    case u'0':
        result.m_parity = Parity::Space;
        break;
    default:
        return std::nullopt;
    }

    // The size test comes first because indexing an empty field is not allowed.
    if (fields[2].size() != 1 || fields[2][0] < u'5' || fields[2][0] > u'8') {
        return std::nullopt;
    }
    result.m_dataBits = fields[2][0].unicode() - u'0';

    if (fields[3] == u"1") {
        result.m_stopBits = StopBits::One;
    } else if (fields[3] == u"1.5") {
        result.m_stopBits = StopBits::OneAndHalf;
    } else if (fields[3] == u"2") {
        result.m_stopBits = StopBits::Two;
    } else {
        return std::nullopt;
    }
    // A UART sends 1.5 stop bits only with 5 data bits, and 2 only with more.
    if (result.m_stopBits == StopBits::OneAndHalf && result.m_dataBits != 5) {
        return std::nullopt;
    }
    if (result.m_stopBits == StopBits::Two && result.m_dataBits == 5) {
        return std::nullopt;
    }
    return result;
}

QString SerialSettings::text() const
{
    QChar parity = u'n';
    switch (m_parity) {
    case Parity::None:
        break;
    case Parity::Even:
        parity = u'e';
        break;
    case Parity::Odd:
        parity = u'o';
        break;
    case Parity::Mark:
        parity = u'm';
        break;
    case Parity::Space:
        parity = u's';
        break;
    }
    QString stop = QStringLiteral("1");
    if (m_stopBits == StopBits::OneAndHalf) {
        stop = QStringLiteral("1.5");
    } else if (m_stopBits == StopBits::Two) {
        stop = QStringLiteral("2");
    }
    return QStringLiteral("%1,%2,%3,%4")
        .arg(QString::number(m_baud), parity, QString::number(m_dataBits), stop);
}
