#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <array>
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
    // When the disk falls this far behind, the recording thread waits for it: bytes are never
    // dropped and memory stays bounded, whatever the size of an arrival. The wait lasts about as
    // long as the disk takes to write what the caller hands over.
    static constexpr qsizetype MaxQueuedBytes = 16 << 20;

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

    // Takes over the open files. onFault runs once, on the writer's thread, after the first
    // failed write or check; from then on nothing more is written.
    RecordWriter(std::array<File, FileCount> files, std::function<void()> onFault);
    // finish()
    ~RecordWriter();
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // Queues bytes for a file and then a line for the log. False once the writer has failed.
    bool append(int file, const QByteArray &bytes, QByteArrayView logLine);
    bool appendLog(QByteArrayView line);

    // Writes everything queued, ends the thread and closes the files. True when all of it was
    // written; otherwise fault() says why.
    bool finish();
    Fault fault() const;

    // Finishes every writer still running; the process is ending.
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

    bool waitForRoom(std::unique_lock<std::mutex> &lock, qsizetype bytes);
    void copy(Queue &queue, QByteArrayView bytes);
    void queued(qsizetype bytes);
    void waiting(qsizetype bytes);
    void run();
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

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_room;
    std::array<Queue, FileCount> m_queues;
    // Bytes waiting in the queues, and those plus the ones being written.
    qsizetype m_waiting = 0;
    qsizetype m_queued = 0;
    std::chrono::steady_clock::time_point m_firstWaiting;
    // Buffers of the writer's own already written, kept for reuse: memory that is already the
    // process's is quicker to fill than fresh pages.
    QList<QByteArray> m_spare;
    bool m_finishing = false;
    bool m_failed = false;
    Fault m_fault;

    std::thread m_thread;
};
