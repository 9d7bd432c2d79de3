/*
 * Serves a file's bytes in order through one buffer: peek refills it and returns the front without
 * advancing, and consume moves past what was taken. The file's read position runs ahead of m_sent
 * by the bytes still buffered. A read error blocks further peeks until close, which open runs
 * first.
 */
#include "components/FileSource.h"

#include <QFileInfo>

#include <cerrno>

namespace {

// Small pieces are served from reads of at least this size.
constexpr qint64 readBlock = 256 * 1024;

} // namespace

bool FileSource::open(const QString &path, QString *reason)
{
    close();
    // Checked before opening: opening a FIFO for reading would wait for a writer.
    const QFileInfo info(path);
    QString why;
    if (info.isDir()) {
        why = qt_error_string(EISDIR);
    } else if (info.exists() && !info.isFile()) {
        why = QStringLiteral("不是普通文件");
    } else {
        m_file.setFileName(path);
        if (m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            m_size = m_file.size();
            return true;
        }
        why = m_file.errorString();
    }
    if (reason) {
        *reason = why;
    }
    return false;
}

void FileSource::close()
{
    m_file.close();
    m_size = 0;
    m_sent = 0;
    m_buffer = {};
    m_bufferStart = 0;
    m_error.clear();
}

QByteArray FileSource::peek(qint64 maxBytes)
{
    if (!isOpen() || hasError() || maxBytes <= 0) {
        return {};
    }
    const qint64 wanted = qMin(maxBytes, m_size - m_sent);
    const qint64 held = m_buffer.size() - m_bufferStart;
    if (held < wanted) {
        m_buffer.remove(0, m_bufferStart);
        m_bufferStart = 0;
        const qint64 unread = m_size - m_sent - held;
        // With a 1000000-byte file and pieces of 1472, 178 pieces use 262016 bytes of the first
        // block; the 128 left are moved to the front and 262144 more are read behind them.
        const qint64 toRead = qMin(unread, qMax(wanted - held, readBlock));
        m_buffer.resize(held + toRead);
        qint64 got = 0;
        while (got < toRead) {
            const qint64 read = m_file.read(m_buffer.data() + held + got, toRead - got);
            if (read < 0) {
                m_error = m_file.errorString();
                break;
            }
            if (read == 0) {
                m_error = QStringLiteral("文件读到 %1 字节就结束了，打开时有 %2 字节")
                              .arg(m_sent + held + got)
                              .arg(m_size);
                break;
            }
            got += read;
        }
        if (hasError()) {
            // Bytes held from earlier reads go too, while m_sent still counts only what was
            // consumed.
            m_buffer = {};
            return {};
        }
    }
    return m_buffer.mid(m_bufferStart, wanted);
}

void FileSource::consume(qint64 bytes)
{
    // Clamped so m_sent cannot pass the bytes read; a negative count takes nothing.
    const qint64 taken = qBound<qint64>(0, bytes, m_buffer.size() - m_bufferStart);
    m_bufferStart += taken;
    m_sent += taken;
    if (m_bufferStart == m_buffer.size()) {
        m_buffer.resize(0);
        m_bufferStart = 0;
    }
}

int FileSource::percent() const
{
    if (!isOpen()) {
        return 0;
    }
    // Rounds down, so 999 of 1000 bytes gives 99; size zero would divide by zero.
    return m_size == 0 ? 100 : static_cast<int>(m_sent * 100 / m_size);
}
