#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A serial line's settings and their text "baud,parity,data,stop", e.g. "9600,n,8,1". Pure
// values, so the rules can be checked without a device.
class SerialSettings
{
public:
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };

    SerialSettings() = default;
    SerialSettings(qint32 baud, Parity parity, int dataBits, StopBits stopBits);

    // No value for a malformed text and for stop bits a UART cannot send with those data bits.
    static std::optional<SerialSettings> parse(QStringView text);
    // A rate as the settings text writes it: decimal digits only, above 0, within qint32.
    static std::optional<qint32> rateFromText(QStringView digits);
    // The canonical text: the rate without leading zeros, the parity as a lower-case letter.
    QString text() const;

    qint32 baud() const { return m_baud; }
    Parity parity() const { return m_parity; }
    int dataBits() const { return m_dataBits; }
    StopBits stopBits() const { return m_stopBits; }

    bool operator==(const SerialSettings &other) const = default;

private:
    qint32 m_baud = 9600;
    Parity m_parity = Parity::None;
    int m_dataBits = 8;
    StopBits m_stopBits = StopBits::One;
};
