// Floods at the real window, offscreen: a pty behind a serial port, a loopback TCP peer (window
// as client and as server), a UDP sender at full speed, and a UDP burst the window finds waiting
// followed by single datagrams; each against a plain reader of the same kind in the same run,
// and again with the panel recording to files against the same case without, and for the pty
// and TCP floods with the receive box showing time stamps, sent lines and answer times. Then files
// sent from the send box's menu over TCP and into a pty, against a plain writer. During every flood
// a 10 ms timer in the window's event loop notes the longest gap between its ticks. A TCP flood is
// also recorded onto a disk made slow (slowDiskRate): the peer is held back, and the stall column
// shows whether the window ever waited for the disk. A +16mb case floods a box that keeps 16 MB
// and is full from the start, against the same case at the standard limit; a find case searches
// a full 16 MB box for what it does not hold. Each case runs in a child process of its
// own, so its peak RSS is its own. A table with any case incomplete exits with 1.
//
//     bench_flood [runs]                   the whole table, medians of [runs] (default 3)
//     bench_flood case <name>[+rec|+slowdisk|+stamps|+16mb] [MB]
//                                          one case, one result line (what the table runs)

#include "app/Form1.h"
#include "app/LargePages.h"
#include "app/Module1.h"
#include "bench/FloodTable.h"
#include "bench/FloodTraffic.h"
#include "bench/FloodWindow.h"
#include "bench/PlainFloods.h"
#include "tests/support/DiskGate.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The window is busy while the burst comes, so it all waits for the window's first read.
constexpr int udpBurstPauseMs = 100;
// A slow USB stick: the disk a +slowdisk case records onto, in bytes a second.
constexpr qint64 slowDiskRate = 20 * 1000 * 1000;

bool has(const std::string &name, const char *part)
{
    return name.find(part) != std::string::npos;
}

int runPlainCase(const std::string &name, qint64 total)
{
    FloodResult result;
    if (name == "plain-serial-text" || name == "plain-serial-random") {
        result = plainSerialRead(has(name, "random"), total);
    } else if (name == "plain-tcp") {
        result = plainTcpRead(total);
    } else if (name == "plain-tcp-kept") {
        result = plainTcpRead(total, 16 * MB);
    } else if (name == "plain-udp") {
        result = plainUdpRead(udpDatagrams, 0);
    } else if (name == "plain-udp-burst") {
        result = plainUdpRead(udpBurst, udpSingles);
    } else if (name == "plain-send-file-tcp") {
        result = plainTcpFileWrite(total);
    } else if (name == "plain-send-file-serial") {
        result = plainSerialFileWrite(total);
    } else {
        std::fprintf(stderr, "no case %s\n", name.c_str());
        return 2;
    }
    result.print();
    return 0;
}

int runWindowCase(int argc, char *argv[], std::string name, qint64 total)
{
    const bool slowDisk = name.ends_with("+slowdisk");
    const bool stamps = name.ends_with("+stamps");
    const bool recording = slowDisk || name.ends_with("+rec");
    const bool kept = name.ends_with("+16mb");
    if (recording || stamps || kept) {
        name.resize(name.rfind('+'));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::optional<DiskGate> disk;
    if (slowDisk) {
        disk.emplace();
        disk->setRate(slowDiskRate);
    }
    FloodWindow window(recording, stamps, kept);
    if (!window.isValid()) {
        return 2;
    }
    FloodResult result;
    if (name.starts_with("serial-")) {
        result = window.serial(has(name, "random"), has(name, "hex"), total);
    } else if (name.starts_with("tcp-")) {
        result = window.tcp(has(name, "server"), has(name, "hex"), total);
    } else if (name == "udp") {
        result = window.udp(udpDatagrams, 0, 0);
    } else if (name == "udp-burst") {
        result = window.udp(udpBurst, udpSingles, udpBurstPauseMs);
    } else if (name == "send-file-tcp") {
        result = window.sendFileTcp(total);
    } else if (name == "send-file-serial") {
        result = window.sendFileSerial(total);
    } else if (name.starts_with("find-")) {
        result = window.findInFullBox(has(name, "hex"), has(name, "case"));
    } else {
        std::fprintf(stderr, "no case %s\n", name.c_str());
        return 2;
    }
    result.print();
    return 0;
}

// Start-up as the program does it, in the data home the table gives; prints once the window is
// shown.
int runStartup(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tessaline"));
    Main();
    QWidget *shown = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<Form1 *>(top)) {
            shown = top;
        }
    }
    if (!shown || !QTest::qWaitForWindowExposed(shown)) {
        return 2;
    }
    std::printf("shown\n");
    std::fflush(stdout);
    shown->close();
    return 0;
}

} // namespace

// The window runs as the program does.
TESSALINE_START_WITH_LARGE_PAGES;

int main(int argc, char *argv[])
{
    // A far end that goes away fails its write instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc >= 3 && std::strcmp(argv[1], "case") == 0) {
        const std::string name = argv[2];
        if (name == "startup") {
            return runStartup(argc, argv);
        }
        const qint64 total = (argc > 3 ? std::atoll(argv[3]) : 20) * MB;
        if (name.starts_with("plain-")) {
            QCoreApplication app(argc, argv);
            return runPlainCase(name, total);
        }
        return runWindowCase(argc, argv, name, total);
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    return runFloodTable(QCoreApplication::applicationFilePath(), runs);
}
