/*
 * Runs one recording at a time. Starting one claims three new files and gives their descriptors to
 * a RecordWriter; each arrival is then formatted into a log line and queued together with its
 * bytes. What the writer's thread reports comes back through Relay to the recorder's thread, where
 * a session number or the writer's address tells a late call from a current one. A recording that
 * stops moves its writer to m_ending, where it writes out what it took until it is joined or, at a
 * deadline, abandoned. The counters and the list of ending writers have no lock, so recording,
 * stopping and finishing belong on the recorder's thread.
 */
#include "components/Recorder.h"

#include "components/RecordWriter.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>

#include <csignal>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// These values index the suffixes, m_files and the writer's queues alike, so their order must
// match the suffixes below, with the log last.
enum FileIndex { RxFile = 0, TxFile = 1, LogFile = RecordWriter::LogFile };
constexpr std::array<const char *, RecordWriter::FileCount> suffixes = { ".rx", ".tx", ".log" };

// 19 characters of date and time, a dot and six digits of microseconds.
constexpr qsizetype stampSize = 26;
// Stamp, direction, count, offset, the hex bytes and the ellipsis, before any sender.
constexpr qsizetype maxFixedLine = stampSize + 4 + 20 + 2 + 20 + 3 * Recorder::LogHexBytes + 4;

// A file that reaches the process's size limit raises SIGXFSZ, which ends the program unless
// it is handled; ignored, the write fails with EFBIG and stops the recording like any fault.
// A handler someone else installed stays.
void ignoreFileSizeSignal()
{
    struct sigaction current = {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore = {};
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
    // The error is tested rather than the result, which is false for a folder that exists already.
    if (error) {
        *reason = failure(folder, error.value());
        return false;
    }
    return true;
}

// Taken sends start() on to the next name; Failed ends the attempt.
enum class Claim { Made, Taken, Failed };

// Makes the three files of a stem; a stem is taken when any of them exists, even as a link to
// nothing. On any failure none of them is left.
Claim claim(const QString &stem, std::array<RecordWriter::File, RecordWriter::FileCount> *files,
    QString *reason)
{
    for (int i = 0; i < RecordWriter::FileCount; ++i) {
        RecordWriter::File &file = (*files)[i];
        file.path = stem + QLatin1String(suffixes[i]);
        // O_EXCL makes the check and the creation one step, so two processes that pick the same
        // name cannot both get it.
        file.fd = ::open(QFile::encodeName(file.path).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file.fd < 0) {
            // Saved first, because the close and unlink calls below may overwrite errno.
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

// Needs 20 free characters at out, enough for a sign and the 19 digits of the largest qint64.
// Writes no terminator and returns the place after the last digit.
char *writeNumber(char *out, qint64 value)
{
    return std::to_chars(out, out + 20, value).ptr;
}

// Turns the time left into one fixed point, so that several waits in a row share it instead of
// each starting the time anew.
std::chrono::steady_clock::time_point timePointOf(const QDeadlineTimer &deadline)
{
    // A day stands for ever: the condition variable's clock cannot take the largest time.
    const qint64 remaining = deadline.isForever() ? 24 * 3600 * 1000 : deadline.remainingTime();
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(remaining);
}

} // namespace

// The writers call from their own threads, perhaps as the recorder goes: each call is queued for
// the recorder's thread, or dropped once the recorder is gone. The queue is the relay's own,
// behind its mutex, and an event counter wakes the recorder's thread, so the hand-off is one
// that a race detector can follow.
struct Recorder::Relay
{
    Relay()
        : wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    { }
    ~Relay()
    {
        if (wake >= 0) {
            ::close(wake);
        }
    }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    void post(std::function<void(Recorder *)> call)
    {
        {
            const std::lock_guard lock(mutex);
            if (!recorder) {
                return;
            }
            calls.push_back(std::move(call));
        }
        // Written after the call is in the list, so whoever is woken finds it there. Several posts
        // before a read add up in the counter, and one take() then collects them all.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }

    std::vector<std::function<void(Recorder *)>> take()
    {
        // The counter is cleared before the list is taken. A post that comes in between is either
        // collected now or leaves the counter set for another wake, which at worst finds an empty
        // list; the other way round, a call could be left with no wake.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake, &count, sizeof count);
        const std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    const int wake;
    std::mutex mutex;
    // Guarded by the mutex and null once the recorder goes. The relay itself may outlive it, as
    // the writers' callbacks share its ownership.
    Recorder *recorder = nullptr;
    std::vector<std::function<void(Recorder *)>> calls;
};

Recorder::Recorder(QObject *parent)
    : QObject(parent)
    , m_relay(std::make_shared<Relay>())
{
    m_relay->recorder = this;
    auto *woken = new QSocketNotifier(m_relay->wake, QSocketNotifier::Read, this);
    connect(woken, &QSocketNotifier::activated, this, [this] {
        // The calls run with the relay's mutex free, which they need: onWriterFault() can lead
        // through finishSoon() to another post() on this same thread.
        for (const std::function<void(Recorder *)> &call : m_relay->take()) {
            call(this);
        }
    });
}

Recorder::~Recorder()
{
    {
        // Cleared before anything else, so that no writer's call can be queued for a recorder that
        // is half gone.
        const std::lock_guard lock(m_relay->mutex);
        m_relay->recorder = nullptr;
    }
    if (m_writer) {
        handOff(false);
    }
    waitForEnding(QDeadlineTimer(FinishTimeoutMs));
    // A writer the disk still holds is left to the end of the process; the others are joined
    // and closed as they go.
    for (Ending &ending : m_ending) {
        // release() keeps the destructor from running, since that would join a thread that may
        // never end.
        if (!ending.writer->hasEnded()) {
            RecordWriter::abandon(ending.writer.release());
        }
    }
}

// Ends the current recording first, so a false result leaves none running.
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
    // A second recording within the same second finds the plain name taken and gets "-2", the next
    // "-3". All three files share the number, even if just one of them was in the way.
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
    m_logBytes = 0;
    // Calls still queued from an earlier recording carry an older number and are ignored.
    const quint64 session = ++m_session;
    // The descriptors belong to the writer from here on, and it closes them. Its callbacks capture
    // the relay and not this, because they run on the writer's thread.
    m_writer = std::make_unique<RecordWriter>(
        files,
        [relay = m_relay, session] {
            relay->post([session](Recorder *recorder) { recorder->onWriterFault(session); });
        },
        [relay = m_relay, session] {
            relay->post([session](Recorder *recorder) { recorder->onCaughtUp(session); });
        });
    return true;
}

// Does not wait for the disk. A fault, found before or after this, is told by failed() once the
// writer has ended.
void Recorder::stop()
{
    if (m_writer) {
        handOff(true);
        setBehind(false);
    }
}

QList<Recorder::Loss> Recorder::finish(const QDeadlineTimer &deadline)
{
    if (m_writer) {
        handOff(false);
        setBehind(false);
    }
    waitForEnding(deadline);
    QList<Loss> losses;
    // Emptied before the writers are dealt with, so an onEnded() call still queued for one of them
    // finds nothing. Faults go into the result here, not to failed().
    for (Ending &ending : std::exchange(m_ending, {})) {
        RecordWriter *const writer = ending.writer.get();
        if (!writer->hasEnded()) {
            // Still stuck at the deadline: there is no reason to give yet, so each unfinished file
            // is listed with the bytes that reached it.
            for (const RecordWriter::Behind &behind : writer->filesBehind()) {
                losses.append({ behind.path, {}, behind.written });
            }
            RecordWriter::abandon(ending.writer.release());
        } else if (!writer->finish()) {
            const RecordWriter::Fault fault = writer->fault();
            losses.append({ fault.path, fault.reason, 0 });
        }
    }
    return losses;
}

// Waits for recordings already stopped; a running one is left alone.
bool Recorder::waitForFinished(const QDeadlineTimer &deadline)
{
    const bool all = waitForEnding(deadline);
    // Gathered first, because onEnded() removes entries from m_ending and would upset a loop over
    // it.
    std::vector<RecordWriter *> ended;
    for (const Ending &ending : m_ending) {
        if (ending.writer->hasEnded()) {
            ended.push_back(ending.writer.get());
        }
    }
    for (RecordWriter *writer : ended) {
        onEnded(writer);
    }
    return all;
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
    QByteArray text = event.toUtf8();
    // One line per event, whatever the text holds.
    text.replace('\r', ' ').replace('\n', ' ');
    QVarLengthArray<char, 256> line(stampSize + 4 + text.size() + 1);
    char *out = writeStamp(line.data());
    out = std::copy_n(" -- ", 4, out);
    out = std::copy(text.cbegin(), text.cend(), out);
    *out++ = '\n';
    // A view of this local buffer is enough, as the writer copies log lines before it returns.
    const QByteArrayView written(line.data(), out - line.data());
    if (accepted(m_writer->appendLog(written), LogFile)) {
        m_logBytes += written.size();
    }
}

// The log line gives the offset at which the bytes start in their file: after a first arrival of 5
// bytes at @0, the next is logged at @5. The offset moves on only when the writer took the bytes,
// so log and file stay in step.
void Recorder::recordBytes(
    int file, const char *direction, qint64 *offset, const QByteArray &bytes, const QString &from)
{
    if (!m_writer) {
        return;
    }
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    // A space and three bytes of UTF-8, the 4 at the end of maxFixedLine.
    static constexpr char ellipsis[] = " \u2026";
    static constexpr char fromWord[] = " from ";
    const QByteArray sender = from.toUtf8();

    QVarLengthArray<char, 256> line(maxFixedLine + sizeof fromWord + sender.size() + 1);
    char *out = writeStamp(line.data());
    *out++ = ' ';
    *out++ = direction[0];
    *out++ = direction[1];
    *out++ = ' ';
    out = writeNumber(out, bytes.size());
    *out++ = ' ';
    *out++ = '@';
    out = writeNumber(out, *offset);
    const qsizetype shown = qMin<qsizetype>(bytes.size(), LogHexBytes);
    const char *const data = bytes.constData();
    for (qsizetype i = 0; i < shown; ++i) {
        // Unsigned before the shift: a plain char may be negative from 0x80 up and would index
        // outside the digits. 0xA5 gives 'A' and '5'.
        const auto byte = static_cast<quint8>(data[i]);
        out[0] = ' ';
        out[1] = hexDigits[byte >> 4];
        out[2] = hexDigits[byte & 0xF];
        out += 3;
    }
    if (bytes.size() > shown) {
        out = std::copy_n(ellipsis, sizeof ellipsis - 1, out);
    }
    if (!sender.isEmpty()) {
        out = std::copy_n(fromWord, sizeof fromWord - 1, out);
        out = std::copy(sender.cbegin(), sender.cend(), out);
    }
    *out++ = '\n';

    const QByteArrayView written(line.data(), out - line.data());
    if (accepted(m_writer->append(file, bytes, written), file)) {
        *offset += bytes.size();
        m_logBytes += written.size();
    }
}

// True when the writer took the bytes. After a refusal m_writer is null, since giveUp() has handed
// it off.
bool Recorder::accepted(RecordWriter::Taken taken, int file)
{
    switch (taken) {
    case RecordWriter::Taken::Behind:
        setBehind(true);
        return true;
    case RecordWriter::Taken::Queued:
        return true;
    case RecordWriter::Taken::Refused:
        giveUp(file);
        return false;
    // Nothing to end here: the fault comes through the relay, and onWriterFault() stops the
    // recording.
    case RecordWriter::Taken::Failed:
        return false;
    }
    return false;
}

// Local time to the microsecond, stampSize characters; the date and time of day are worked out
// once a second.
char *Recorder::writeStamp(char *out)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const qint64 micros = sinceEpoch.count();
    // Rounds down for times before 1970 too: -1 microsecond is second -1 with 999999 left over,
    // where plain division would give second 0 and a negative rest.
    const qint64 second = micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000;
    if (second != m_stampSecond) {
        const QByteArray text = QDateTime::fromSecsSinceEpoch(second)
                                    .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
                                    .toLatin1();
        std::copy_n(text.constData(), qMin<qsizetype>(text.size(), m_stampText.size()),
            m_stampText.begin());
        m_stampSecond = second;
    }
    out = std::copy(m_stampText.cbegin(), m_stampText.cend(), out);
    *out++ = '.';
    qint64 rest = micros - second * 1000000;
    // Filled from the right, which keeps the leading zeros: 42 becomes 000042.
    for (int i = 5; i >= 0; --i) {
        out[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    return out + 6;
}

// The recording ends here; its writer goes on writing what it took, on its own thread, and says
// when it is done.
void Recorder::handOff(bool report)
{
    // Kept because the move below empties m_writer. The callback uses it as a key to look up, not
    // as a pointer to follow.
    RecordWriter *const writer = m_writer.get();
    m_ending.push_back({ std::move(m_writer), report });
    m_files.clear();
    // Makes fault and caught-up calls already queued for this recording out of date.
    ++m_session;
    writer->finishSoon([relay = m_relay, writer] {
        relay->post([writer](Recorder *recorder) { recorder->onEnded(writer); });
    });
}

bool Recorder::waitForEnding(const QDeadlineTimer &deadline)
{
    const auto until = timePointOf(deadline);
    bool all = true;
    for (const Ending &ending : m_ending) {
        // The wait stands before the && so that it runs for every writer, even after one has
        // missed the deadline.
        all = ending.writer->waitUntilEnded(until) && all;
    }
    return all;
}

Recorder::Ending Recorder::takeEnding(RecordWriter *writer)
{
    const auto found = std::find_if(m_ending.begin(), m_ending.end(),
        [writer](const Ending &ending) { return ending.writer.get() == writer; });
    // A writer already taken may have left its address to a newer one, still writing.
    if (found == m_ending.end() || !found->writer->hasEnded()) {
        // An entry without a writer, which onEnded() ignores. Requiring an ended thread also means
        // that the join in finish() does not wait for the disk.
        return {};
    }
    Ending ending = std::move(*found);
    m_ending.erase(found);
    return ending;
}

// The disk cannot keep up: the recording stops where it is.
void Recorder::giveUp(int file)
{
    // Read before handOff() clears the paths. The count is what the writer accepted, some of it
    // perhaps still on its way to disk, without the arrival just refused.
    const QString path = m_files.value(file);
    const qint64 held = file == RxFile ? m_rxBytes : file == TxFile ? m_txBytes : m_logBytes;
    handOff(false);
    setBehind(false);
    Q_EMIT fellBehind(path, held);
}

void Recorder::setBehind(bool behind)
{
    if (behind != m_behind) {
        m_behind = behind;
        Q_EMIT writerBehind(behind);
    }
}

void Recorder::onCaughtUp(quint64 session)
{
    // The writer is asked again because it may have fallen behind once more while this call was
    // queued; it will then report catching up anew.
    if (session == m_session && m_writer && !m_writer->isBehind()) {
        setBehind(false);
    }
}

void Recorder::onEnded(RecordWriter *writer)
{
    const Ending ending = takeEnding(writer);
    // finish() joins the ended thread and closes the files, whether or not a fault is to be
    // reported; the writer is destroyed on return.
    if (ending.writer && !ending.writer->finish() && ending.report) {
        const RecordWriter::Fault fault = ending.writer->fault();
        Q_EMIT failed(fault.path, fault.reason);
    }
}

void Recorder::onWriterFault(quint64 session)
{
    if (session == m_session && m_writer) {
        // Stopping hands the failed writer off with reporting on, so failed() is emitted from
        // onEnded(), not here.
        stop();
    }
}
