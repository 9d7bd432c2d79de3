#include "components/Recorder.h"

#include "components/RecordWriter.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum FileIndex { RxFile = 0, TxFile = 1, LogFile = 2 };
constexpr std::array<const char *, RecordWriter::FileCount> suffixes = { ".rx", ".tx", ".log" };

// Stamp, direction, count, offset, the hex bytes and the ellipsis, before any sender.
constexpr qsizetype maxFixedLine = 26 + 4 + 20 + 2 + 20 + 3 * Recorder::LogHexBytes + 4 + 8;

// A file that reaches the process's size limit raises SIGXFSZ, which ends the program unless
// it is handled; ignored, the write fails with EFBIG and stops the recording like any fault.
// A handler someone else installed stays.
void ignoreFileSizeSignal()
{
    struct sigaction current
    {
    };
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
}

QString failure(const QString &path, int error)
{
    return path + QStringLiteral(": ") + qt_error_string(error);
}

bool makeFolder(const QString &folder, QString *reason)
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error) {
        *reason = failure(folder, error.value());
        return false;
    }
    return true;
}

enum class Claim { Made, Taken, Failed };

// Makes the three files of a stem; a stem is taken when any of them exists, even as a link to
// nothing. On any failure none of them is left.
Claim claim(const QString &stem, std::array<RecordWriter::File, RecordWriter::FileCount> *files,
    QString *reason)
{
    for (int i = 0; i < RecordWriter::FileCount; ++i) {
        RecordWriter::File &file = (*files)[i];
        file.path = stem + QLatin1String(suffixes[i]);
        file.fd = ::open(QFile::encodeName(file.path).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file.fd < 0) {
            const int error = errno;
            for (int made = 0; made < i; ++made) {
                ::close((*files)[made].fd);
                ::unlink(QFile::encodeName((*files)[made].path).constData());
            }
            if (error == EEXIST) {
                return Claim::Taken;
            }
            *reason = failure(file.path, error);
            return Claim::Failed;
        }
    }
    return Claim::Made;
}

char *writeNumber(char *out, qint64 value)
{
    return std::to_chars(out, out + 20, value).ptr;
}

} // namespace

Recorder::Recorder(QObject *parent)
    : QObject(parent)
{
    m_line.reserve(maxFixedLine + 64);
}

Recorder::~Recorder()
{
    if (m_writer) {
        end(false);
    }
}

bool Recorder::start(const QString &folder, const QString &prefix, QString *reason)
{
    stop();
    ignoreFileSizeSignal();
    QString ignored;
    QString &why = reason ? *reason : ignored;
    if (!makeFolder(folder, &why)) {
        return false;
    }

    const QString base = folder + u'/' + prefix + u'-'
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    std::array<RecordWriter::File, RecordWriter::FileCount> files;
    for (int number = 1;; ++number) {
        const QString stem = number == 1 ? base : base + u'-' + QString::number(number);
        const Claim result = claim(stem, &files, &why);
        if (result == Claim::Failed) {
            return false;
        }
        if (result == Claim::Made) {
            break;
        }
    }

    m_files.clear();
    for (const RecordWriter::File &file : files) {
        m_files.append(file.path);
    }
    m_rxBytes = 0;
    m_txBytes = 0;
    const quint64 session = ++m_session;
    m_writer = std::make_unique<RecordWriter>(files, [this, session] {
        QMetaObject::invokeMethod(
            this, [this, session] { onWriterFault(session); }, Qt::QueuedConnection);
    });
    return true;
}

void Recorder::stop()
{
    if (m_writer) {
        end(true);
    }
}

void Recorder::recordRx(const QByteArray &bytes, const QString &from)
{
    recordBytes(RxFile, "RX", &m_rxBytes, bytes, from);
}

void Recorder::recordTx(const QByteArray &bytes)
{
    recordBytes(TxFile, "TX", &m_txBytes, bytes, {});
}

void Recorder::recordEvent(const QString &event)
{
    if (!m_writer) {
        return;
    }
    m_line.resize(0);
    appendStamp(m_line);
    m_line += " -- ";
    QByteArray text = event.toUtf8();
    // One line per event, whatever the text holds.
    text.replace('\r', ' ').replace('\n', ' ');
    m_line += text;
    m_line += '\n';
    m_writer->append(LogFile, QByteArrayView(m_line));
}

void Recorder::recordBytes(
    int file, const char *direction, qint64 *offset, const QByteArray &bytes, const QString &from)
{
    if (!m_writer) {
        return;
    }
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    const QByteArray sender = from.toUtf8();

    m_line.resize(0);
    appendStamp(m_line);
    const qsizetype stamped = m_line.size();
    m_line.resize(stamped + maxFixedLine + sender.size() + 8);
    char *const begin = m_line.data();
    char *out = begin + stamped;
    *out++ = ' ';
    *out++ = direction[0];
    *out++ = direction[1];
    *out++ = ' ';
    out = writeNumber(out, bytes.size());
    *out++ = ' ';
    *out++ = '@';
    out = writeNumber(out, *offset);
    const qsizetype shown = qMin<qsizetype>(bytes.size(), LogHexBytes);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto byte = static_cast<quint8>(bytes[i]);
        *out++ = ' ';
        *out++ = hexDigits[byte >> 4];
        *out++ = hexDigits[byte & 0xF];
    }
    if (bytes.size() > shown) {
        constexpr char ellipsis[] = " \u2026";
        out = std::copy(ellipsis, ellipsis + sizeof ellipsis - 1, out);
    }
    if (!sender.isEmpty()) {
        constexpr char fromWord[] = " from ";
        out = std::copy(fromWord, fromWord + sizeof fromWord - 1, out);
        out = std::copy(sender.cbegin(), sender.cend(), out);
    }
    *out++ = '\n';
    m_line.resize(out - begin);

    *offset += bytes.size();
    if (m_writer->append(file, bytes)) {
        m_writer->append(LogFile, QByteArrayView(m_line));
    }
}

// Local time to the microsecond; the date and time of day are worked out once a second.
void Recorder::appendStamp(QByteArray &line)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const qint64 micros = sinceEpoch.count();
    const qint64 second = micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000;
    if (second != m_stampSecond) {
        m_stampText = QDateTime::fromSecsSinceEpoch(second)
                          .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
                          .toLatin1();
        m_stampSecond = second;
    }
    std::array<char, 7> fraction { '.' };
    qint64 rest = micros - second * 1000000;
    for (int i = 6; i >= 1; --i) {
        fraction[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    line += m_stampText;
    line += QByteArrayView(fraction.data(), fraction.size());
}

void Recorder::end(bool report)
{
    const std::unique_ptr<RecordWriter> writer = std::move(m_writer);
    m_files.clear();
    ++m_session;
    if (!writer->finish() && report) {
        const RecordWriter::Fault fault = writer->fault();
        Q_EMIT failed(fault.path, fault.reason);
    }
}

void Recorder::onWriterFault(quint64 session)
{
    if (session == m_session && m_writer) {
        end(true);
    }
}
