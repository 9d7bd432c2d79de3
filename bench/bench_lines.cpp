// The processor time the serial session takes per second with a port open and its input lines
// watched, against the same port closed. A pty has no modem lines, so the modem shim must be
// preloaded: LD_PRELOAD=build/tests/libmodem_shim.so ./build/bench/bench_lines [seconds]
#include "components/MSComm.h"
#include "session/SerialSession.h"
#include "tests/support/ModemLines.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace {

double cpuMs()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Processor ms per second of wall time over seconds of the event loop.
double cpuPerSecond(int seconds)
{
    const double start = cpuMs();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    return (cpuMs() - start) * 1000.0 / double(wall.elapsed());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qBound(1, atoi(argv[1]), 600) : 10;
    TempHome home;
    PtyPair pty;
    if (!home.isValid() || !pty.isValid() || !ModemLines::shimLoaded()) {
        std::fprintf(stderr, "needs a pty and the modem shim preloaded (LD_PRELOAD)\n");
        return 1;
    }
    ModemLines modem(pty.slavePath());
    const QString table = QDir(home.dataHome()).filePath(QStringLiteral("ports"));
    QFile file(table);
    if (!modem.isValid() || !file.open(QIODevice::WriteOnly)
        || file.write("COM1 " + QFile::encodeName(pty.slavePath()) + '\n') <= 0) {
        return 1;
    }
    file.close();
    SerialSession session(std::make_unique<MSComm>(table));
    session.MSComm1().setCommPort(1);

    const double closed = cpuPerSecond(seconds);
    if (!session.setPortOpen(true) || session.inputLines() < 0) {
        std::fprintf(stderr, "the port did not open with its lines\n");
        return 1;
    }
    int changes = 0;
    QObject::connect(&session, &SerialSession::linesChanged, &app, [&changes] { ++changes; });
    const double open = cpuPerSecond(seconds);
    // A line that changes is seen; otherwise the figure would be of a watch that did nothing.
    modem.setInputs(0x20);
    QTest::qWait(100);
    session.setPortOpen(false);
    std::printf("processor time per second: closed %.2f ms, open and watched %.2f ms "
                "(every %d ms), watch %.2f ms\n",
        closed, open, SerialSession::LinesPollMs, open - closed);
    return changes >= 1 ? 0 : 1;
}
