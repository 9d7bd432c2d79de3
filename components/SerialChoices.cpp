/*
 * Supplies the texts of the serial panel's lists and turns chosen or reported texts back into
 * values. Nothing is stored between calls: the ports come from the FirstPort to LastPort range,
 * and both parity lookups read one table, so item, code and letter stay in step. Text that fits
 * nothing gives an empty result, never a substitute.
 */
#include "components/SerialChoices.h"

#include "components/SerialSettings.h"

namespace {

// Code and letter are the same for the first three rows but differ for the last two: the row
// chosen by code 1 is reported as m, the one chosen by 0 as s.
struct ParityChoice
{
    QStringView item;
    QStringView code;
    // The letter the component reports for it.
    QChar letter;
};

// The last two are the component's mark and space parity, chosen by their codes 1 and 0.
constexpr ParityChoice parityChoices[] = {
    { u"无校验", u"n", u'n' },
    { u"偶校验", u"e", u'e' },
    { u"奇校验", u"o", u'o' },
    { u" MACK", u"1", u'm' },
    { u"标  记", u"0", u's' },
};

} // namespace

QStringList SerialChoices::portItems()
{
    QStringList items;
    for (int port = FirstPort; port <= LastPort; ++port) {
        items << portItem(port);
    }
    return items;
}

QString SerialChoices::portItem(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

std::optional<int> SerialChoices::portNumber(QStringView item)
{
    constexpr QStringView prefix = u"COM";
    // One or two characters must follow the prefix, which keeps the slice valid and the number
    // below 100.
    if (item.size() <= prefix.size() || item.size() > prefix.size() + 2
        || !item.startsWith(prefix, Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    int number = 0;
    for (const QChar c : item.sliced(prefix.size())) {
        // Only ASCII digits pass, as the arithmetic below needs. "com16" gives 1 * 10 + 6 = 16;
        // "COM17" passes here and fails the range check.
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        number = number * 10 + (c.unicode() - u'0');
    }
    if (number < FirstPort || number > LastPort) {
        return std::nullopt;
    }
    return number;
}

QStringList SerialChoices::baudItems()
{
    return { QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200"),
        QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
        QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
        QStringLiteral("115200") };
}

std::optional<qint32> SerialChoices::customBaud(QStringView text)
{
    // Written as the settings text writes it, without a leading zero.
    if (text.startsWith(u'0')) {
        return std::nullopt;
    }
    const std::optional<qint32> rate = SerialSettings::rateFromText(text);
    // Both limits are allowed: 50 is accepted, 49 is not.
    if (!rate || *rate < MinBaud || *rate > MaxBaud) {
        return std::nullopt;
    }
    return rate;
}

bool SerialChoices::isBaudChoice(QStringView text)
{
    return baudItems().contains(text) || customBaud(text).has_value();
}

QStringList SerialChoices::parityItems()
{
    QStringList items;
    for (const ParityChoice &choice : parityChoices) {
        items << choice.item.toString();
    }
    return items;
}

QStringList SerialChoices::dataBitsItems()
{
    return { QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6"), QStringLiteral("5") };
}

QStringList SerialChoices::stopBitsItems()
{
    return { QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2") };
}

// The item must match exactly, spaces included. defaultParity() repeats the first row's text, so
// the two have to change together.
QString SerialChoices::parityCode(QStringView item)
{
    for (const ParityChoice &choice : parityChoices) {
        if (choice.item == item) {
            return choice.code.toString();
        }
    }
    return {};
}

QString SerialChoices::parityItem(QStringView letter)
{
    for (const ParityChoice &choice : parityChoices) {
        // The size is checked first because an empty view has no front. Either case matches, so
        // "E" finds the row for e; a code such as "1" finds nothing.
        if (letter.size() == 1 && letter.front().toLower() == choice.letter) {
            return choice.item.toString();
        }
    }
    return {};
}
