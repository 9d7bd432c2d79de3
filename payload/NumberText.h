#pragma once

#include <QStringView>

#include <optional>

// A text box read as a whole number: the decimal number it holds, rounded to the nearest whole
// number with halves to even. Blanks around the number are allowed; anything else, or a value
// outside the signed 32-bit range, gives no number.
std::optional<qint32> WholeNumberFromText(QStringView text);

// The period box read as milliseconds: the decimal number at the start of the text, with blanks,
// tabs and line feeds skipped anywhere, an optional sign, fraction and exponent. Reading stops at
// the first character that cannot continue the number; no number reads as 0. Rounded to the
// nearest whole number with halves to even; no value outside the signed 32-bit range.
std::optional<qint32> PeriodFromText(QStringView text);
