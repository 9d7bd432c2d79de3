// The CPU a serial session spends looking for the device of a lost port, per second, while
// "自动重连" is on and the device stays away: the port table names a link that points nowhere.
//
//     bench_replug [seconds]

#include "components/MSComm.h"
#include "session/SerialSession.h"
#include "tests/support/PtyPair.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace {

qint64 cpuMicroseconds()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000
        + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// The CPU the process spends over that long in its event loop.
qint64 cpuOver(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const qint64 before = cpuMicroseconds();
    loop.exec();
    return cpuMicroseconds() - before;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 10;

    QTemporaryDir dir;
    PtyPair pty;
    const QString link = dir.filePath(QStringLiteral("usb-adapter"));
    const QString table = dir.filePath(QStringLiteral("MSCOMM32.OCX"));
    QFile file(table);
    if (!dir.isValid() || !pty.isValid() || !QFile::link(pty.slavePath(), link)
        || !file.open(QIODevice::WriteOnly) || file.write(("COM1 " + link + '\n').toUtf8()) <= 0) {
        std::fprintf(stderr, "bench_replug: cannot set up the pty and its table\n");
        return 1;
    }
    file.close();

    SerialSession session(std::make_unique<MSComm>(table));
    session.MSComm1().setCommPort(1);
    session.MSComm1().setRThreshold(1);
    session.setReconnects(true);
    if (!session.setPortOpen(true)) {
        std::fprintf(stderr, "bench_replug: the port does not open\n");
        return 1;
    }
    pty.closeMaster();
    QFile::remove(link);
    if (!QTest::qWaitFor([&session] { return session.isLost(); }, 5000)) {
        std::fprintf(stderr, "bench_replug: the port was not lost\n");
        return 1;
    }

    session.setReconnects(false);
    const qint64 idle = cpuOver(seconds);
    session.setReconnects(true);
    const qint64 looking = cpuOver(seconds);
    if (!session.isLost()) {
        std::fprintf(stderr, "bench_replug: the port came back with no device\n");
        return 1;
    }
    std::printf("lost, not looking: %lld us of CPU per second\n"
                "lost, looking every %d ms: %lld us of CPU per second (%d s each)\n",
        idle / seconds, SerialSession::ReplugPollMs, looking / seconds, seconds);
    return 0;
}
