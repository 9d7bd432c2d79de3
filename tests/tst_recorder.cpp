#include "components/RecordWriter.h"
#include "components/Recorder.h"
#include "payload/ArrayPool.h"
#include "tests/support/DiskGate.h"
#include "tests/support/Files.h"
#include "tests/support/PermissionsEnforced.h"
#include "tests/support/RandomBytes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype KiB = 1024;
constexpr qsizetype MiB = 1024 * KiB;
constexpr int childTimeoutMs = 120000;
// Long enough for a loaded machine, and well within the time a child waits to be killed.
constexpr int flushTimeoutMs = 30000;
// A child that cannot make the full file system it is to record into ends with this.
constexpr int noFileSystemExit = 77;

// One call on the recorder.
struct Step
{
    enum Kind { Rx, Tx, Event };
    Kind kind = Rx;
    QByteArray bytes;
    // The sender of a datagram, or the event.
    QString text;
};
using Steps = QList<Step>;

Step rx(const QByteArray &bytes, const QString &from = {})
{
    return { Step::Rx, bytes, from };
}

Step tx(const QByteArray &bytes)
{
    return { Step::Tx, bytes, {} };
}

Step linkEvent(const QString &text)
{
    return { Step::Event, {}, text };
}

// Traffic as a link brings it: mostly small arrivals, now and then an empty or a large one,
// sends, datagrams with their sender and link events; a tail of that many bytes arrives last.
// The same seed gives the same steps in every process.
Steps traffic(quint32 seed, int count, qsizetype tail = 0)
{
    QRandomGenerator random(seed);
    Steps steps;
    for (int i = 0; i < count; ++i) {
        const int kind = random.bounded(100);
        const int scale = random.bounded(100);
        const qsizetype size = scale < 3 ? 0
            : scale < 80                 ? random.bounded(256)
            : scale < 95                 ? random.bounded(int(4 * KiB))
                                         : random.bounded(int(64 * KiB));
        if (kind < 70) {
            steps.append(rx(randomBytes(random, size)));
        } else if (kind < 85) {
            steps.append(tx(randomBytes(random, size)));
        } else if (kind < 95) {
            steps.append(rx(randomBytes(random, qMin<qsizetype>(size, 1472)),
                QStringLiteral("127.0.0.1:%1").arg(1024 + random.bounded(60000))));
        } else {
            steps.append(linkEvent(QStringLiteral("connected 127.0.0.1:%1").arg(i)));
        }
    }
    if (tail > 0) {
        steps.append(rx(randomBytes(random, tail)));
    }
    return steps;
}

// As a sender held back by TCP: nothing more while the disk is behind.
void holdBack(Recorder &recorder)
{
    while (recorder.isBehind()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

void play(Recorder &recorder, const Steps &steps)
{
    for (const Step &step : steps) {
        holdBack(recorder);
        switch (step.kind) {
        case Step::Rx:
            recorder.recordRx(step.bytes, step.text);
            break;
        case Step::Tx:
            recorder.recordTx(step.bytes);
            break;
        case Step::Event:
            recorder.recordEvent(step.text);
            break;
        }
    }
}

QByteArray joined(const Steps &steps, Step::Kind kind)
{
    QByteArray bytes;
    for (const Step &step : steps) {
        if (step.kind == kind) {
            bytes += step.bytes;
        }
    }
    return bytes;
}

// The three paths of a recording from its stem.
QStringList filesOf(const QString &stem)
{
    return { stem + QStringLiteral(".rx"), stem + QStringLiteral(".tx"),
        stem + QStringLiteral(".log") };
}

// The one recording a child made in folder; empty while there is none.
QString stemIn(const QString &folder)
{
    const QStringList found = QDir(folder).entryList({ QStringLiteral("*.rx") }, QDir::Files);
    return found.size() == 1 ? folder + u'/' + found.first().chopped(3) : QString();
}

// Complete lines only: a process killed while writing may leave half of its last one.
QList<QByteArray> completeLines(const QString &path)
{
    QByteArray log = readFile(path);
    log.truncate(log.lastIndexOf('\n') + 1);
    QList<QByteArray> lines = log.split('\n');
    lines.removeLast();
    return lines;
}

const QString stampPattern = QStringLiteral(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\.(\d{6}))");
const QRegularExpression bytesLine(u'^' + stampPattern
    + QStringLiteral(R"( (RX|TX) (\d+) @(\d+)((?: [0-9A-F]{2}){0,32})( …)?(?: from (\S+))?$)"));
const QRegularExpression eventLine(u'^' + stampPattern + QStringLiteral(" -- (.*)$"));

// The local time of a line's stamp, to the microsecond.
std::optional<QDateTime> stampOf(const QRegularExpressionMatch &match)
{
    QDateTime stamp
        = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!stamp.isValid()) {
        return std::nullopt;
    }
    return stamp.addMSecs(match.captured(2).toInt() / 1000);
}

// Each line tells of its step: direction, count, offset in its file, the first bytes in hex
// with "…" when there are more, and the sender; or the event. Stamps are local time between
// `from` and `to`, in order.
void compareLog(
    const QList<QByteArray> &lines, const Steps &steps, const QDateTime &from, const QDateTime &to)
{
    QCOMPARE(lines.size(), steps.size());
    qint64 offsets[2] = { 0, 0 };
    QDateTime previous = from.addSecs(-1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Step &step = steps.at(i);
        const QString line = QString::fromUtf8(lines.at(i));
        const QRegularExpressionMatch match
            = (step.kind == Step::Event ? eventLine : bytesLine).match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const std::optional<QDateTime> stamp = stampOf(match);
        QVERIFY2(stamp && *stamp >= previous && *stamp <= to.addSecs(1), qPrintable(line));
        previous = *stamp;
        if (step.kind == Step::Event) {
            QCOMPARE(match.captured(3), step.text);
            continue;
        }
        QCOMPARE(
            match.captured(3), step.kind == Step::Rx ? QStringLiteral("RX") : QStringLiteral("TX"));
        QCOMPARE(match.captured(4).toLongLong(), step.bytes.size());
        qint64 &offset = offsets[step.kind];
        QCOMPARE(match.captured(5).toLongLong(), offset);
        offset += step.bytes.size();
        const QByteArray shown = step.bytes.first(qMin<qsizetype>(step.bytes.size(), 32));
        QCOMPARE(match.captured(6).trimmed(), QString::fromLatin1(shown.toHex(' ').toUpper()));
        QCOMPARE(match.hasCaptured(7), step.bytes.size() > 32);
        QCOMPARE(match.captured(8), step.text);
    }
}

void compareFileDiskUse(const QString &path)
{
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    const qint64 block = info.st_blksize;
    const qint64 needed = (qint64(info.st_size) + block - 1) / block * block;
    QVERIFY2(qint64(info.st_blocks) * 512 <= needed + 64 * KiB,
        qPrintable(QStringLiteral("%1: %2 bytes on disk for %3")
                       .arg(path)
                       .arg(qint64(info.st_blocks) * 512)
                       .arg(info.st_size)));
}

// A recording that was ended takes no more of the disk than its bytes need: space claimed ahead
// of a file while recording is given back. (A killed one keeps it, past the end of the file.)
void compareDiskUse(const QString &stem)
{
    for (const QString &file : filesOf(stem)) {
        compareFileDiskUse(file);
    }
}

void compareRecording(
    const QString &stem, const Steps &steps, const QDateTime &from, const QDateTime &to)
{
    const QStringList files = filesOf(stem);
    const QByteArray received = readFile(files.at(0));
    QCOMPARE(received.size(), joined(steps, Step::Rx).size());
    QVERIFY(received == joined(steps, Step::Rx));
    QVERIFY(readFile(files.at(1)) == joined(steps, Step::Tx));
    QVERIFY(readFile(files.at(2)).endsWith('\n'));
    compareLog(completeLines(files.at(2)), steps, from, to);
}

// What a killed recorder leaves: each file a prefix of what it was given, and no log line that
// tells of bytes missing from the .rx or .tx.
void comparePrefix(
    const QString &stem, const Steps &steps, const QDateTime &from, const QDateTime &to)
{
    const QStringList files = filesOf(stem);
    const QByteArray received = readFile(files.at(0));
    const QByteArray sent = readFile(files.at(1));
    QVERIFY(joined(steps, Step::Rx).startsWith(received));
    QVERIFY(joined(steps, Step::Tx).startsWith(sent));
    const QList<QByteArray> lines = completeLines(files.at(2));
    QVERIFY(lines.size() <= steps.size());
    const Steps logged = steps.first(lines.size());
    compareLog(lines, logged, from, to);
    QVERIFY(joined(logged, Step::Rx).size() <= received.size());
    QVERIFY(joined(logged, Step::Tx).size() <= sent.size());
}

// The descriptor this process holds open on path, or -1.
int descriptorOf(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const QStringList entries = descriptors.entryList(QDir::AllEntries | QDir::System);
    for (const QString &entry : entries) {
        if (QFile::symLinkTarget(descriptors.filePath(entry)) == target) {
            return entry.toInt();
        }
    }
    return -1;
}

bool waitForLine(QProcess &child, const QByteArray &line, QByteArray *output)
{
    QDeadlineTimer deadline(childTimeoutMs);
    *output += child.readAllStandardOutput();
    while (!output->contains(line + '\n')) {
        if (deadline.hasExpired() || !child.waitForReadyRead(int(deadline.remainingTime()))) {
            return false;
        }
        *output += child.readAllStandardOutput();
    }
    return true;
}

void startChild(QProcess &child, const QStringList &arguments)
{
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(QStringList { QStringLiteral("child") } + arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
}

// Has the child mount a file system of `size` over folder, in a mount namespace of its own; a
// child that cannot ends with noFileSystemExit.
void onSmallFileSystem(QProcess &child, const QString &folder, const QByteArray &size)
{
    const QByteArray mountPoint = QFile::encodeName(folder);
    const QByteArray options = "size=" + size;
    const QByteArray userMap = "0 " + QByteArray::number(::geteuid()) + " 1";
    const QByteArray groupMap = "0 " + QByteArray::number(::getegid()) + " 1";
    const bool root = ::geteuid() == 0;
    child.setChildProcessModifier([mountPoint, options, userMap, groupMap, root] {
        const auto put = [](const char *path, const QByteArray &text) {
            const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
            const bool done = fd >= 0 && ::write(fd, text.constData(), text.size()) > 0;
            ::close(fd);
            return done;
        };
        const bool alone = root
            ? ::unshare(CLONE_NEWNS) == 0
            : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && put("/proc/self/setgroups", "deny")
                && put("/proc/self/uid_map", userMap) && put("/proc/self/gid_map", groupMap);
        if (!alone || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, options.constData()) != 0) {
            ::_exit(noFileSystemExit);
        }
    });
}

// What happens to a recording's files under the recorder.
enum class Fault { DiskFull, FolderRemoved, FolderRenamed, Deleted, Replaced };
// What a child's writes run into.
enum class Limit { FileSize, FileSystem };
// When the recording child is killed.
enum class KilledAt { AfterTheLastStep, WhileRecording };

// An array of the pool that holds bytes, as a socket's read fills one.
QByteArray pooledCopy(ArrayPool &pool, const QByteArray &bytes)
{
    return pool.filled(bytes.size(), [&bytes](char *data, qint64 wanted) {
        std::memcpy(data, bytes.constData(), size_t(wanted));
        return wanted;
    });
}

// What a recorder on a slow disk tells: behind or caught up, given up, failed.
struct RecorderSignals
{
    explicit RecorderSignals(Recorder &recorder)
        : behind(&recorder, &Recorder::writerBehind)
        , gaveUp(&recorder, &Recorder::fellBehind)
        , failed(&recorder, &Recorder::failed)
    { }
    bool isValid() const { return behind.isValid() && gaveUp.isValid() && failed.isValid(); }

    QSignalSpy behind;
    QSignalSpy gaveUp;
    QSignalSpy failed;
};

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Limit)
Q_DECLARE_METATYPE(KilledAt)

class tst_Recorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsEveryByteInOrder_data();
    void recordsEveryByteInOrder();
    void logLines_data();
    void logLines();
    void takenNamesGetANumber_data();
    void takenNamesGetANumber();
    void startMakesTheFolder();
    void startRefused_data();
    void startRefused();
    void startingAgainCompletesTheRecordingBefore();
    void borrowedBytesAreRecordedAsTheyWere();
    void faultStopsTheRecording_data();
    void faultStopsTheRecording();
    void faultInAChildProcess_data();
    void faultInAChildProcess();
    void stalledDiskHoldsNobody();
    void pooledArraysComeBackOnceWritten_data();
    void pooledArraysComeBackOnceWritten();
    void copiedArraysComeBackAtOnce();
    void pastTheBacklogTheRecordingStops();
    void stoppingWaitsForNoDisk();
    void faultFoundWhileFinishingIsReported();
    void destroyingWaitsForTheDiskOnlyAWhile();
    void quietFileGivesBackItsClaim();
    void claimsDoNotFillTheDiskForAnother_data();
    void claimsDoNotFillTheDiskForAnother();
    void killedProgramLeavesAPrefix_data();
    void killedProgramLeavesAPrefix();
    void endOfProgramCompletesTheFiles_data();
    void endOfProgramCompletesTheFiles();
};

void tst_Recorder::recordsEveryByteInOrder_data()
{
    QTest::addColumn<Steps>("steps");

    QTest::newRow("mixed-traffic") << traffic(1, 4000);
    Steps empty;
    for (int i = 0; i < 200; ++i) {
        empty << rx({}) << tx({}) << rx({}, QStringLiteral("[::1]:5000"));
    }
    QTest::newRow("empty-arrivals") << empty;
    Steps megabytes;
    QRandomGenerator random(2);
    for (int i = 0; i < 24; ++i) {
        megabytes << rx(randomBytes(random, MiB + random.bounded(int(2 * MiB))));
        megabytes << tx(randomBytes(random, random.bounded(int(64 * KiB))));
    }
    QTest::newRow("megabyte-arrivals") << megabytes;
    // Large arrivals are copied apart from the small ones around them, into the same file.
    Steps mixedSizes;
    for (int i = 0; i < 60; ++i) {
        mixedSizes << rx(randomBytes(random, 64 * KiB + random.bounded(int(MiB))));
        for (int small = random.bounded(4); small > 0; --small) {
            mixedSizes << rx(randomBytes(random, random.bounded(int(4 * KiB))));
        }
    }
    QTest::newRow("large-and-small-arrivals") << mixedSizes;
    Steps bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes << rx(QByteArray(1, char(i))) << tx(QByteArray(1, char(~i)));
    }
    QTest::newRow("single-bytes") << bytes;
    Steps datagrams;
    for (int i = 0; i < 5000; ++i) {
        datagrams << rx(randomBytes(random, 64), QStringLiteral("127.0.0.1:5000"));
    }
    QTest::newRow("datagrams") << datagrams;
    QTest::newRow("events-only") << Steps { linkEvent(QStringLiteral("listening 0.0.0.0:5000")),
        linkEvent(QStringLiteral("已连接 127.0.0.1:5000")), linkEvent(QStringLiteral("peer gone")),
        linkEvent(QStringLiteral("closed")) };
}

// Stopping completes the files: the .rx and .tx are the bytes exactly, the .log one line per step.
void tst_Recorder::recordsEveryByteInOrder()
{
    QFETCH(Steps, steps);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Recorder recorder;
    QSignalSpy failed(&recorder, &Recorder::failed);
    QVERIFY(failed.isValid());

    const QDateTime from = QDateTime::currentDateTime();
    QString reason;
    QVERIFY2(recorder.start(dir.path(), QStringLiteral("net"), &reason), qPrintable(reason));
    QVERIFY(recorder.isRecording());
    const QStringList files = recorder.files();
    QCOMPARE(files.size(), 3);
    play(recorder, steps);
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    const QDateTime to = QDateTime::currentDateTime();

    QVERIFY(!recorder.isRecording());
    QVERIFY(recorder.files().isEmpty());
    QCOMPARE(filesOf(files.at(0).chopped(3)), files);
    compareRecording(files.at(0).chopped(3), steps, from, to);
    compareDiskUse(files.at(0).chopped(3));
    QCOMPARE(failed.count(), 0);
}

void tst_Recorder::logLines_data()
{
    QTest::addColumn<Steps>("steps");
    // Each line after its stamp and blank.
    QTest::addColumn<QStringList>("lines");

    QByteArray counting(33, Qt::Uninitialized);
    for (int i = 0; i < counting.size(); ++i) {
        counting[i] = char(i);
    }
    const QString from = QStringLiteral("127.0.0.1:5000");

    QTest::newRow("three-bytes") << Steps { rx("hel") } << QStringList { "RX 3 @0 68 65 6C" };
    QTest::newRow("empty") << Steps { rx({}) } << QStringList { "RX 0 @0" };
    QTest::newRow("thirty-two-bytes")
        << Steps { rx(counting.first(32)) }
        << QStringList { "RX 32 @0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 "
                         "14 15 16 17 18 19 1A 1B 1C 1D 1E 1F" };
    QTest::newRow("thirty-three-bytes")
        << Steps { rx(counting) }
        << QStringList { "RX 33 @0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 "
                         "14 15 16 17 18 19 1A 1B 1C 1D 1E 1F …" };
    QTest::newRow("a-megabyte") << Steps { rx(QByteArray(
        MiB, '\xFF')) } << QStringList { "RX 1048576 @0" + QString(" FF").repeated(32) + " …" };
    QTest::newRow("datagram") << Steps { rx("A", from) }
                              << QStringList { "RX 1 @0 41 from 127.0.0.1:5000" };
    QTest::newRow("long-datagram")
        << Steps { rx(QByteArray(40, 'a'), from) }
        << QStringList { "RX 40 @0" + QString(" 61").repeated(32) + " … from 127.0.0.1:5000" };
    QTest::newRow("empty-datagram")
        << Steps { rx({}, from) } << QStringList { "RX 0 @0 from 127.0.0.1:5000" };
    QTest::newRow("sent") << Steps { tx("\r\n") } << QStringList { "TX 2 @0 0D 0A" };
    QTest::newRow("event") << Steps { linkEvent(QStringLiteral("connected 127.0.0.1:5000")) }
                           << QStringList { "-- connected 127.0.0.1:5000" };
    QTest::newRow("event-in-chinese")
        << Steps { linkEvent(QStringLiteral("已连接")) } << QStringList { "-- 已连接" };
    QTest::newRow("event-with-line-breaks") << Steps { linkEvent(QStringLiteral("peer\r\ngone\n")) }
                                            << QStringList { "-- peer  gone " };
    QTest::newRow("offsets-per-file")
        << Steps { rx("abc"), tx("de"), rx("fghi"), rx({}), tx("j"), linkEvent("closed"), rx("k") }
        << QStringList { "RX 3 @0 61 62 63", "TX 2 @0 64 65", "RX 4 @3 66 67 68 69", "RX 0 @7",
               "TX 1 @2 6A", "-- closed", "RX 1 @7 6B" };
}

void tst_Recorder::logLines()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Recorder recorder;
    const QDateTime from = QDateTime::currentDateTime();
    QVERIFY(recorder.start(dir.path(), QStringLiteral("com")));
    const QString log = recorder.files().at(2);
    play(recorder, steps);
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    const QDateTime to = QDateTime::currentDateTime();

    const QByteArray text = readFile(log);
    QVERIFY(text.endsWith('\n'));
    const QList<QByteArray> written = completeLines(log);
    QCOMPARE(written.size(), lines.size());
    const QRegularExpression stamped(u'^' + stampPattern + QStringLiteral(" (.*)$"));
    for (qsizetype i = 0; i < written.size(); ++i) {
        const QRegularExpressionMatch match = stamped.match(QString::fromUtf8(written.at(i)));
        QVERIFY2(match.hasMatch(), written.at(i).constData());
        QCOMPARE(match.captured(3), lines.at(i));
        // Local time: the time zone of these tests is far from UTC.
        const std::optional<QDateTime> stamp = stampOf(match);
        QVERIFY(stamp);
        QVERIFY(*stamp >= from.addSecs(-1));
        QVERIFY(*stamp <= to.addSecs(1));
    }
}

void tst_Recorder::takenNamesGetANumber_data()
{
    // Files there before, each named by the stem's suffix and its extension.
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("free") << QStringList {} << QString();
    QTest::newRow("rx-taken") << QStringList { ".rx" } << QStringLiteral("-2");
    QTest::newRow("tx-taken") << QStringList { ".tx" } << QStringLiteral("-2");
    QTest::newRow("log-taken") << QStringList { ".log" } << QStringLiteral("-2");
    QTest::newRow("link-to-nothing-taken") << QStringList { ".rx@" } << QStringLiteral("-2");
    QTest::newRow("two-taken") << QStringList { ".log", "-2.tx" } << QStringLiteral("-3");
    QTest::newRow("first-free-number") << QStringList { ".rx", "-3.rx" } << QStringLiteral("-2");
    QTest::newRow("other-names-do-not-count") << QStringList { ".rx.old", "-2" } << QString();
}

void tst_Recorder::takenNamesGetANumber()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // The name carries the start time to the second: every second the start may fall in has
    // its names taken.
    const QDateTime now = QDateTime::currentDateTime();
    const auto baseAt = [&dir](const QDateTime &time) {
        return dir.path() + QStringLiteral("/net-")
            + time.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    };
    QStringList before;
    for (int second = 0; second <= 30; ++second) {
        for (const QString &entry : taken) {
            // A name ending in "@" is a link to nothing.
            const bool link = entry.endsWith(u'@');
            const QString path = baseAt(now.addSecs(second)) + (link ? entry.chopped(1) : entry);
            if (link) {
                QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing")), path));
            } else {
                QVERIFY(writeFile(path, "before"));
            }
            before.append(path);
        }
    }

    Recorder recorder;
    QVERIFY(recorder.start(dir.path(), QStringLiteral("net")));
    const QDateTime started = QDateTime::currentDateTime();
    const QString rxName = recorder.files().at(0);
    recorder.stop();
    QVERIFY(recorder.waitForFinished());

    // Whole seconds: a start late in one second and a name made early in the next are a second
    // apart in the name, less than one on the clock.
    bool found = false;
    for (qint64 second = now.toSecsSinceEpoch(); !found && second <= started.toSecsSinceEpoch();
         ++second) {
        found = rxName
            == baseAt(QDateTime::fromSecsSinceEpoch(second)) + suffix + QStringLiteral(".rx");
    }
    QVERIFY2(found, qPrintable(rxName));
    for (const QString &file : filesOf(rxName.chopped(3))) {
        QVERIFY(QFileInfo::exists(file));
    }
    // The files there before are untouched.
    for (const QString &path : std::as_const(before)) {
        const QFileInfo info(path);
        QVERIFY(info.isSymLink() || readFile(path) == "before");
    }
}

void tst_Recorder::startMakesTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("recordings/serial/today"));
    Recorder recorder;
    QString reason;
    QVERIFY2(recorder.start(folder, QStringLiteral("com"), &reason), qPrintable(reason));
    const QStringList files = recorder.files();
    recorder.recordRx("ok");
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    const QRegularExpression name(QStringLiteral(R"(^com-\d{8}-\d{6}\.rx$)"));
    QVERIFY2(name.match(QFileInfo(files.at(0)).fileName()).hasMatch(), qPrintable(files.at(0)));
    QCOMPARE(QFileInfo(files.at(0)).absolutePath(), folder);
    QCOMPARE(readFile(files.at(0)), QByteArray("ok"));
}

void tst_Recorder::startRefused_data()
{
    // Where the folder is asked for, and the path the reason must name.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("error");

    QTest::newRow("folder-is-a-file") << "file"
                                      << "file" << ENOTDIR;
    QTest::newRow("folder-under-a-file") << "file/recordings"
                                         << "file/recordings" << ENOTDIR;
    QTest::newRow("folder-not-writable") << "locked"
                                         << "locked/*.rx" << EACCES;
    QTest::newRow("folder-not-searchable") << "hidden/recordings"
                                           << "hidden/recordings" << EACCES;
}

void tst_Recorder::startRefused()
{
    QFETCH(QString, folder);
    QFETCH(QString, failing);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "a file"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    QVERIFY(QFile::setPermissions(
        dir.filePath(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("hidden/recordings")));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("hidden")), QFileDevice::WriteOwner));

    const auto restore = qScopeGuard([&dir] {
        QFile::setPermissions(dir.filePath(QStringLiteral("hidden")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });

    Recorder recorder;
    QString reason;
    {
        const PermissionsEnforced permissions;
        QVERIFY(permissions.isValid());
        QVERIFY(!recorder.start(dir.filePath(folder), QStringLiteral("net"), &reason));
    }
    QVERIFY(!recorder.isRecording());
    QVERIFY(recorder.files().isEmpty());
    const QRegularExpression expected(u'^'
        + QRegularExpression::escape(dir.filePath(failing))
              .replace(QStringLiteral("\\*"), QStringLiteral("net-[0-9-]+"))
        + QRegularExpression::escape(QStringLiteral(": ") + qt_error_string(error)) + u'$');
    QVERIFY2(expected.match(reason).hasMatch(), qPrintable(reason));
    QVERIFY(QDir(dir.filePath(QStringLiteral("locked"))).isEmpty());
    // Recording into it does nothing.
    recorder.recordRx("lost");
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
}

void tst_Recorder::startingAgainCompletesTheRecordingBefore()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Recorder recorder;
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("first")), QStringLiteral("net")));
    const QStringList first = recorder.files();
    const QByteArray bytes = randomBytes(5 * MiB, 1);
    recorder.recordRx(bytes);
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("second")), QStringLiteral("net")));
    QVERIFY(recorder.waitForFinished());
    QCOMPARE(readFile(first.at(0)), bytes);
    QVERIFY(recorder.files() != first);
    recorder.recordTx("x");
    const QStringList second = recorder.files();
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    QCOMPARE(readFile(second.at(0)), QByteArray());
    QCOMPARE(readFile(second.at(1)), QByteArray("x"));
}

// Bytes the caller only lent (raw data it changes right after) are recorded as they were when
// handed over, though the files are written later.
void tst_Recorder::borrowedBytesAreRecordedAsTheyWere()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Recorder recorder;
    QVERIFY(recorder.start(dir.path(), QStringLiteral("net")));
    const QStringList files = recorder.files();
    const QByteArray original = randomBytes(512 * KiB, 1);
    // A copy of its own, so that filling it below changes the very bytes that were lent.
    QByteArray buffer(original.constData(), original.size());
    recorder.recordRx(QByteArray::fromRawData(buffer.constData(), buffer.size()));
    recorder.recordTx(QByteArray::fromRawData(buffer.constData(), 64));
    buffer.fill('x');
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    QVERIFY(readFile(files.at(0)) == original);
    QVERIFY(readFile(files.at(1)) == original.first(64));
}

void tst_Recorder::faultStopsTheRecording_data()
{
    QTest::addColumn<Fault>("fault");
    // The file the fault hits: 0 .rx, 1 .tx, 2 .log.
    QTest::addColumn<int>("file");
    QTest::addColumn<int>("error");

    // The files' descriptors are turned to /dev/full under the recorder: a full disk.
    QTest::newRow("disk-full-rx") << Fault::DiskFull << 0 << ENOSPC;
    QTest::newRow("disk-full-tx") << Fault::DiskFull << 1 << ENOSPC;
    QTest::newRow("disk-full-log") << Fault::DiskFull << 2 << ENOSPC;
    // An open file in a removed folder would go on taking bytes that nobody can find.
    QTest::newRow("folder-removed") << Fault::FolderRemoved << 0 << ENOENT;
    QTest::newRow("folder-renamed") << Fault::FolderRenamed << 0 << ENOENT;
    QTest::newRow("log-deleted") << Fault::Deleted << 2 << ENOENT;
    QTest::newRow("tx-replaced") << Fault::Replaced << 1 << ENOENT;
}

void tst_Recorder::faultStopsTheRecording()
{
    QFETCH(Fault, fault);
    QFETCH(int, file);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("recordings"));
    Recorder recorder;
    QSignalSpy failed(&recorder, &Recorder::failed);
    QVERIFY(failed.isValid());
    QVERIFY(recorder.start(folder, QStringLiteral("net")));
    const QStringList files = recorder.files();
    recorder.recordEvent(QStringLiteral("connected 127.0.0.1:5000"));
    recorder.recordRx(randomBytes(100 * KiB, 1));
    recorder.recordTx(randomBytes(KiB, 1));

    switch (fault) {
    case Fault::DiskFull: {
        const int descriptor = descriptorOf(files.at(file));
        QVERIFY(descriptor >= 0);
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        QVERIFY(full >= 0);
        QCOMPARE(::dup2(full, descriptor), descriptor);
        ::close(full);
        break;
    }
    case Fault::FolderRemoved:
        QVERIFY(QDir(folder).removeRecursively());
        break;
    case Fault::FolderRenamed:
        QVERIFY(QDir(dir.path()).rename(folder, folder + QStringLiteral(".old")));
        break;
    case Fault::Deleted:
        QVERIFY(QFile::remove(files.at(file)));
        break;
    case Fault::Replaced:
        QVERIFY(QFile::remove(files.at(file)));
        QVERIFY(writeFile(files.at(file), "someone else's"));
        break;
    }

    for (int round = 0; failed.isEmpty() && round < 100; ++round) {
        recorder.recordRx(randomBytes(64 * KiB, round));
        recorder.recordTx(randomBytes(KiB, round));
        recorder.recordEvent(QStringLiteral("round %1").arg(round));
        failed.wait(100);
    }
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), files.at(file));
    QCOMPARE(failed.at(0).at(1).toString(), qt_error_string(error));
    QVERIFY(!recorder.isRecording());
    QVERIFY(recorder.files().isEmpty());

    // One report only; recording afterwards is harmless, and a new recording works.
    recorder.recordRx("late");
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), 1);
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("again")), QStringLiteral("net")));
    const QStringList again = recorder.files();
    recorder.recordRx("again");
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    QCOMPARE(readFile(again.at(0)), QByteArray("again"));
    QCOMPARE(failed.count(), 1);
}

void tst_Recorder::faultInAChildProcess_data()
{
    QTest::addColumn<Limit>("limit");
    QTest::addColumn<int>("error");

    // A write past the process's file size limit raises SIGXFSZ: the recorder must turn it
    // into a failed write instead of the end of the program.
    QTest::newRow("file-size-limit") << Limit::FileSize << EFBIG;
    // A file system that really fills up, in a mount namespace of the child's own.
    QTest::newRow("full-file-system") << Limit::FileSystem << ENOSPC;
}

void tst_Recorder::faultInAChildProcess()
{
    QFETCH(Limit, limit);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("recordings"));
    QVERIFY(QDir().mkpath(folder));

    QProcess child;
    if (limit == Limit::FileSize) {
        child.setChildProcessModifier([] {
            rlimit size {};
            ::getrlimit(RLIMIT_FSIZE, &size);
            size.rlim_cur = MiB;
            ::setrlimit(RLIMIT_FSIZE, &size);
            // An ignored signal stays ignored in the program started; the child starts afresh.
            ::signal(SIGXFSZ, SIG_DFL);
        });
    } else {
        onSmallFileSystem(child, folder, "1m");
    }
    startChild(child, { QStringLiteral("fault"), folder });
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(childTimeoutMs));
    if (child.exitCode() == noFileSystemExit) {
        QSKIP("no mount namespace for a small file system here");
    }
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QList<QByteArray> told = child.readAllStandardOutput().trimmed().split('\t');
    QCOMPARE(told.size(), 3);
    QCOMPARE(told.at(0), "failed");
    const QString path = QString::fromUtf8(told.at(1));
    QVERIFY2(QRegularExpression(u'^' + QRegularExpression::escape(folder)
                 + QStringLiteral(R"(/net-\d{8}-\d{6}\.(rx|tx|log)$)"))
                 .match(path)
                 .hasMatch(),
        qPrintable(path));
    QCOMPARE(QString::fromUtf8(told.at(2)), qt_error_string(error));
}

// The disk stops taking anything: the recorder still takes every arrival at once, says when it
// is behind and when it has caught up, and loses nothing.
void tst_Recorder::stalledDiskHoldsNobody()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DiskGate disk;
    Recorder recorder;
    RecorderSignals told(recorder);
    QVERIFY(told.isValid());
    QVERIFY(recorder.start(dir.path(), QStringLiteral("net")));
    const QString rx = recorder.files().at(0);

    disk.close();
    QByteArray all;
    for (int i = 0; i < 20; ++i) {
        const QByteArray bytes = randomBytes(MiB, i);
        recorder.recordRx(bytes);
        all += bytes;
    }
    QVERIFY(!disk.timedOut());
    QCOMPARE(told.behind.count(), 1);
    QCOMPARE(told.behind.at(0).at(0).toBool(), true);
    QVERIFY(recorder.isRecording());

    disk.open();
    QTRY_COMPARE_WITH_TIMEOUT(told.behind.count(), 2, flushTimeoutMs);
    QCOMPARE(told.behind.at(1).at(0).toBool(), false);
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    QCOMPARE(readFile(rx), all);
    QVERIFY(told.gaveUp.isEmpty());
    QVERIFY(told.failed.isEmpty());
}

void tst_Recorder::pooledArraysComeBackOnceWritten_data()
{
    QTest::addColumn<int>("arrays");
    QTest::addColumn<int>("size");

    QTest::newRow("one-slice") << 1 << int(256 * KiB);
    // Several slices of one array each: the array comes back only after its last one.
    QTest::newRow("many-slices") << 1 << int(MiB);
    QTest::newRow("several-arrays") << 3 << int(MiB);
}

// An array from a pool that the recording holds is never refilled while the writer still has
// to read it, however many arrivals are filled meanwhile; once written, it comes back.
void tst_Recorder::pooledArraysComeBackOnceWritten()
{
    QFETCH(int, arrays);
    QFETCH(int, size);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ArrayPool pool(MiB, 4);
    DiskGate disk;
    Recorder recorder;
    QVERIFY(recorder.start(dir.path(), QStringLiteral("net")));
    const QString rx = recorder.files().at(0);

    disk.close();
    QByteArray all;
    QList<const char *> held;
    for (int i = 0; i < arrays; ++i) {
        const QByteArray original = randomBytes(size, i);
        const QByteArray array = pooledCopy(pool, original);
        QCOMPARE(array, original);
        recorder.recordRx(array);
        held.append(array.constData());
        all += original;
    }
    QTRY_VERIFY(disk.waiting() > 0);
    for (int round = 0; round < 12; ++round) {
        QByteArray passing = pool.filled(size, [](char *data, qint64 wanted) {
            std::memset(data, 'z', size_t(wanted));
            return wanted;
        });
        QVERIFY(!held.contains(passing.constData()));
        // The only holder: straight back, to be refilled by the next round.
        ArrayPool::giveBack(std::move(passing));
    }
    disk.open();
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    QCOMPARE(readFile(rx), all);
    // Written, so back in the pool, with the one the rounds reused.
    QCOMPARE(pool.ready(), qMin(arrays + 1, 4));
    QCOMPARE(pool.out(), 0);
}

// A small arrival is copied into the writer's own buffers, so its array is not waited for.
void tst_Recorder::copiedArraysComeBackAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ArrayPool pool(MiB, 4);
    DiskGate disk;
    Recorder recorder;
    QVERIFY(recorder.start(dir.path(), QStringLiteral("net")));
    const QString rx = recorder.files().at(0);
    disk.close();
    const QByteArray original = randomBytes(KiB, 3);
    QByteArray array = pooledCopy(pool, original);
    recorder.recordRx(array);
    QCOMPARE(pool.ready(), 1);
    QCOMPARE(pool.out(), 0);
    // Still held here, so the refill leaves these bytes alone.
    const QByteArray next = pool.filled(KiB, [](char *data, qint64 wanted) {
        std::memset(data, 'z', size_t(wanted));
        return wanted;
    });
    QCOMPARE(array, original);
    QCOMPARE(next, QByteArray(KiB, 'z'));
    disk.open();
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    QCOMPARE(readFile(rx), original);
}

// Arrivals nobody can hold back fill the backlog: the recording stops with one report of the
// file and what it holds, and that much is still written.
void tst_Recorder::pastTheBacklogTheRecordingStops()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DiskGate disk;
    Recorder recorder;
    RecorderSignals told(recorder);
    QVERIFY(told.isValid());
    QVERIFY(recorder.start(dir.path(), QStringLiteral("com")));
    const QString rx = recorder.files().at(0);

    disk.close();
    QByteArray all;
    for (int i = 0; i < 48 && recorder.isRecording(); ++i) {
        const QByteArray bytes = randomBytes(MiB, i);
        recorder.recordRx(bytes);
        all += bytes;
    }
    QVERIFY(!disk.timedOut());
    QVERIFY(!recorder.isRecording());
    QCOMPARE(told.gaveUp.count(), 1);
    QCOMPARE(told.gaveUp.at(0).at(0).toString(), rx);
    const qint64 held = told.gaveUp.at(0).at(1).toLongLong();
    QVERIFY2(
        held > RecordWriter::MaxBacklogBytes - 2 * MiB && held <= RecordWriter::MaxBacklogBytes,
        qPrintable(QString::number(held)));
    QCOMPARE(told.behind.last().at(0).toBool(), false);
    recorder.recordRx("late");
    recorder.recordEvent(QStringLiteral("late"));

    disk.open();
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(rx).size(), held, flushTimeoutMs);
    QCOMPARE(readFile(rx), all.left(held));
    QCOMPARE(told.gaveUp.count(), 1);
    QVERIFY(told.failed.isEmpty());
}

// The disk stalls with megabytes queued: a stop takes effect at once, a new recording runs beside
// the stopped one, and the stopped one's files are completed once the disk takes them.
void tst_Recorder::stoppingWaitsForNoDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DiskGate disk(5000);
    Recorder recorder;
    QSignalSpy failed(&recorder, &Recorder::failed);
    QVERIFY(failed.isValid());
    QVERIFY(recorder.start(dir.path(), QStringLiteral("net")));
    const QStringList first = recorder.files();

    disk.close();
    const QByteArray bytes = randomBytes(8 * MiB, 3);
    recorder.recordRx(bytes);
    recorder.stop();
    QVERIFY(!disk.timedOut());
    QVERIFY(!recorder.isRecording());
    QVERIFY(recorder.isFinishing());
    QVERIFY(recorder.start(dir.path(), QStringLiteral("net")));
    const QStringList second = recorder.files();
    QVERIFY(second != first);
    recorder.recordTx("next");
    QVERIFY(!disk.timedOut());
    QVERIFY(QFileInfo(first.at(0)).size() < bytes.size());

    disk.open();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.isFinishing(), flushTimeoutMs);
    QCOMPARE(readFile(first.at(0)), bytes);
    QCOMPARE(completeLines(first.at(2)).size(), 1);
    QVERIFY(recorder.isRecording());
    recorder.stop();
    QVERIFY(recorder.waitForFinished());
    QCOMPARE(readFile(second.at(1)), QByteArray("next"));
    QVERIFY(failed.isEmpty());
}

// The folder goes while a stopped recording still waits for its disk: the write that finds it
// out is reported once, from the event loop.
void tst_Recorder::faultFoundWhileFinishingIsReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("recordings"));
    DiskGate disk;
    Recorder recorder;
    QSignalSpy failed(&recorder, &Recorder::failed);
    QVERIFY(failed.isValid());
    QVERIFY(recorder.start(folder, QStringLiteral("com")));
    const QStringList files = recorder.files();

    disk.close();
    recorder.recordRx(randomBytes(MiB, 4));
    // The writer has taken the bytes and waits at the gate, before the stop.
    QTRY_COMPARE(disk.waiting(), 1);
    recorder.stop();
    QVERIFY(QDir(folder).removeRecursively());
    QCoreApplication::processEvents();
    QVERIFY(failed.isEmpty());
    disk.open();
    QVERIFY(failed.wait(flushTimeoutMs));
    QCOMPARE(failed.count(), 1);
    QVERIFY2(
        files.contains(failed.at(0).at(0).toString()), qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(failed.at(0).at(1).toString(), qt_error_string(ENOENT));
    QVERIFY(!recorder.isFinishing());
    QTest::qWait(100);
    QCOMPARE(failed.count(), 1);
}

// A disk that takes nothing more holds a recorder that goes for a while, not for ever: its files
// keep what they had, and what the disk takes later is still an exact continuation.
void tst_Recorder::destroyingWaitsForTheDiskOnlyAWhile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DiskGate disk(4 * Recorder::FinishTimeoutMs);
    auto recorder = std::make_unique<Recorder>();
    QVERIFY(recorder->start(dir.path(), QStringLiteral("net")));
    const QString rx = recorder->files().at(0);
    const QByteArray before = randomBytes(MiB, 5);
    recorder->recordRx(before);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(rx).size(), before.size(), flushTimeoutMs);

    disk.close();
    const QByteArray after = randomBytes(4 * MiB, 6);
    recorder->recordRx(after);
    recorder.reset();
    QVERIFY(!disk.timedOut());
    QCOMPARE(readFile(rx), before);

    disk.open();
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(rx).size(), before.size() + after.size(), flushTimeoutMs);
    QCOMPARE(readFile(rx), before + after);
}

// A file written in large slices has space claimed ahead of it; once nothing more comes, the
// disk has that space back while the recording goes on.
void tst_Recorder::quietFileGivesBackItsClaim()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Recorder recorder;
    QVERIFY(recorder.start(dir.path(), QStringLiteral("net")));
    const QString rx = recorder.files().at(0);
    for (int i = 0; i < 4; ++i) {
        recorder.recordRx(randomBytes(MiB, i));
    }
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(rx).size(), 4 * MiB, flushTimeoutMs);
    const auto onDisk = [&rx] {
        struct stat info = {};
        return ::stat(QFile::encodeName(rx).constData(), &info) == 0 ? qint64(info.st_blocks) * 512
                                                                     : -1;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(onDisk() <= 4 * MiB + 64 * KiB,
        qPrintable(QStringLiteral("%1 bytes on disk").arg(onDisk())), flushTimeoutMs);
    QVERIFY(recorder.isRecording());
}

void tst_Recorder::claimsDoNotFillTheDiskForAnother_data()
{
    QTest::addColumn<QString>("first");

    // The first recording's file has gone quiet when the second records.
    QTest::newRow("quiet") << QStringLiteral("quiet");
    // It still takes a few bytes now and then, so its claim stays until the disk is full.
    QTest::newRow("trickling") << QStringLiteral("trickling");
}

// On a 24 MiB disk, 9 MiB in one recording and then 9 MiB in another both fit, whatever space the
// first one claimed ahead of its end.
void tst_Recorder::claimsDoNotFillTheDiskForAnother()
{
    QFETCH(QString, first);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("recordings"));
    QVERIFY(QDir().mkpath(folder));

    QProcess child;
    onSmallFileSystem(child, folder, "24m");
    startChild(child, { QStringLiteral("share"), folder, first });
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(childTimeoutMs));
    if (child.exitCode() == noFileSystemExit) {
        QSKIP("no mount namespace for a small file system here");
    }
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QByteArray told = child.readAllStandardOutput().trimmed();
    QVERIFY2(child.exitCode() == 0, told.constData());
    QCOMPARE(told, QByteArray("net 9437184 com 9437184"));
}

void tst_Recorder::killedProgramLeavesAPrefix_data()
{
    QTest::addColumn<KilledAt>("killedAt");
    QTest::addColumn<int>("count");
    QTest::addColumn<qsizetype>("tail");

    // Everything recorded reaches the files without a stop, so none of it dies with the process.
    QTest::newRow("after-the-last-step") << KilledAt::AfterTheLastStep << 2000 << qsizetype(0);
    QTest::newRow("while-recording") << KilledAt::WhileRecording << 20000 << qsizetype(0);
    // Written fast and in large slices, a file has space claimed ahead of it: the file still
    // shows only what was written.
    QTest::newRow("while-recording-a-flood")
        << KilledAt::WhileRecording << 100 << qsizetype(128 * MiB);
}

void tst_Recorder::killedProgramLeavesAPrefix()
{
    QFETCH(KilledAt, killedAt);
    QFETCH(int, count);
    QFETCH(qsizetype, tail);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr quint32 seed = 7;
    const Steps steps = traffic(seed, count, tail);

    const QDateTime from = QDateTime::currentDateTime();
    QProcess child;
    const QString mode
        = killedAt == KilledAt::AfterTheLastStep ? QStringLiteral("hold") : QStringLiteral("flow");
    startChild(child,
        { mode, dir.path(), QString::number(seed), QString::number(count), QString::number(tail) });
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!stemIn(dir.path()).isEmpty(), childTimeoutMs);
    const QString stem = stemIn(dir.path());
    if (killedAt == KilledAt::AfterTheLastStep) {
        QByteArray output;
        QVERIFY(waitForLine(child, "recorded", &output));
        const qint64 rxSize = joined(steps, Step::Rx).size();
        const qint64 txSize = joined(steps, Step::Tx).size();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(stem + ".rx").size() == rxSize
                && QFileInfo(stem + ".tx").size() == txSize
                && readFile(stem + ".log").count('\n') == steps.size(),
            flushTimeoutMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(stem + ".rx").size() >= 4 * MiB, flushTimeoutMs);
    }
    QCOMPARE(child.state(), QProcess::Running);
    child.kill();
    QVERIFY(child.waitForFinished(childTimeoutMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QDateTime to = QDateTime::currentDateTime();

    if (killedAt == KilledAt::AfterTheLastStep) {
        compareRecording(stem, steps, from, to);
    } else {
        comparePrefix(stem, steps, from, to);
    }
}

void tst_Recorder::endOfProgramCompletesTheFiles_data()
{
    QTest::addColumn<QString>("mode");

    // A large arrival last, so the writer still has bytes to write when the program ends.
    QTest::newRow("recorder-destroyed") << "destroy";
    QTest::newRow("event-loop-quit-with-the-recorder-left") << "quit";
    QTest::newRow("exit-called-with-the-recorder-left") << "exit";
}

void tst_Recorder::endOfProgramCompletesTheFiles()
{
    QFETCH(QString, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr quint32 seed = 9;
    constexpr int count = 500;
    constexpr qsizetype tail = 48 * MiB;

    const QDateTime from = QDateTime::currentDateTime();
    QProcess child;
    startChild(child,
        { mode, dir.path(), QString::number(seed), QString::number(count), QString::number(tail) });
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(childTimeoutMs));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QDateTime to = QDateTime::currentDateTime();

    const QString stem = stemIn(dir.path());
    QVERIFY(!stem.isEmpty());
    compareRecording(stem, traffic(seed, count, tail), from, to);
    compareDiskUse(stem);
}

namespace {

// The recorder a child leaves running on purpose, held where the leak checker sees it (volatile,
// so the compiler keeps a store that nothing reads).
Recorder *volatile leftRecording = nullptr;

void tell(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

qint64 sizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

// Waits, serving events, until done() or the time is up.
bool serveUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(flushTimeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

// 9 MiB into a "net" recording, then 9 MiB into a "com" one in the same folder; tells each .rx
// file's size, net's without the trickle, or the failure.
int shareMain(const QString &folder, bool trickling)
{
    Recorder net;
    Recorder com;
    QString failure;
    for (Recorder *recorder : { &net, &com }) {
        QObject::connect(recorder, &Recorder::failed, recorder,
            [&failure](const QString &file, const QString &why) { failure = file + u' ' + why; });
        if (!recorder->start(
                folder, recorder == &net ? QStringLiteral("net") : QStringLiteral("com"))) {
            tell(QStringLiteral("refused"));
            return 1;
        }
    }
    const QString netRx = net.files().at(0);
    const QString comRx = com.files().at(0);
    constexpr qint64 total = 9 * MiB;
    for (int i = 0; i < 9; ++i) {
        net.recordRx(randomBytes(MiB, i));
    }
    if (!serveUntil([&] { return sizeOf(netRx) == total; })) {
        tell(QStringLiteral("net stopped at %1 %2").arg(sizeOf(netRx)).arg(failure));
        return 1;
    }
    const QByteArray trickle(16, 't');
    qint64 trickled = 0;
    for (int i = 0; i < 9 && com.isRecording(); ++i) {
        com.recordRx(randomBytes(MiB, 100 + i));
        if (trickling) {
            net.recordRx(trickle);
            trickled += trickle.size();
        }
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    serveUntil([&] {
        if (trickling) {
            net.recordRx(trickle);
            trickled += trickle.size();
        }
        return sizeOf(comRx) == total || !com.isRecording();
    });
    net.stop();
    com.stop();
    net.waitForFinished();
    com.waitForFinished();
    if (!failure.isEmpty()) {
        tell(QStringLiteral("com at %1 failed %2").arg(sizeOf(comRx)).arg(failure));
        return 1;
    }
    tell(QStringLiteral("net %1 com %2").arg(sizeOf(netRx) - trickled).arg(sizeOf(comRx)));
    return 0;
}

// The other end of the child process cases:
//     child fault <folder>
//     child share <folder> <quiet|trickling>
//     child <hold|flow|destroy|quit|exit> <folder> <seed> <count> <tail bytes>
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(2);
    const QString folder = arguments.value(3);

    if (mode == u"fault") {
        Recorder recorder;
        QString reason;
        if (!recorder.start(folder, QStringLiteral("net"), &reason)) {
            tell(QStringLiteral("refused\t") + reason);
            return 1;
        }
        bool told = false;
        QObject::connect(
            &recorder, &Recorder::failed, &app, [&told](const QString &file, const QString &why) {
                tell(QStringLiteral("failed\t%1\t%2").arg(file, why));
                told = true;
                QCoreApplication::quit();
            });
        const QByteArray bytes = randomBytes(256 * KiB, 1);
        for (int i = 0; i < 1024 && recorder.isRecording(); ++i) {
            holdBack(recorder);
            recorder.recordRx(bytes);
            QCoreApplication::processEvents();
        }
        QTimer::singleShot(childTimeoutMs / 2, &app, [] {
            tell(QStringLiteral("no fault"));
            QCoreApplication::exit(1);
        });
        // The failure comes from the event loop, perhaps after the recording has stopped.
        return told ? 0 : QCoreApplication::exec();
    }

    if (mode == u"share") {
        return shareMain(folder, arguments.value(4) == u"trickling");
    }

    const Steps steps = traffic(
        arguments.value(4).toUInt(), arguments.value(5).toInt(), arguments.value(6).toLongLong());
    auto *recorder = new Recorder;
    leftRecording = recorder;
    if (!recorder->start(folder, QStringLiteral("com"))) {
        return 1;
    }
    if (mode == u"flow") {
        for (const Step &step : steps) {
            play(*recorder, { step });
            QThread::usleep(100);
        }
    } else {
        play(*recorder, steps);
    }
    if (mode == u"hold" || mode == u"flow") {
        tell(QStringLiteral("recorded"));
        // Until killed. A child left behind ends by itself, as abruptly, completing nothing.
        QThread::sleep(childTimeoutMs / 1000);
        ::_exit(1);
    }
    if (mode == u"destroy") {
        delete recorder;
        leftRecording = nullptr;
        return 0;
    }
    if (mode == u"exit") {
        std::exit(0);
    }
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    // Far from UTC, so that a stamp in UTC cannot pass for local time.
    qputenv("TZ", "CST-8");
    if (argc > 1 && qstrcmp(argv[1], "child") == 0) {
        return childMain(argc, argv);
    }
    QCoreApplication app(argc, argv);
    tst_Recorder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recorder.moc"
