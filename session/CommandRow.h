#pragma once

#include <QString>

// A row of a panel's command list: what it is called, what it sends or runs, whether its text
// is hexadecimal, and the key that sends it ("F1" to "F12", or none).
struct CommandRow
{
    QString name;
    QString text;
    bool hex = false;
    QString key;

    bool operator==(const CommandRow &) const = default;
};
