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

// Writes what a recording is handed into its open files, on a thread of its own, so the thread
// that records only queues: small pieces are gathered into large writes and nothing waits for the
// disk unless the disk falls behind by more than MaxQueuedBytes. Bytes reach the kernel in the
// order they were handed over, no later than FlushIntervalMs after it.
class RecordWriter
{
public:
    static constexpr int FileCount = 3;
    static constexpr int FlushIntervalMs = 100;
    // Beyond this the recording thread waits for the disk: bytes are never dropped, and memory
    // stays bounded when the disk is slower than the line.
    static constexpr qsizetype MaxQueuedBytes = 32 << 20;

    struct File
    {
        QString path;
        int fd = -1;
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

    // Queues bytes for a file; a large array is shared, not copied. False once the writer failed.
    bool append(int file, const QByteArray &bytes);
    bool append(int file, QByteArrayView bytes);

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
    struct Queue
    {
        QList<QByteArray> pieces;
        // The last piece is a gathering buffer of ours that small pieces are copied into.
        bool lastIsOpen = false;
    };

    bool waitForRoom(std::unique_lock<std::mutex> &lock, qsizetype bytes);
    void queued(std::unique_lock<std::mutex> &lock, qsizetype bytes);
    void run();
    bool writeOut(int file, const QList<QByteArray> &pieces);
    bool filesStillThere();
    void fail(const QString &path, int error);

    std::array<File, FileCount> m_files;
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
    // Gathering buffers already written, kept for reuse.
    QList<QByteArray> m_spare;
    bool m_finishing = false;
    bool m_failed = false;
    Fault m_fault;

    std::thread m_thread;
};
