#include "payload/NumberText.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

std::optional<qint32> WholeNumberFromText(QStringView text)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    // nearbyint follows the default rounding mode, which rounds halves to even.
    const double whole = std::nearbyint(value);
    if (whole < std::numeric_limits<qint32>::min() || whole > std::numeric_limits<qint32>::max()) {
        return std::nullopt;
    }
    return static_cast<qint32>(whole);
}

namespace {

// Reads the text the way the period box has always been read: blanks never end the number.
class NumberReader
{
public:
    explicit NumberReader(QStringView text)
        : m_text(text)
    { }

    char16_t peek()
    {
        while (m_pos < m_text.size() && isBlank(m_text[m_pos].unicode())) {
            ++m_pos;
        }
        return m_pos < m_text.size() ? m_text[m_pos].unicode() : u'\0';
    }
    void next() { ++m_pos; }
    bool take(char16_t c)
    {
        if (peek() != c) {
            return false;
        }
        next();
        return true;
    }
    // True for a minus; a plus is taken as no sign.
    bool takeSign()
    {
        if (take(u'-')) {
            return true;
        }
        take(u'+');
        return false;
    }
    bool peekDigit()
    {
        const char16_t c = peek();
        return c >= u'0' && c <= u'9';
    }

private:
    static bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }

    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<qint32> PeriodFromText(QStringView text)
{
    NumberReader reader(text);
    const bool negative = reader.takeSign();

    std::string digits;
    qsizetype integerDigits = 0;
    while (reader.peekDigit()) {
        digits += static_cast<char>(reader.peek());
        reader.next();
        ++integerDigits;
    }
    if (reader.take(u'.')) {
        while (reader.peekDigit()) {
            digits += static_cast<char>(reader.peek());
            reader.next();
        }
    }
    if (digits.empty()) {
        return 0;
    }

    // An exponent without digits reads as none.
    qint64 exponent = 0;
    if (reader.take(u'e') || reader.take(u'E')) {
        const bool negativeExponent = reader.takeSign();
        // Saturated far beyond any exponent that could still matter.
        constexpr qint64 bound = qint64(1) << 40;
        while (reader.peekDigit()) {
            exponent = std::min(exponent * 10 + (reader.peek() - u'0'), bound);
            reader.next();
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }

    // The value is 0.<significant digits> times 10^magnitude.
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return 0;
    }
    const qint64 magnitude = integerDigits - qint64(first) + exponent;
    if (magnitude > 10) {
        return std::nullopt; // at least 10^10
    }
    if (magnitude < -1) {
        return 0; // below 0.01
    }
    const std::string normal = "0." + digits.substr(first) + 'e' + std::to_string(magnitude);
    double value = 0;
    std::from_chars(normal.data(), normal.data() + normal.size(), value);
    const double whole = std::nearbyint(negative ? -value : value);
    if (whole < std::numeric_limits<qint32>::min() || whole > std::numeric_limits<qint32>::max()) {
        return std::nullopt;
    }
    return static_cast<qint32>(whole);
}
