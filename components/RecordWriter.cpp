#include "components/RecordWriter.h"

#include "payload/ArrayPool.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Small pieces are copied into buffers of this size, and writes go in slices of about one.
constexpr qsizetype bufferSize = 1 << 20;
constexpr qsizetype sliceSize = bufferSize;
// A writer that has this much waiting writes at once instead of gathering more. Writing soon and
// in small slices finds the bytes still in the processor's cache, where a flood's arrivals stay
// while nothing else touches them; gathering megabytes first evicts them and slows the thread
// that receives as much as the writer.
constexpr qsizetype writeThreshold = bufferSize / 4;
// Waiting bytes go out this long after the first of them came, leaving the rest of the flush
// interval for the write itself.
constexpr auto gatherTime = std::chrono::milliseconds(RecordWriter::FlushIntervalMs / 2);
constexpr auto checkInterval = gatherTime;
// A writer handed nothing for this long gives back the space it claimed, which other files on
// the same disk may need.
constexpr auto quietTime = std::chrono::milliseconds(RecordWriter::FlushIntervalMs);
// As many as a full queue and the slice being written hold: a recording that falls behind the
// disk then fills the same pages over and over, instead of freeing some and faulting fresh ones
// in, which costs the recording thread more than the copy and leaves the heap fragmented.
constexpr qsizetype maxSpareBuffers = RecordWriter::MaxQueuedBytes / bufferSize + 1;
// Space is claimed ahead of a file this far at a time, for a file written in slices this large.
constexpr qint64 claimStep = 16 << 20;
constexpr qint64 claimingSlice = bufferSize;
// A part this large is held as it is; smaller ones are copied, so that many small arrivals
// become one write.
constexpr qsizetype heldSize = 64 * 1024;
// Pieces in one write, far below the system's limit.
constexpr size_t maxVectors = 64;

// Writers not finished yet, so that a process that ends without destroying them still gets
// complete files. Never destroyed: a writer left to the end of the process is still found here,
// by the leak checker too.
std::mutex registryMutex;
std::vector<RecordWriter *> &registry = *new std::vector<RecordWriter *>;
std::once_flag exitHook;

std::mutex hookMutex;
std::function<void(qsizetype)> beforeWrite;

} // namespace

RecordWriter::RecordWriter(std::array<File, FileCount> files, std::function<void()> onFault,
    std::function<void()> onCaughtUp)
    : m_files(std::move(files))
    , m_onFault(std::move(onFault))
    , m_onCaughtUp(std::move(onCaughtUp))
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

RecordWriter::Taken RecordWriter::append(int file, const QByteArray &bytes, QByteArrayView logLine)
{
    const std::lock_guard lock(m_mutex);
    if (m_failed) {
        return Taken::Failed;
    }
    if (refuses(bytes.size() + logLine.size())) {
        return Taken::Refused;
    }
    Queue &queue = m_queues[file];
    // A large array goes in parts of a slice each.
    qsizetype offset = 0;
    bool held = false;
    while (offset < bytes.size()) {
        const qsizetype size = qMin(bytes.size() - offset, sliceSize);
        // An array over borrowed memory (fromRawData, no capacity of its own) is copied: its
        // owner may reuse the memory.
        if (size >= heldSize && bytes.capacity() >= bytes.size()) {
            queue.append({ bytes, offset, size, false });
            held = true;
        } else {
            copy(queue, QByteArrayView(bytes).sliced(offset, size));
        }
        queued(size);
        offset += size;
    }
    if (!held) {
        // Copied, so done with here: back to its pool, if any, for when the caller lets go.
        ArrayPool::giveBack(QByteArray(bytes));
    }
    m_handed[file] += bytes.size();
    copy(m_queues[LogFile], logLine);
    queued(logLine.size());
    m_handed[LogFile] += logLine.size();
    return taken();
}

RecordWriter::Taken RecordWriter::appendLog(QByteArrayView line)
{
    const std::lock_guard lock(m_mutex);
    if (m_failed) {
        return Taken::Failed;
    }
    if (refuses(line.size())) {
        return Taken::Refused;
    }
    copy(m_queues[LogFile], line);
    queued(line.size());
    m_handed[LogFile] += line.size();
    return taken();
}

bool RecordWriter::isBehind() const
{
    const std::lock_guard lock(m_mutex);
    return m_behind;
}

// Once behind, the backlog is bounded; before, any arrival is taken, however large (a large one
// is held, not copied). m_mutex is held.
bool RecordWriter::refuses(qsizetype bytes) const
{
    return m_behind && m_queued + bytes > MaxBacklogBytes;
}

// After a queueing; m_mutex is held.
RecordWriter::Taken RecordWriter::taken()
{
    if (m_queued >= MaxQueuedBytes) {
        m_behind = true;
    }
    return m_behind ? Taken::Behind : Taken::Queued;
}

void RecordWriter::copy(Queue &queue, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        if (queue.isEmpty() || !queue.last().own || queue.last().size == bufferSize) {
            QByteArray buffer = m_spare.isEmpty() ? QByteArray() : m_spare.takeLast();
            buffer.resize(bufferSize);
            queue.append({ std::move(buffer), 0, 0, true });
        }
        Piece &last = queue.last();
        const qsizetype part = qMin(bytes.size(), bufferSize - last.size);
        std::memcpy(last.array.data() + last.size, bytes.data(), part);
        last.size += part;
        bytes = bytes.sliced(part);
    }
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
        // Whoever waits here hears of the end by the result.
        m_onCaughtUp = nullptr;
        m_onEnded = nullptr;
        m_finishing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
        const std::lock_guard claims(m_claimMutex);
        for (int i = 0; i < FileCount; ++i) {
            releaseClaims(i);
            ::close(m_files[i].fd);
            m_files[i].fd = -1;
        }
    }
    {
        const std::lock_guard lock(registryMutex);
        std::erase(registry, this);
    }
    const std::lock_guard lock(m_mutex);
    return !m_failed;
}

void RecordWriter::finishSoon(std::function<void()> onEnded)
{
    std::function<void()> endedAlready;
    {
        const std::lock_guard lock(m_mutex);
        m_onFault = nullptr;
        m_onCaughtUp = nullptr;
        m_finishing = true;
        // A thread that ended on a fault is told here instead.
        (m_ended ? endedAlready : m_onEnded) = std::move(onEnded);
    }
    m_wake.notify_one();
    if (endedAlready) {
        endedAlready();
    }
}

void RecordWriter::setBeforeWrite(std::function<void(qsizetype)> hook)
{
    const std::lock_guard lock(hookMutex);
    beforeWrite = std::move(hook);
}

bool RecordWriter::waitUntilEnded(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    return m_endedWake.wait_until(lock, deadline, [this] { return m_ended; });
}

bool RecordWriter::hasEnded() const
{
    const std::lock_guard lock(m_mutex);
    return m_ended;
}

RecordWriter::Fault RecordWriter::fault() const
{
    const std::lock_guard lock(m_mutex);
    return m_fault;
}

QList<RecordWriter::Behind> RecordWriter::filesBehind() const
{
    QList<Behind> behind;
    const std::lock_guard lock(m_mutex);
    for (int i = 0; i < FileCount; ++i) {
        const qint64 written = m_written[i].load();
        if (m_handed[i] > written) {
            behind.append({ m_files[i].path, written });
        }
    }
    return behind;
}

// Stays in the registry, where it is still found, but nobody waits for it or takes its lock.
void RecordWriter::abandon(RecordWriter *writer)
{
    const std::lock_guard lock(registryMutex);
    writer->m_abandoned = true;
}

void RecordWriter::finishAll()
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(FinishAllMs);
    std::vector<RecordWriter *> writers;
    {
        const std::lock_guard lock(registryMutex);
        std::copy_if(registry.cbegin(), registry.cend(), std::back_inserter(writers),
            [](const RecordWriter *writer) { return !writer->m_abandoned; });
    }
    // All at once, so that each writes while the others do.
    for (RecordWriter *writer : writers) {
        // Nobody is left to hear of a fault.
        {
            const std::lock_guard lock(writer->m_mutex);
            writer->m_onFault = nullptr;
            writer->m_onCaughtUp = nullptr;
            writer->m_finishing = true;
        }
        writer->m_wake.notify_one();
    }
    for (RecordWriter *writer : writers) {
        if (writer->waitUntilEnded(deadline)) {
            writer->finish();
        } else {
            abandon(writer);
        }
    }
}

void RecordWriter::run()
{
    writeBatches();
    std::function<void()> onEnded;
    {
        const std::lock_guard lock(m_mutex);
        onEnded = std::move(m_onEnded);
        m_ended = true;
    }
    m_endedWake.notify_all();
    if (onEnded) {
        onEnded();
    }
}

void RecordWriter::writeBatches()
{
    auto lastCheck = Clock::now();
    for (;;) {
        std::array<Queue, FileCount> batch;
        bool last = false;
        {
            std::unique_lock lock(m_mutex);
            const auto handed = [this] { return m_finishing || m_waiting > 0; };
            if (!m_wake.wait_for(lock, quietTime, handed)) {
                lock.unlock();
                {
                    const std::lock_guard claims(m_claimMutex);
                    for (int i = 0; i < FileCount; ++i) {
                        releaseClaims(i);
                    }
                }
                lock.lock();
                m_wake.wait(lock, handed);
            }
            m_wake.wait_until(lock, m_firstWaiting + gatherTime,
                [this] { return m_finishing || m_waiting >= writeThreshold; });
            for (int i = 0; i < FileCount; ++i) {
                batch[i] = std::exchange(m_queues[i], {});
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
            if (written && batch[i].isEmpty()) {
                // A file handed nothing this time gives its claim back.
                const std::lock_guard claims(m_claimMutex);
                releaseClaims(i);
            } else if (written) {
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

// Writes the pieces in order, giving each one's room back once it is out.
bool RecordWriter::writeOut(int file, Queue &pieces)
{
    std::vector<iovec> vectors;
    qsizetype first = 0;
    while (first < pieces.size()) {
        // A slice is about a buffer's worth, however many pieces that takes.
        vectors.clear();
        qsizetype end = first;
        qsizetype sliceBytes = 0;
        while (end < pieces.size() && sliceBytes < sliceSize && vectors.size() < maxVectors) {
            const Piece &piece = pieces[end++];
            // writev only reads; data() would copy an array that is shared.
            vectors.push_back({ const_cast<char *>(piece.array.constData()) + piece.offset,
                static_cast<size_t>(piece.size) });
            sliceBytes += piece.size;
        }
        std::function<void(qsizetype)> hook;
        {
            const std::lock_guard lock(hookMutex);
            hook = beforeWrite;
        }
        if (hook) {
            hook(sliceBytes);
        }
        std::unique_lock claims(m_claimMutex);
        claimAhead(m_files[file], sliceBytes);
        auto next = vectors.begin();
        bool retried = false;
        while (next != vectors.end()) {
            const ssize_t done
                = ::writev(m_files[file].fd, &*next, static_cast<int>(vectors.end() - next));
            const int error = done < 0 ? errno : EIO;
            if (done < 0 && error == EINTR) {
                continue;
            }
            if (done < 0 && error == ENOSPC && !retried) {
                // Space claimed ahead of the files, this one's or another recording's, is not
                // data: all of it is given back before the disk counts as full.
                retried = true;
                releaseClaims(file);
                claims.unlock();
                releaseEveryClaim();
                claims.lock();
                continue;
            }
            if (done <= 0) {
                claims.unlock();
                fail(m_files[file].path, error);
                release(pieces, first, pieces.size());
                return false;
            }
            m_files[file].written += done;
            m_written[file].store(m_files[file].written);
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
        claims.unlock();
        release(pieces, first, end);
        first = end;
    }
    return true;
}

// A file written in large slices has its space claimed ahead of its end, beyond the file's size
// so that the file never shows more than was written: writing into claimed space costs the file
// system far less than finding blocks on each write, which at the speed of a loopback flood is
// most of the writer's work. Files written a little at a time claim nothing. A claim the file
// system refuses (a full disk, no support) leaves the writes to find their blocks.
void RecordWriter::claimAhead(File &file, qint64 slice)
{
    const qint64 upTo = file.written + slice;
    if (slice < claimingSlice || upTo <= file.claimed) {
        return;
    }
    const qint64 from = qMax(file.claimed, file.written);
    file.claimed
        = ::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, from, claimStep) == 0 ? from + claimStep : upTo;
}

// Gives back what was claimed beyond the end of the file; m_claimMutex is held.
void RecordWriter::releaseClaims(int index)
{
    File &file = m_files[index];
    if (file.fd >= 0 && file.claimed > file.written) {
        // A file that cannot be cut keeps the blocks; what it holds is whole all the same.
        [[maybe_unused]] const int cut = ::ftruncate(file.fd, file.written);
    }
    file.claimed = file.written;
}

// Every writer of the process gives back its claims, for a write that found the disk full.
void RecordWriter::releaseEveryClaim()
{
    const std::lock_guard lock(registryMutex);
    for (RecordWriter *writer : registry) {
        if (writer->m_abandoned) {
            continue;
        }
        const std::lock_guard claims(writer->m_claimMutex);
        for (int i = 0; i < FileCount; ++i) {
            writer->releaseClaims(i);
        }
    }
}

void RecordWriter::release(Queue &pieces, qsizetype from, qsizetype to)
{
    std::function<void()> onCaughtUp;
    {
        const std::lock_guard lock(m_mutex);
        for (qsizetype i = from; i < to; ++i) {
            Piece &piece = pieces[i];
            m_queued -= piece.size;
            if (piece.own && m_spare.size() < maxSpareBuffers) {
                m_spare.append(std::move(piece.array));
            }
        }
        if (m_behind && m_queued <= CaughtUpBytes) {
            m_behind = false;
            onCaughtUp = m_onCaughtUp;
        }
    }
    if (onCaughtUp) {
        onCaughtUp();
    }
    // Arrays the caller handed over are let go here, not on the thread that records. Once its
    // last slice is written, an array goes back to the pool that filled it, if any: its earlier
    // slices went before it, so nothing here reads it any more.
    for (qsizetype i = from; i < to; ++i) {
        Piece &piece = pieces[i];
        if (!piece.own && piece.offset + piece.size == piece.array.size()) {
            ArrayPool::giveBack(std::move(piece.array));
        }
        piece.array = QByteArray();
    }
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
    if (onFault) {
        onFault();
    }
}
