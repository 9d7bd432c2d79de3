#pragma once

#include "tests/support/ModemShim.h"

#include <QList>
#include <QString>

// The modem lines of a pty as the test holds them through the preloaded modem shim: the test sets
// CTS, DSR, DCD and RI and reads DTR, RTS and breaks back. Without the shim in the process
// nothing is adopted and isValid() is false.
class ModemLines
{
public:
    explicit ModemLines(const QString &ptyPath);
    ~ModemLines();
    ModemLines(const ModemLines &) = delete;
    ModemLines &operator=(const ModemLines &) = delete;

    // Whether the shim is preloaded at all.
    static bool shimLoaded();
    bool isValid() const { return m_valid; }

    void setInputs(int lines);
    // Every line as TIOCM_ bits.
    int lines() const;
    QList<ModemShimEvent> events() const;
    // The times, in ms after the first, of the changes of DTR or RTS (a TIOCM_ bit) recorded.
    QList<double> changesOf(int line) const;

private:
    bool m_valid = false;
};
