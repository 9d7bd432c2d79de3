#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Writes what a recording is handed into its open files on a thread of its own, so the thread
// that records does next to nothing: a large array is held as it is (it is shared, not copied),
// and small pieces are gathered into large buffers, reused from write to write. Bytes reach the
// kernel in the order they were handed over, no later than FlushIntervalMs after it. The last file
// is the log: each batch writes it after the others, so a line on disk never tells of bytes that
// are not.
class RecordWriter
{
public:
    static constexpr int FileCount = 3;
    static constexpr int LogFile = FileCount - 1;
    static constexpr int FlushIntervalMs = 100;
    // The thread that records never waits for the disk. When the disk falls this far behind, the
    // writer says so, for a caller that can hold its sender back; it has caught up once the
    // queue is down to CaughtUpBytes. Past MaxBacklogBytes nothing more is taken, so memory
    // stays bounded whatever comes.
    static constexpr qsizetype MaxQueuedBytes = 16 << 20;
    static constexpr qsizetype CaughtUpBytes = MaxQueuedBytes / 2;
    static constexpr qsizetype MaxBacklogBytes = 2 * MaxQueuedBytes;

    enum class Taken {
        Queued,
        // Queued, and the disk is MaxQueuedBytes behind or more.
        Behind,
        // Not queued: the writer is behind and the backlog would pass MaxBacklogBytes.
        Refused,
        // Not queued: the writer has failed.
        Failed,
    };

    struct File
    {
        QString path;
        int fd = -1;
        // Bytes written so far, and where the space claimed ahead of them ends.
        qint64 written = 0;
        qint64 claimed = 0;
    };
    struct Fault
    {
        QString path;
        QString reason;
    };
    // A file that has not had everything it was handed written yet.
    struct Behind
    {
        QString path;
        qint64 written = 0;
    };

    // Takes over the open files. onFault runs once, on the writer's thread, after the first
    // failed write or check; from then on nothing more is written. onCaughtUp runs there too,
    // when a writer that was behind has caught up.
    RecordWriter(std::array<File, FileCount> files, std::function<void()> onFault,
        std::function<void()> onCaughtUp = {});
    // finish(); only for a writer whose thread has ended or can end (see abandon()).
    ~RecordWriter();
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // Queues bytes for a file and then a line for the log, both or neither.
    Taken append(int file, const QByteArray &bytes, QByteArrayView logLine);
    Taken appendLog(QByteArrayView line);
    bool isBehind() const;

    // Writes everything queued, ends the thread and closes the files. True when all of it was
    // written; otherwise fault() says why.
    bool finish();
    // Has the thread write everything queued and end, without waiting for it; onEnded runs on
    // the writer's thread as it ends, or here if it has ended already. A fault no longer goes
    // to onFault; fault() tells it once the thread has ended. Destroying the writer then waits
    // for no disk.
    void finishSoon(std::function<void()> onEnded);
    // Waits for the thread to end, until deadline; true when it has.
    bool waitUntilEnded(std::chrono::steady_clock::time_point deadline);
    bool hasEnded() const;
    Fault fault() const;
    // The files still waiting for some of their bytes, and what each holds so far.
    QList<Behind> filesBehind() const;

    // A writer whose thread is stuck in a disk that never answers: it is kept, unjoined and
    // with its files open, until the process ends, which does not wait for it.
    static void abandon(RecordWriter *writer);

    // For tests and benchmarks: runs on every writer's thread before each write of `bytes`, to
    // make the disk seem slow. Empty for none.
    static void setBeforeWrite(std::function<void(qsizetype bytes)> hook);

    // Finishes every writer still running, waiting for the disk at most FinishAllMs in all; the
    // process is ending. Writers the disk holds longer are left as they are.
    static constexpr int FinishAllMs = 5000;
    static void finishAll();

private:
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
    };
    // Bytes of an array: one of the writer's own buffers, or part of an array it was handed.
    struct Piece
    {
        QByteArray array;
        qsizetype offset = 0;
        qsizetype size = 0;
        bool own = false;
    };
    // The pieces in order; the last one takes more when it is one of the writer's buffers and
    // not full yet.
    using Queue = QList<Piece>;

    bool refuses(qsizetype bytes) const;
    Taken taken();
    void copy(Queue &queue, QByteArrayView bytes);
    void queued(qsizetype bytes);
    void waiting(qsizetype bytes);
    void run();
    void writeBatches();
    bool writeOut(int file, Queue &pieces);
    void claimAhead(File &file, qint64 slice);
    void releaseClaims(int file);
    static void releaseEveryClaim();
    void release(Queue &pieces, qsizetype from, qsizetype to);
    bool filesStillThere();
    void fail(const QString &path, int error);

    std::array<File, FileCount> m_files;
    // Held over a file's writes and its claims, so that another writer out of space may give
    // this one's claims back without cutting off what is being written.
    std::mutex m_claimMutex;
    std::array<Identity, FileCount> m_identities;
    std::function<void()> m_onFault;
    std::function<void()> m_onCaughtUp;
    std::function<void()> m_onEnded;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::array<Queue, FileCount> m_queues;
    // Bytes waiting in the queues, and those plus the ones being written.
    qsizetype m_waiting = 0;
    qsizetype m_queued = 0;
    std::chrono::steady_clock::time_point m_firstWaiting;
    // Buffers of the writer's own already written, kept for reuse: memory that is already the
    // process's is quicker to fill than fresh pages.
    QList<QByteArray> m_spare;
    bool m_behind = false;
    bool m_finishing = false;
    bool m_failed = false;
    bool m_ended = false;
    std::condition_variable m_endedWake;
    Fault m_fault;
    // Bytes each file was handed, under m_mutex, and those written, by the writer's thread
    // alone: read while that thread may be stuck in a write.
    std::array<qint64, FileCount> m_handed {};
    std::array<std::atomic<qint64>, FileCount> m_written {};
    // Set under the registry's lock.
    bool m_abandoned = false;

    std::thread m_thread;
};
