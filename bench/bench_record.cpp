// What recording costs the thread that receives, and how fast a file is read for sending.
//
//     bench_record [google benchmark options]
//
// BM_Arrival/<record>/<bytes>: each arrival is a fresh array (the worst case: the window's TCP
// socket reuses its arrays), recorded or not, until all of it is written to the kernel. The
// recorder writes into a temporary folder (TMPDIR), so once its queue is full the disk sets the
// pace; the folder is emptied after each 200 MB, the size of the window's TCP flood.
// BM_WriteOnCaller: the same arrivals written by the receiving thread itself, for comparison.
// BM_WinsockRead/<record>: a 200 MB loopback TCP flood through the socket component, as the
// window's client mode reads it; timed until the last byte is read, as the window's flood
// benchmark times it. drain_ms is how long the recorder took to write what was left after that.
// BM_FileSource*: pieces of a file read through FileSource, with the resident memory meanwhile.

#include "components/FileSource.h"
#include "components/Recorder.h"
#include "components/Winsock.h"
#include "tests/support/PlainSockets.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool anyFailed = false;

// A case that moved fewer bytes than it meant to measured nothing: it fails, and so does the run.
void fail(benchmark::State &state, const char *why)
{
    anyFailed = true;
    state.SkipWithError(why);
}

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 MB = 1000 * 1000;

QByteArray randomBytes(qint64 size)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator(7).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}

// The resident set now, in MiB.
double residentMiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / double(MiB);
}

// A recording that starts afresh every floodBytes, as each flood of the window's benchmark does:
// the files are removed, so the page cache does not fill up with them over a long run.
// A disk that falls behind holds the caller back, as it holds a TCP peer back through the
// window.
class FreshRecording
{
public:
    bool start()
    {
        stop();
        m_dir.emplace();
        m_recorded = 0;
        m_whole = m_recorder.start(m_dir->path(), QStringLiteral("net"));
        m_rxFile = m_recorder.files().value(0);
        return m_whole;
    }
    void recordRx(const QByteArray &bytes)
    {
        while (m_recorder.isBehind()) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        take(bytes);
    }
    // For a caller held back otherwise: through writerBehind().
    void take(const QByteArray &bytes)
    {
        m_recorder.recordRx(bytes);
        m_recorded += bytes.size();
    }
    Recorder &recorder() { return m_recorder; }
    // Whether every recording so far holds all it was handed.
    bool stop()
    {
        if (!m_rxFile.isEmpty()) {
            const bool recording = m_recorder.isRecording();
            m_recorder.stop();
            // The stop hands the rest to the writer; the files are whole once it is done.
            m_whole
                = m_recorder.waitForFinished(QDeadlineTimer(QDeadlineTimer::Forever)) && m_whole;
            m_whole = m_whole && recording && QFileInfo(m_rxFile).size() == m_recorded;
            m_rxFile.clear();
        }
        return m_whole;
    }

private:
    std::optional<QTemporaryDir> m_dir;
    Recorder m_recorder;
    QString m_rxFile;
    qint64 m_recorded = 0;
    bool m_whole = true;
};

constexpr qint64 floodBytes = 200 * MB;

void BM_Arrival(benchmark::State &state)
{
    const bool record = state.range(0) != 0;
    const QByteArray source = randomBytes(state.range(1));
    FreshRecording recording;
    if (record && !recording.start()) {
        fail(state, "the recording cannot start");
        return;
    }
    qint64 sinceStart = 0;
    for (auto _ : state) {
        QByteArray arrival(source.constData(), source.size());
        if (record) {
            recording.recordRx(arrival);
            sinceStart += arrival.size();
            if (sinceStart >= floodBytes) {
                recording.stop();
                state.PauseTiming();
                recording.start();
                sinceStart = 0;
                state.ResumeTiming();
            }
        }
        benchmark::DoNotOptimize(arrival.data());
    }
    if (!recording.stop()) {
        fail(state, "a recording does not hold every byte it was handed");
    }
    state.SetBytesProcessed(state.iterations() * source.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Arrival)
    ->ArgNames({ "record", "bytes" })
    ->ArgsProduct({ { 0, 1 }, { 64, 4 * KiB, MiB } })
    ->UseRealTime();

void BM_WriteOnCaller(benchmark::State &state)
{
    const QByteArray source = randomBytes(state.range(0));
    std::optional<QTemporaryDir> dir;
    QFile file;
    const auto open = [&dir, &file] {
        file.close();
        dir.emplace();
        file.setFileName(dir->filePath(QStringLiteral("plain.rx")));
        return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    };
    if (!open()) {
        fail(state, "the file cannot be made");
        return;
    }
    qint64 sinceStart = 0;
    for (auto _ : state) {
        QByteArray arrival(source.constData(), source.size());
        if (file.write(arrival) != arrival.size()) {
            fail(state, "a write fell short");
            return;
        }
        sinceStart += arrival.size();
        if (sinceStart >= floodBytes) {
            state.PauseTiming();
            open();
            sinceStart = 0;
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * source.size());
}
BENCHMARK(BM_WriteOnCaller)->Arg(64)->Arg(4 * KiB)->Arg(MiB)->UseRealTime();

// What a stamp through QDateTime::toString would cost each log line.
void BM_StampQDateTime(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
    }
}
BENCHMARK(BM_StampQDateTime);

bool sendAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// The same flood through the socket component as the window's client mode takes it: each
// arrival's bytes as the event hands them over, recorded or not; a recording behind the disk
// holds the socket's reading, as in the window.
void BM_WinsockRead(benchmark::State &state)
{
    constexpr qint64 total = 200 * MB;
    const bool record = state.range(0) != 0;
    const QByteArray block = randomBytes(MiB);
    qint64 received = 0;
    Clock::duration drained {};
    const double before = residentMiB();
    double largest = before;
    FreshRecording recorder;
    for (auto _ : state) {
        state.PauseTiming();
        if (record && !recorder.start()) {
            fail(state, "the recording cannot start");
            return;
        }
        quint16 port = 0;
        const int server = listenOnLoopback(&port);
        if (server < 0) {
            fail(state, "no loopback listener");
            return;
        }
        Winsock socket;
        QEventLoop loop;
        qint64 got = 0;
        int arrivals = 0;
        QObject::connect(
            &socket, &SocketComponent::DataArrival, &loop, [&](const Arrival &arrival) {
                got += arrival.bytes.size();
                if (record) {
                    recorder.take(arrival.bytes);
                }
                if (++arrivals % 64 == 0) {
                    largest = std::max(largest, residentMiB());
                }
                if (got >= total) {
                    loop.quit();
                }
            });
        QObject::connect(&socket, &SocketComponent::CloseEvent, &loop, &QEventLoop::quit);
        QObject::connect(
            &recorder.recorder(), &Recorder::writerBehind, &socket, &SocketComponent::HoldArrivals);
        socket.setRemoteHost(QStringLiteral("127.0.0.1"));
        socket.setRemotePort(port);
        state.ResumeTiming();

        std::thread peer([server, &block] {
            const int fd = ::accept(server, nullptr, nullptr);
            for (qint64 sent = 0; sent < total; sent += block.size()) {
                if (!sendAll(fd, block.constData(), std::min(block.size(), total - sent))) {
                    break;
                }
            }
            ::close(fd);
        });
        socket.Connect();
        loop.exec();
        state.PauseTiming();
        const auto flooded = Clock::now();
        recorder.stop();
        drained += Clock::now() - flooded;
        peer.join();
        ::close(server);
        received += got;
        if (got < total) {
            fail(state, "the flood did not arrive whole");
            return;
        }
        state.ResumeTiming();
    }
    if (!recorder.stop()) {
        fail(state, "a recording does not hold every byte that arrived");
        return;
    }
    state.SetBytesProcessed(received);
    state.counters["rss_growth_MiB"] = largest - before;
    state.counters["drain_ms"]
        = benchmark::Counter(std::chrono::duration<double, std::milli>(drained).count(),
            benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WinsockRead)
    ->ArgName("record")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A file read through in pieces of the given size: the read rate, and the resident memory at its
// largest during the read against before it.
void readThrough(benchmark::State &state, const QString &path)
{
    const qint64 piece = state.range(0);
    const double before = residentMiB();
    double largest = before;
    qint64 read = 0;
    const qint64 size = QFileInfo(path).size();
    for (auto _ : state) {
        const qint64 before = read;
        FileSource source;
        if (!source.open(path)) {
            fail(state, "the file cannot be opened");
            return;
        }
        for (qint64 n = 0; !source.atEnd(); ++n) {
            const QByteArray next = source.peek(piece);
            if (next.isEmpty()) {
                fail(state, "reading failed");
                return;
            }
            source.consume(next.size());
            read += next.size();
            if (n % 4096 == 0) {
                largest = std::max(largest, residentMiB());
            }
        }
        if (read - before != size) {
            fail(state, "the file was not read whole");
            return;
        }
    }
    state.SetBytesProcessed(read);
    state.counters["rss_growth_MiB"] = largest - before;
}

void BM_FileSource(benchmark::State &state)
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("send.bin"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            const QByteArray block = randomBytes(MiB);
            for (int i = 0; i < 256; ++i) {
                out.write(block);
            }
        }
        return file;
    }();
    readThrough(state, path);
}
BENCHMARK(BM_FileSource)
    ->ArgName("piece")
    ->Arg(1472)
    ->Arg(64 * KiB)
    ->Arg(MiB)
    ->Unit(benchmark::kMillisecond);

// A sparse file of 1 GiB: nothing on the disk, every byte through the same reads.
void BM_FileSourceOneGiB(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(1024 * MiB)) {
        fail(state, "the file cannot be made");
        return;
    }
    file.close();
    readThrough(state, path);
}
BENCHMARK(BM_FileSourceOneGiB)
    ->ArgName("piece")
    ->Arg(64 * KiB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return anyFailed ? 1 : 0;
}
