#pragma once

#include "app/BenchState.h"

#include <QString>

// The bench kept between runs, in one file in Qt's INI format at a path of the caller's choice.
// Reading takes whatever it can and says in one line on stderr what it could not; a failed write
// says so in one line too, once, until a write succeeds again.
class BenchSettings
{
public:
    // Raised when the file's layout changes so that an older program cannot read it.
    static constexpr int FormatVersion = 1;
    // The most of a send box that is kept, in UTF-8 bytes; a longer text keeps its start.
    static constexpr qsizetype SendTextLimit = 64 * 1024;
    // Far more than the longest file written; a larger one is not read at all.
    static constexpr qint64 FileSizeLimit = 4 * 1024 * 1024;

    explicit BenchSettings(const QString &path);

    // $XDG_CONFIG_HOME/tessaline/tessaline.conf (normally in ~/.config); empty without a home.
    static QString DefaultPath();

    QString path() const { return m_path; }

    // A missing file gives no values and says nothing: the first start. A field missing,
    // malformed or out of range has no value; so has every field of a file that cannot be read,
    // is far too large or comes from a newer version.
    BenchState read();
    // Replaces the file in one step with this bench, whatever was there.
    bool write(const BenchState &bench);

private:
    bool writeFailed(const QString &reason);

    QString m_path;
    bool m_lastWriteFailed = false;
};
