/*
 * Feeds arbitrary text to the settings parser, where refused text ends the run. Accepted text must
 * give an allowed combination and a canonical form that parses back to equal settings.
 */
#include "components/SerialSettings.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using StopBits = SerialSettings::StopBits;

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<SerialSettings> value = SerialSettings::parse(text);
    if (!value) {
        return 0;
    }
    fuzzCheck(value->baud() > 0, "the rate is positive");
    fuzzCheck(value->dataBits() >= 5 && value->dataBits() <= 8, "5 to 8 data bits");
    // This check and the next leave 1 or 1.5 stop bits with 5 data bits, and 1 or 2 with 6 to 8.
    fuzzCheck(value->stopBits() != StopBits::OneAndHalf || value->dataBits() == 5,
        "1.5 stop bits only with 5 data bits");
    fuzzCheck(value->stopBits() != StopBits::Two || value->dataBits() != 5,
        "2 stop bits never with 5 data bits");

    const QString canonical = value->text();
    // Static, so the pattern is built once for all runs in the process.
    static const QRegularExpression form(QStringLiteral("^[1-9][0-9]*,[neoms],[5-8],(1|1\\.5|2)$"));
    fuzzCheck(form.match(canonical).hasMatch(), "the canonical text has the canonical form");
    const std::optional<SerialSettings> again = SerialSettings::parse(canonical);
    fuzzCheck(again == value, "the canonical text parses to the same settings");

    // The accepted text and its canonical form differ only in the rate's leading zeros, the
    // parity's case and the parity codes.
    const QStringList given = text.split(u',');
    const QStringList shown = canonical.split(u',');
    // The indexes rely on parse accepting only text with four fields. Compared as numbers, 009600
    // and 9600 agree.
    fuzzCheck(QString::number(given[0].toLongLong()) == shown[0], "the rate loses its zeros");
    const QString parity = given[1].toLower();
    // The codes 1 and 0 mean mark and space, so "1" and "M" both become m.
    const QString letter = parity == u"1" ? QStringLiteral("m")
        : parity == u"0"                  ? QStringLiteral("s")
                                          : parity;
    fuzzCheck(letter == shown[1], "the parity is the letter in lower case");
    fuzzCheck(given[2] == shown[2] && given[3] == shown[3], "data and stop bits are kept");
    return 0;
}
