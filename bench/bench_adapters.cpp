// What following the adapters costs the window's thread. The panel scans when the device
// folders change (a node or a by-id link made or removed) and then looks again at the device
// of each of the sixteen ports; the port map, while it is open, does the same for its table.
//
//     bench_adapters [google benchmark options]
//
// BM_SystemScan: the system's ports through Qt Serial Port and the by-id folder, as the window
// scans them. BM_TreeScan/<adapters>: a device tree in a temporary folder with that many
// adapters. BM_DescribePorts: the sixteen ports' devices read from a port table, each looked up
// among four adapters and checked for presence. cpu_us_per_s_if_polled is what each would cost
// scanned twice a second instead. BM_IdleSecond: the window's thread following the system's
// adapters for a second in which no device comes or goes.

#include "components/MSComm.h"
#include "components/SerialAdapters.h"
#include "components/SerialChoices.h"
#include "tests/support/FakeDeviceTree.h"
#include "tests/support/Files.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

// What a poll every 500 ms would have cost.
constexpr double scansPerSecond = 2;

double threadCpuMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

void reportPerSecond(benchmark::State &state, double cpuStart)
{
    const double perScan = (threadCpuMicroseconds() - cpuStart) / double(state.iterations());
    state.counters["cpu_us_per_scan"] = perScan;
    state.counters["cpu_us_per_s_if_polled"] = perScan * scansPerSecond;
}

bool plugAdapters(FakeDeviceTree &tree, int count)
{
    for (int i = 0; i < count; ++i) {
        const FakeDeviceTree::Identity identity { QStringLiteral("FT232R USB UART"),
            QStringLiteral("FTDI"), QStringLiteral("A5028%1").arg(i), 0x0403, 0x6001 };
        if (!tree.plug(QStringLiteral("ttyUSB%1").arg(i), identity)) {
            return false;
        }
    }
    return true;
}

void BM_SystemScan(benchmark::State &state)
{
    SystemAdapters source;
    qsizetype found = 0;
    const double start = threadCpuMicroseconds();
    for (auto _ : state) {
        found = source.adapters().size();
        benchmark::DoNotOptimize(found);
    }
    reportPerSecond(state, start);
    state.counters["ports"] = double(found);
}
BENCHMARK(BM_SystemScan);

void BM_TreeScan(benchmark::State &state)
{
    FakeDeviceTree tree;
    const int count = int(state.range(0));
    if (!tree.isValid() || !plugAdapters(tree, count)) {
        state.SkipWithError("the device tree could not be laid out");
        return;
    }
    const std::unique_ptr<AdapterSource> source = tree.source();
    qsizetype found = 0;
    const double start = threadCpuMicroseconds();
    for (auto _ : state) {
        found = source->adapters().size();
        benchmark::DoNotOptimize(found);
    }
    reportPerSecond(state, start);
    if (found != count) {
        state.SkipWithError("the scan found fewer adapters than were plugged in");
    }
}
BENCHMARK(BM_TreeScan)->Arg(0)->Arg(4)->Arg(16);

void BM_DescribePorts(benchmark::State &state)
{
    FakeDeviceTree tree;
    QTemporaryDir home;
    if (!tree.isValid() || !home.isValid() || !plugAdapters(tree, 4)) {
        state.SkipWithError("the device tree could not be laid out");
        return;
    }
    const QString table = home.filePath(QStringLiteral("MSCOMM32.OCX"));
    QByteArray text = "# bench\n";
    for (int port = SerialChoices::FirstPort; port <= SerialChoices::LastPort; ++port) {
        text += "COM" + QByteArray::number(port) + ' '
            + QFile::encodeName(tree.node(QStringLiteral("ttyUSB%1").arg(port % 8))) + '\n';
    }
    if (!writeFile(table, text)) {
        state.SkipWithError("the port table could not be written");
        return;
    }
    MSComm port(table);
    SerialAdapters adapters(tree.source());
    int present = 0;
    const double start = threadCpuMicroseconds();
    for (auto _ : state) {
        present = 0;
        for (int n = SerialChoices::FirstPort; n <= SerialChoices::LastPort; ++n) {
            const QString device = port.DevicePath(n);
            present += QFileInfo::exists(device) ? 1 : 0;
            benchmark::DoNotOptimize(adapters.find(device));
        }
    }
    reportPerSecond(state, start);
    if (present != 8) {
        state.SkipWithError("the ports found fewer devices than the table names");
    }
}
BENCHMARK(BM_DescribePorts);

void BM_IdleSecond(benchmark::State &state)
{
    SerialAdapters adapters;
    int scans = 0;
    QObject::connect(&adapters, &SerialAdapters::scanned, &adapters, [&scans] { ++scans; });
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuMicroseconds();
        QEventLoop second;
        QTimer::singleShot(1000, &second, &QEventLoop::quit);
        second.exec();
        cpu += threadCpuMicroseconds() - start;
    }
    state.counters["cpu_us_per_s"] = cpu / double(state.iterations());
    state.counters["scans"] = scans;
}
BENCHMARK(BM_IdleSecond)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
