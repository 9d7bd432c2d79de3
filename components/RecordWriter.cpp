#include "components/RecordWriter.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Small pieces are copied into buffers of this size; larger arrays are handed over as they are.
constexpr qsizetype gatherSize = 256 * 1024;
constexpr qsizetype shareFrom = 4096;
// A writer that has this much waiting writes at once instead of gathering more.
constexpr qsizetype writeThreshold = 1 << 20;
// Waiting bytes go out this long after the first of them came, leaving the rest of the flush
// interval for the write itself.
constexpr auto gatherTime = std::chrono::milliseconds(RecordWriter::FlushIntervalMs / 2);
constexpr auto checkInterval = gatherTime;
constexpr qsizetype maxSpareBuffers = 8;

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
        struct stat info
        {
        };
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

bool RecordWriter::append(int file, const QByteArray &bytes)
{
    // An array nobody else holds can be shared without a copy; one that is shared or merely
    // wraps someone's raw data could change under the writer, so it is copied.
    if (bytes.size() < shareFrom || !bytes.isDetached()) {
        return append(file, QByteArrayView(bytes));
    }
    std::unique_lock lock(m_mutex);
    if (!waitForRoom(lock, bytes.size())) {
        return false;
    }
    Queue &queue = m_queues[file];
    queue.pieces.append(bytes);
    queue.lastIsOpen = false;
    queued(lock, bytes.size());
    return true;
}

bool RecordWriter::append(int file, QByteArrayView bytes)
{
    if (bytes.isEmpty()) {
        return true;
    }
    std::unique_lock lock(m_mutex);
    if (!waitForRoom(lock, bytes.size())) {
        return false;
    }
    Queue &queue = m_queues[file];
    if (queue.lastIsOpen && queue.pieces.last().size() + bytes.size() <= gatherSize) {
        queue.pieces.last().append(bytes);
    } else if (bytes.size() >= shareFrom) {
        queue.pieces.append(bytes.toByteArray());
        queue.lastIsOpen = false;
    } else {
        QByteArray buffer = m_spare.isEmpty() ? QByteArray() : m_spare.takeLast();
        buffer.reserve(gatherSize);
        buffer.append(bytes);
        queue.pieces.append(std::move(buffer));
        queue.lastIsOpen = true;
    }
    queued(lock, bytes.size());
    return true;
}

bool RecordWriter::waitForRoom(std::unique_lock<std::mutex> &lock, qsizetype bytes)
{
    m_room.wait(lock,
        [this, bytes] { return m_failed || m_queued == 0 || m_queued + bytes <= MaxQueuedBytes; });
    return !m_failed;
}

void RecordWriter::queued(std::unique_lock<std::mutex> &, qsizetype bytes)
{
    const qsizetype before = m_waiting;
    m_waiting += bytes;
    m_queued += bytes;
    if (before == 0) {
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
        qsizetype batchBytes = 0;
        bool last = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_finishing || m_waiting > 0; });
            m_wake.wait_until(lock, m_firstWaiting + gatherTime,
                [this] { return m_finishing || m_waiting >= writeThreshold; });
            for (int i = 0; i < FileCount; ++i) {
                batch[i] = std::exchange(m_queues[i].pieces, {});
                m_queues[i].lastIsOpen = false;
            }
            batchBytes = std::exchange(m_waiting, 0);
            last = m_finishing;
        }

        bool written = true;
        if (last || Clock::now() - lastCheck >= checkInterval) {
            written = filesStillThere();
            lastCheck = Clock::now();
        }
        // The log goes last, so each line on disk tells of bytes that are on disk too.
        for (int i = 0; written && i < FileCount; ++i) {
            written = writeOut(i, batch[i]);
        }

        std::unique_lock lock(m_mutex);
        m_queued -= batchBytes;
        for (QList<QByteArray> &pieces : batch) {
            for (QByteArray &piece : pieces) {
                if (m_spare.size() < maxSpareBuffers && piece.isDetached()
                    && piece.capacity() >= gatherSize && piece.capacity() < 2 * gatherSize) {
                    piece.resize(0);
                    m_spare.append(std::move(piece));
                }
            }
        }
        m_room.notify_all();
        if (!written || (last && m_waiting == 0)) {
            return;
        }
    }
}

bool RecordWriter::writeOut(int file, const QList<QByteArray> &pieces)
{
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const QByteArray &piece : pieces) {
        if (!piece.isEmpty()) {
            vectors.push_back(
                { const_cast<char *>(piece.constData()), static_cast<size_t>(piece.size()) });
        }
    }
    auto next = vectors.begin();
    while (next != vectors.end()) {
        const int count = static_cast<int>(std::min<ptrdiff_t>(vectors.end() - next, IOV_MAX));
        const ssize_t done = ::writev(m_files[file].fd, &*next, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            fail(m_files[file].path, done < 0 ? errno : EIO);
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
    return true;
}

// A file open in a folder that was removed or renamed takes writes that nobody will find: so
// each file must still be there under its name.
bool RecordWriter::filesStillThere()
{
    for (int i = 0; i < FileCount; ++i) {
        struct stat info
        {
        };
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
