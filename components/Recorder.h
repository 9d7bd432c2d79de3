#pragma once

#include "components/RecordWriter.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

// Records one panel's traffic into three files named after the panel and the start time: .rx
// and .tx hold the bytes received and sent exactly as they crossed the line, .log one line per
// arrival, send and link event. Recording costs the caller a log line and a place in a queue (a
// large array is held, not copied); the files are written on a thread of their own and reach
// the kernel within RecordWriter::FlushIntervalMs, so a process that is killed leaves an exact
// prefix of each. The caller never waits for the disk: one that falls RecordWriter::MaxQueuedBytes
// behind raises writerBehind(), for a caller that can hold its sender back until it has caught
// up; past RecordWriter::MaxBacklogBytes the recording stops with fellBehind(), and what it took
// until then is still written. Stopping does not wait either: the files are completed on the
// writer's thread, beside a recording started next. Destroying the recorder or a normal end of
// the process completes them if the disk takes the rest within FinishTimeoutMs, and otherwise
// leaves what it took so far, an exact prefix. A write that fails, or a file that is no longer in
// its folder under its name (the folder removed or renamed, the file deleted or replaced), stops
// the recording with one failed() from the event loop, found while recording or while finishing.
class Recorder : public QObject
{
    Q_OBJECT

public:
    // A log line shows at most this many of its bytes, in hexadecimal.
    static constexpr int LogHexBytes = 32;
    // How long the end of the program waits for the disk, for all recordings.
    static constexpr int FinishTimeoutMs = 5000;

    // A recording the end of the program could not complete.
    struct Loss
    {
        QString file;
        // The system's reason a write failed; empty when the disk did not take the rest in time.
        QString reason;
        // What file holds, when the disk did not take the rest.
        qint64 held = 0;
    };

    explicit Recorder(QObject *parent = nullptr);
    // Completes the files as far as the disk takes them within FinishTimeoutMs; a fault found
    // meanwhile goes unreported.
    ~Recorder() override;

    // Starts a recording in folder (made when missing) for the panel prefix, "net" or "com";
    // a recording already running is stopped first. False, with *reason naming the path and
    // the system's reason, when the files cannot be made.
    bool start(const QString &folder, const QString &prefix, QString *reason = nullptr);
    // Ends the recording at once; its files are completed on the writer's thread, and
    // failed() comes from the event loop when that write fails.
    void stop();
    // For when nobody may be asked (the program is ending): stops, and waits until deadline
    // for every recording stopped so far to be completed. Reports nothing; tells each file
    // that failed or that the disk held past deadline.
    QList<Loss> finish(const QDeadlineTimer &deadline);
    // For tests: waits until every stopped recording is complete, as finish() does but
    // reporting as stop() does; false when the deadline came first.
    bool waitForFinished(const QDeadlineTimer &deadline = QDeadlineTimer(30000));
    bool isRecording() const { return m_writer != nullptr; }
    // Stopped recordings whose files are still being completed.
    bool isFinishing() const { return !m_ending.empty(); }
    // Between writerBehind(true) and writerBehind(false).
    bool isBehind() const { return m_behind; }
    // The .rx, .tx and .log paths while recording.
    QStringList files() const { return m_files; }

    // from: the sender of a datagram as "ADDRESS:PORT", empty on a stream.
    void recordRx(const QByteArray &bytes, const QString &from = {});
    void recordTx(const QByteArray &bytes);
    // A link event: "connected 127.0.0.1:5000", "closed", ...
    void recordEvent(const QString &event);

Q_SIGNALS:
    // The recording has stopped: writing file failed, for the reason given by the system.
    void failed(const QString &file, const QString &reason);
    // The recording has stopped: the disk fell too far behind. file holds its first bytes.
    void fellBehind(const QString &file, qint64 bytes);
    // The disk is behind (true) or has caught up or the recording ended (false).
    void writerBehind(bool behind);

private:
    struct Relay;
    struct Ending
    {
        std::unique_ptr<RecordWriter> writer;
        // A fault found while finishing is reported: the recording was stopped, not given up.
        bool report = false;
    };

    void recordBytes(int file, const char *direction, qint64 *offset, const QByteArray &bytes,
        const QString &from);
    char *writeStamp(char *out);
    void handOff(bool report);
    bool waitForEnding(const QDeadlineTimer &deadline);
    Ending takeEnding(RecordWriter *writer);
    // Whether the writer queued what it was given; one that is behind or refuses says so.
    bool accepted(RecordWriter::Taken taken, int file);
    void giveUp(int file);
    void setBehind(bool behind);
    void onWriterFault(quint64 session);
    void onCaughtUp(quint64 session);
    void onEnded(RecordWriter *writer);

    std::unique_ptr<RecordWriter> m_writer;
    QStringList m_files;
    qint64 m_rxBytes = 0;
    qint64 m_txBytes = 0;
    qint64 m_logBytes = 0;
    bool m_behind = false;
    // Writers of recordings that stopped or gave up, still writing what they took.
    std::vector<Ending> m_ending;
    // Brings the writers' calls to this object's thread while it lives.
    std::shared_ptr<Relay> m_relay;
    // Each recording has its own number; a fault reported for an earlier one is stale.
    quint64 m_session = 0;
    // The local date and time of the last second stamped, "yyyy-MM-ddTHH:mm:ss".
    qint64 m_stampSecond = -1;
    std::array<char, 19> m_stampText {};
};
