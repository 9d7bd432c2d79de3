#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes of one file, as they are, handed out piece by piece as a link takes them: a piece is
// looked at with peek() and only what the link accepted is taken with consume(), so a refused
// or partly taken piece is offered again. Only the pieces asked for are held in memory.
class FileSource
{
public:
    // The largest UDP payload that fits an Ethernet frame: 1500 less the IPv4 and UDP headers.
    static constexpr qint64 DatagramPieceSize = 1472;

    FileSource() = default;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    // Opens a regular file that can be read; false with *reason, the system's words for why,
    // for a missing file, a directory or a file without permission to read, and the program's
    // own for a device or a FIFO. The size is the file's at this moment.
    bool open(const QString &path, QString *reason = nullptr);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }

    // The next bytes not sent yet, at most maxBytes; empty at the end or after a read error.
    QByteArray peek(qint64 maxBytes);
    // Marks the first bytes of the last peek as sent.
    void consume(qint64 bytes);

    qint64 size() const { return m_size; }
    qint64 sent() const { return m_sent; }
    // Whole percent of the size sent; an empty file is done from the start, none is open at 0.
    int percent() const;
    bool atEnd() const { return isOpen() && m_sent == m_size; }
    // Why reading failed midway; empty while it has not.
    QString errorString() const { return m_error; }
    bool hasError() const { return !m_error.isEmpty(); }

private:
    QFile m_file;
    qint64 m_size = 0;
    qint64 m_sent = 0;
    // Read from the file and not sent yet: m_buffer from m_bufferStart on.
    QByteArray m_buffer;
    qsizetype m_bufferStart = 0;
    QString m_error;
};
