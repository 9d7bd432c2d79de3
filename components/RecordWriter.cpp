#include "components/RecordWriter.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Everything is copied into buffers of this size, written in slices of this many of them.
constexpr qsizetype bufferSize = 1 << 20;
constexpr qsizetype sliceBuffers = 4;
constexpr qsizetype partSize = sliceBuffers * bufferSize;
// A writer that has this much waiting writes at once instead of gathering more.
constexpr qsizetype writeThreshold = bufferSize;
// Waiting bytes go out this long after the first of them came, leaving the rest of the flush
// interval for the write itself.
constexpr auto gatherTime = std::chrono::milliseconds(RecordWriter::FlushIntervalMs / 2);
constexpr auto checkInterval = gatherTime;
// As many as a full queue and the slice being written hold: a recording that falls behind the
// disk then fills the same pages over and over, instead of freeing some and faulting fresh ones
// in, which costs the recording thread more than the copy and leaves the heap fragmented.
constexpr qsizetype maxSpareBuffers = RecordWriter::MaxQueuedBytes / bufferSize + sliceBuffers;
// A part this large is copied without holding the lock, so the writer never waits for the copy
// to give room back or to take what is queued.
constexpr qsizetype unlockedCopySize = 64 * 1024;

// Writers not finished yet, so that a process that ends without destroying them still gets
// complete files.
std::mutex registryMutex;
std::vector<RecordWriter *> registry;
std::once_flag exitHook;

} // namespace

RecordWriter::RecordWriter(std::array<File, FileCount> files, std::function<void()> onFault)
    : m_files(std::move(files))
    , m_onFault(std::move(onFault))
{
    for (int i = 0; i < FileCount; ++i) {
        struct stat info = {};
        if (::fstat(m_files[i].fd, &info) == 0) {
            m_identities[i] = { info.st_dev, info.st_ino };
        }
    }
    {
        const std::lock_guard lock(registryMutex);
        registry.push_back(this);
    }
    std::call_once(exitHook, [] { std::atexit(&RecordWriter::finishAll); });
    m_thread = std::thread(&RecordWriter::run, this);
}

RecordWriter::~RecordWriter()
{
    finish();
}

bool RecordWriter::append(int file, QByteArrayView bytes, QByteArrayView logLine)
{
    std::unique_lock lock(m_mutex);
    // A large arrival goes in parts, each waiting for its room, so the bound holds for any size.
    while (!bytes.isEmpty()) {
        const QByteArrayView part = bytes.first(qMin(bytes.size(), partSize));
        if (!waitForRoom(lock, part.size())) {
            return false;
        }
        if (part.size() >= unlockedCopySize) {
            if (!copyUnlocked(lock, m_queues[file], part)) {
                return false;
            }
        } else {
            copy(m_queues[file], part);
            queued(part.size());
        }
        bytes = bytes.sliced(part.size());
    }
    if (!waitForRoom(lock, logLine.size())) {
        return false;
    }
    copy(m_queues[LogFile], logLine);
    queued(logLine.size());
    return true;
}

bool RecordWriter::appendLog(QByteArrayView line)
{
    std::unique_lock lock(m_mutex);
    if (!waitForRoom(lock, line.size())) {
        return false;
    }
    copy(m_queues[LogFile], line);
    queued(line.size());
    return true;
}

bool RecordWriter::waitForRoom(std::unique_lock<std::mutex> &lock, qsizetype bytes)
{
    m_room.wait(lock,
        [this, bytes] { return m_failed || m_queued == 0 || m_queued + bytes <= MaxQueuedBytes; });
    return !m_failed;
}

void RecordWriter::copy(Queue &queue, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        if (queue.buffers.isEmpty() || queue.used == bufferSize) {
            QByteArray buffer = m_spare.isEmpty() ? QByteArray() : m_spare.takeLast();
            buffer.resize(bufferSize);
            queue.buffers.append(std::move(buffer));
            queue.used = 0;
        }
        const qsizetype part = qMin(bytes.size(), bufferSize - queue.used);
        std::memcpy(queue.buffers.last().data() + queue.used, bytes.data(), part);
        queue.used += part;
        bytes = bytes.sliced(part);
    }
}

// The room is taken before the lock is let go, so the bound holds meanwhile; the bytes go after
// everything queued before they are put in.
bool RecordWriter::copyUnlocked(
    std::unique_lock<std::mutex> &lock, Queue &queue, QByteArrayView bytes)
{
    // The room left in the buffer being filled is filled under the lock (the writer may take that
    // buffer any time), so no buffer is left part empty.
    if (!queue.buffers.isEmpty() && queue.used < bufferSize) {
        const QByteArrayView head = bytes.first(qMin(bytes.size(), bufferSize - queue.used));
        copy(queue, head);
        queued(head.size());
        bytes = bytes.sliced(head.size());
        if (bytes.isEmpty()) {
            return true;
        }
    }
    m_queued += bytes.size();
    QList<QByteArray> buffers((bytes.size() + bufferSize - 1) / bufferSize);
    for (QByteArray &buffer : buffers) {
        if (!m_spare.isEmpty()) {
            buffer = m_spare.takeLast();
        }
    }
    lock.unlock();
    for (qsizetype i = 0; i < buffers.size(); ++i) {
        const QByteArrayView piece
            = bytes.sliced(i * bufferSize).first(qMin(bufferSize, bytes.size() - i * bufferSize));
        buffers[i].resize(bufferSize);
        std::memcpy(buffers[i].data(), piece.data(), piece.size());
    }
    lock.lock();
    if (m_failed) {
        m_queued -= bytes.size();
        return false;
    }
    if (!queue.buffers.isEmpty()) {
        queue.buffers.last().resize(queue.used);
    }
    queue.used = bytes.size() - (buffers.size() - 1) * bufferSize;
    queue.buffers.append(std::move(buffers));
    waiting(bytes.size());
    return true;
}

void RecordWriter::queued(qsizetype bytes)
{
    m_queued += bytes;
    waiting(bytes);
}

void RecordWriter::waiting(qsizetype bytes)
{
    const qsizetype before = m_waiting;
    m_waiting += bytes;
    if (before == 0 && m_waiting > 0) {
        m_firstWaiting = Clock::now();
        m_wake.notify_one();
    } else if (before < writeThreshold && m_waiting >= writeThreshold) {
        m_wake.notify_one();
    }
}

bool RecordWriter::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
        for (File &file : m_files) {
            ::close(file.fd);
            file.fd = -1;
        }
        const std::lock_guard lock(registryMutex);
        std::erase(registry, this);
    }
    const std::lock_guard lock(m_mutex);
    return !m_failed;
}

RecordWriter::Fault RecordWriter::fault() const
{
    const std::lock_guard lock(m_mutex);
    return m_fault;
}

void RecordWriter::finishAll()
{
    std::vector<RecordWriter *> writers;
    {
        const std::lock_guard lock(registryMutex);
        writers = registry;
    }
    for (RecordWriter *writer : writers) {
        // Nobody is left to hear of a fault.
        {
            const std::lock_guard lock(writer->m_mutex);
            writer->m_onFault = nullptr;
        }
        writer->finish();
    }
}

void RecordWriter::run()
{
    auto lastCheck = Clock::now();
    for (;;) {
        std::array<QList<QByteArray>, FileCount> batch;
        bool last = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_finishing || m_waiting > 0; });
            m_wake.wait_until(lock, m_firstWaiting + gatherTime,
                [this] { return m_finishing || m_waiting >= writeThreshold; });
            for (int i = 0; i < FileCount; ++i) {
                Queue &queue = m_queues[i];
                if (!queue.buffers.isEmpty()) {
                    queue.buffers.last().resize(queue.used);
                }
                batch[i] = std::exchange(queue.buffers, {});
                queue.used = 0;
            }
            m_waiting = 0;
            last = m_finishing;
        }

        bool written = true;
        if (last || Clock::now() - lastCheck >= checkInterval) {
            written = filesStillThere();
            lastCheck = Clock::now();
        }
        for (int i = 0; i < FileCount; ++i) {
            if (written) {
                written = writeOut(i, batch[i]);
            } else {
                // Dropped with the failed write; room is given back all the same.
                release(batch[i], 0, batch[i].size());
            }
        }
        if (!written || last) {
            const std::lock_guard lock(m_mutex);
            if (!written || m_waiting == 0) {
                return;
            }
        }
    }
}

// Writes the buffers in order, giving each one's room back once it is out.
bool RecordWriter::writeOut(int file, QList<QByteArray> &buffers)
{
    std::vector<iovec> vectors;
    qsizetype first = 0;
    while (first < buffers.size()) {
        const qsizetype end = qMin(buffers.size(), first + sliceBuffers);
        vectors.clear();
        for (qsizetype i = first; i < end; ++i) {
            vectors.push_back({ buffers[i].data(), static_cast<size_t>(buffers[i].size()) });
        }
        auto next = vectors.begin();
        while (next != vectors.end()) {
            const ssize_t done
                = ::writev(m_files[file].fd, &*next, static_cast<int>(vectors.end() - next));
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {
                fail(m_files[file].path, done < 0 ? errno : EIO);
                release(buffers, first, buffers.size());
                return false;
            }
            // A short write leaves the rest for the next call, which reports why it failed.
            auto left = static_cast<size_t>(done);
            while (next != vectors.end() && left >= next->iov_len) {
                left -= next->iov_len;
                ++next;
            }
            if (left > 0) {
                next->iov_base = static_cast<char *>(next->iov_base) + left;
                next->iov_len -= left;
            }
        }
        release(buffers, first, end);
        first = end;
    }
    return true;
}

void RecordWriter::release(QList<QByteArray> &buffers, qsizetype from, qsizetype to)
{
    {
        const std::lock_guard lock(m_mutex);
        for (qsizetype i = from; i < to; ++i) {
            m_queued -= buffers[i].size();
            if (m_spare.size() < maxSpareBuffers) {
                m_spare.append(std::move(buffers[i]));
            }
        }
    }
    m_room.notify_all();
}

// A file open in a folder that was removed or renamed takes writes that nobody will find: so
// each file must still be there under its name.
bool RecordWriter::filesStillThere()
{
    for (int i = 0; i < FileCount; ++i) {
        struct stat info = {};
        if (::stat(QFile::encodeName(m_files[i].path).constData(), &info) != 0) {
            fail(m_files[i].path, errno);
            return false;
        }
        if (info.st_dev != m_identities[i].device || info.st_ino != m_identities[i].inode) {
            fail(m_files[i].path, ENOENT);
            return false;
        }
    }
    return true;
}

void RecordWriter::fail(const QString &path, int error)
{
    std::function<void()> onFault;
    {
        const std::lock_guard lock(m_mutex);
        m_failed = true;
        m_fault = { path, qt_error_string(error) };
        onFault = m_onFault;
    }
    m_room.notify_all();
    if (onFault) {
        onFault();
    }
}
