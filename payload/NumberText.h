#pragma once

#include <QStringView>

#include <optional>

// A text box read as a whole number: the decimal number it holds, rounded to the nearest whole
// number with halves to even. Blanks around the number are allowed; anything else, or a value
// outside the signed 32-bit range, gives no number.
std::optional<qint32> WholeNumberFromText(QStringView text);
