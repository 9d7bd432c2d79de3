#include "app/Form1.h"
#include "app/Module1.h"
#include "components/Recorder.h"
#include "components/SerialPortComponent.h"
#include "net/NetworkPanel.h"
#include "session/NetworkSession.h"
#include "tests/support/DiskGate.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/ShownForm.h"
#include "tests/support/TempHome.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Starts the program in-process as it starts for real, and gives its window.
Form1 *startProgram()
{
    Main();
    return shownForm();
}

// Whether the process takes the signal in hand, with a handler or held for a signalfd: its caught
// and blocked masks in /proc.
bool takesInHand(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    quint64 masks = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:") || line.startsWith("SigBlk:")) {
            masks |= line.sliced(7).trimmed().toULongLong(nullptr, 16);
        }
    }
    return ((masks >> (signalNumber - 1)) & 1) != 0;
}

constexpr qint64 sentBeforeTheStall = 1024 * 1024;

// The disk of a child that stalls for good, held where the leak checker sees it: the process ends
// with its writer still waiting for it.
DiskGate *volatile stalledDisk = nullptr;

// The other end of recordingOnAStalledDiskDoesNotHoldTheEnd, the program as it starts for real:
//     child stalled <folder>
// The network panel records what it sent; once the first part is on the disk, the disk takes
// nothing more, and the program is sent SIGTERM with megabytes still queued.
int stalledChildMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = QCoreApplication::arguments().value(3);
    stalledDisk = new DiskGate(24 * 3600 * 1000);
    StartOptions options;
    options.recordFolder = folder;
    options.restoreBench = false;
    if (!Main(options)) {
        return 3;
    }
    Recorder &files = shownForm()->networkSession()->recorder();
    const QString tx = files.files().value(1);
    files.recordTx(QByteArray(sentBeforeTheStall, 'a'));
    for (const QDeadlineTimer deadline(30000); QFileInfo(tx).size() < sentBeforeTheStall;) {
        if (deadline.hasExpired()) {
            return 4;
        }
        QTest::qWait(10);
    }
    stalledDisk->close();
    files.recordTx(QByteArray(3 * sentBeforeTheStall, 'b'));
    files.recordEvent(QStringLiteral("queued"));
    QTimer::singleShot(0, &app, [] { raise(SIGTERM); });
    return QApplication::exec();
}

constexpr int noFrozenDiskExit = 5;

// The other end of recordingOnAFrozenDiskDoesNotHoldTheEnd, the program as it starts for real:
//     child frozen <mount point> <block device>
// It mounts the device in a mount namespace of its own and records the network panel there;
// once a first part of a TCP flood is on the disk it says "ready", waits until told the disk is
// frozen, takes the rest of the flood and is sent SIGTERM.
int frozenChildMain(int argc, char **argv)
{
    const QByteArray mountPoint = argv[3];
    const QByteArray device = argv[4];
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount(device.constData(), mountPoint.constData(), "ext4", 0, nullptr) != 0) {
        return noFrozenDiskExit;
    }
    QApplication app(argc, argv);
    StartOptions options;
    options.recordFolder = QFile::decodeName(mountPoint) + QStringLiteral("/records");
    options.restoreBench = false;
    if (!Main(options)) {
        return 3;
    }
    Form1 *form = shownForm();
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost) || !connectPanel(*form, server.serverPort())
        || !server.hasPendingConnections()) {
        return 4;
    }
    QTcpSocket *peer = server.nextPendingConnection();
    const QString rx = form->networkPanel()->view().recordingFiles().value(0);
    peer->write(QByteArray(sentBeforeTheStall, 'a'));
    for (const QDeadlineTimer deadline(30000); QFileInfo(rx).size() < sentBeforeTheStall;) {
        if (deadline.hasExpired()) {
            return 4;
        }
        QTest::qWait(10);
    }
    std::puts("ready");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) {
        return 4;
    }
    peer->write(QByteArray(4 * sentBeforeTheStall, 'b'));
    for (const QDeadlineTimer deadline(30000); form->TCPRxCount() < 5 * sentBeforeTheStall;) {
        if (deadline.hasExpired()) {
            return 4;
        }
        QTest::qWait(10);
    }
    QTimer::singleShot(0, &app, [] { raise(SIGTERM); });
    return QApplication::exec();
}

// The first field after the command in /proc/PID/stat: R, S, D, Z...
char stateOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end >= 0 && end + 2 < text.size() ? text.at(end + 2) : char(0);
}

QByteArray readAt(int folder, const QByteArray &name)
{
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return "(cannot read)";
    }
    return file.readAll();
}

void addSignalRows()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

} // namespace

class tst_TerminationSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programExitsNormally_data();
    void programExitsNormally();
    void openPortIsLetGo_data();
    void openPortIsLetGo();
    void messageBoxShowingDoesNotHoldTheEnd();
    void recordingFromTheCommandLine();
    void recordingThatCannotBeCompletedDoesNotHoldTheEnd();
    void recordingIsCompleteAfterASignal_data();
    void recordingIsCompleteAfterASignal();
    void unsentBytesAreNotRecordedAfterASignal_data();
    void unsentBytesAreNotRecordedAfterASignal();
    void recordingOnAStalledDiskDoesNotHoldTheEnd();
    void recordingOnAFrozenDiskDoesNotHoldTheEnd();
};

void tst_TerminationSignals::programExitsNormally_data()
{
    addSignalRows();
}

void tst_TerminationSignals::programExitsNormally()
{
    QFETCH(int, signalNumber);

    TempHome home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TESSALINE_PROGRAM), {});
    QVERIFY(program.waitForStarted());

    // It takes the signal in hand while it makes its window, which shows before the event loop
    // hands the signal on.
    QTRY_VERIFY_WITH_TIMEOUT(takesInHand(program.processId(), signalNumber), 30000);
    QCOMPARE(kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void tst_TerminationSignals::openPortIsLetGo_data()
{
    addSignalRows();
}

void tst_TerminationSignals::openPortIsLetGo()
{
    QFETCH(int, signalNumber);

    TempHome home;
    PtyPair pty;
    QVERIFY(home.isValid() && pty.isValid());
    QVERIFY(writePortTable({ { 1, pty.slavePath() } }));
    QPointer<Form1> form = startProgram();
    QVERIFY(form);
    QTest::mouseClick(form->COMOpen, Qt::LeftButton);
    QVERIFY(form->MSComm1->PortOpen());
    // While the window holds the port, its lock keeps any other program out.
    QSerialPort other(pty.slavePath());
    QVERIFY(!other.open(QIODevice::ReadWrite));

    QCOMPARE(raise(signalNumber), 0);
    QTRY_VERIFY(form.isNull());
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
}

void tst_TerminationSignals::messageBoxShowingDoesNotHoldTheEnd()
{
    TempHome home;
    QVERIFY(home.isValid());
    QVERIFY(writePortTable({ { 1, home.dataHome() + QStringLiteral("/no-such-device") } }));
    QPointer<Form1> form = startProgram();
    QVERIFY(form);

    // The signal comes while the open failure is shown; a box still up long after is put away,
    // so a failure does not hang the test.
    bool raised = false;
    bool outstayed = false;
    QDeadlineTimer deadline;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        if (!raised) {
            raised = true;
            deadline.setRemainingTime(10000);
            raise(SIGTERM);
        } else if (deadline.hasExpired()) {
            outstayed = true;
            box->done(QMessageBox::Ok);
        }
    });
    poll.start(10);
    QTest::mouseClick(form->COMOpen, Qt::LeftButton);
    poll.stop();

    QVERIFY(raised);
    QVERIFY(!outstayed);
    QTRY_VERIFY(form.isNull());
}

// The folder named is made, both panels record into it from the start, and a signal leaves
// their files in place.
void tst_TerminationSignals::recordingFromTheCommandLine()
{
    TempHome home;
    QVERIFY(home.isValid());
    const QString folder = home.dataHome() + QStringLiteral("/bench/today");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TESSALINE_PROGRAM), { QStringLiteral("--record"), folder });
    QVERIFY(program.waitForStarted());
    const auto recordings = [&] { return QDir(folder).entryList(QDir::Files, QDir::Name); };
    QTRY_COMPARE_WITH_TIMEOUT(recordings().size(), 6, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(takesInHand(program.processId(), SIGTERM), 30000);
    QCOMPARE(kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QStringList files = recordings();
    QCOMPARE(files.size(), 6);
    QVERIFY(files.at(0).startsWith(u"com-") && files.at(0).endsWith(u".log"));
    QVERIFY(files.at(3).startsWith(u"net-") && files.at(3).endsWith(u".log"));
}

// The folder goes while the program records: the last write fails as the window closes, and
// the failure is told on standard error instead of in a box nobody can answer.
void tst_TerminationSignals::recordingThatCannotBeCompletedDoesNotHoldTheEnd()
{
    TempHome home;
    QVERIFY(home.isValid());
    const QString folder = home.dataHome() + QStringLiteral("/records");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TESSALINE_PROGRAM), { QStringLiteral("--record"), folder });
    QVERIFY(program.waitForStarted());
    const auto recordings = [&] { return QDir(folder).entryList(QDir::Files, QDir::Name); };
    QTRY_COMPARE_WITH_TIMEOUT(recordings().size(), 6, 30000);
    const QStringList files = recordings();
    QTRY_VERIFY_WITH_TIMEOUT(takesInHand(program.processId(), SIGTERM), 30000);
    QVERIFY(QDir(folder).removeRecursively());

    QCOMPARE(kill(pid_t(program.processId()), SIGTERM), 0);
    const bool ended = program.waitForFinished(10000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY(ended);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // One line for each recording, naming a file of it and the system's reason.
    const QStringList lines = QString::fromLocal8Bit(program.readAllStandardError())
                                  .split(u'\n', Qt::SkipEmptyParts)
                                  .filter(QStringLiteral("recording stopped"));
    QCOMPARE(lines.size(), 2);
    for (const QString &prefix : { QStringLiteral("com-"), QStringLiteral("net-") }) {
        const QStringList named = lines.filter(folder + u'/' + prefix);
        QCOMPARE(named.size(), 1);
        // The reason is the system's, in the program's language.
        bool known = false;
        for (const QString &file : files) {
            const QString start = folder + u'/' + file + QStringLiteral(": ");
            const qsizetype at = named.first().indexOf(start);
            known = known || (at >= 0 && named.first().size() > at + start.size());
        }
        QVERIFY2(known, qPrintable(named.first()));
    }
}

void tst_TerminationSignals::recordingIsCompleteAfterASignal_data()
{
    addSignalRows();
}

// Bytes in both ways on an open port, then the signal: the recording holds all of them and the
// port's close, as after closing the window.
void tst_TerminationSignals::recordingIsCompleteAfterASignal()
{
    QFETCH(int, signalNumber);

    TempHome home;
    PtyPair pty;
    QVERIFY(home.isValid() && pty.isValid());
    QVERIFY(writePortTable({ { 1, pty.slavePath() } }));
    const QString folder = home.dataHome() + QStringLiteral("/records");
    StartOptions options;
    options.recordFolder = folder;
    options.restoreBench = false;
    Main(options);
    QPointer<Form1> form;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *shown = qobject_cast<Form1 *>(widget); shown && shown->isVisible()) {
            form = shown;
        }
    }
    QVERIFY(form);
    QTest::mouseClick(form->COMOpen, Qt::LeftButton);
    QVERIFY(form->MSComm1->PortOpen());
    const QByteArray fromDevice = QByteArray("reply from the device\r\n").repeated(1000);
    QVERIFY(pty.write(fromDevice));
    QTRY_COMPARE(form->COMRxCount(), qint32(fromDevice.size()));
    QTest::mouseClick(form->COMSend, Qt::LeftButton);
    QCOMPARE(pty.read(10), QByteArray("tldp.org\r\n"));

    QCOMPARE(raise(signalNumber), 0);
    QTRY_VERIFY(form.isNull());
    const QStringList logs = QDir(folder).entryList({ QStringLiteral("com-*.log") });
    QCOMPARE(logs.size(), 1);
    const QString stem = folder + u'/' + logs.first().chopped(4);
    QFile rx(stem + QStringLiteral(".rx"));
    QFile tx(stem + QStringLiteral(".tx"));
    QFile log(stem + QStringLiteral(".log"));
    QVERIFY(rx.open(QIODevice::ReadOnly) && tx.open(QIODevice::ReadOnly)
        && log.open(QIODevice::ReadOnly));
    QCOMPARE(rx.readAll(), fromDevice);
    QCOMPARE(tx.readAll(), QByteArray("tldp.org\r\n"));
    QVERIFY(log.readAll().trimmed().endsWith(" -- closed"));
}

void tst_TerminationSignals::unsentBytesAreNotRecordedAfterASignal_data()
{
    addSignalRows();
}

// Automatic sending into a peer that stopped reading, then the signal: the .tx holds what
// reached the peer, and the .log how much the socket still held.
void tst_TerminationSignals::unsentBytesAreNotRecordedAfterASignal()
{
    QFETCH(int, signalNumber);

    TempHome home;
    QVERIFY(home.isValid());
    const QString folder = home.dataHome() + QStringLiteral("/records");
    StartOptions options;
    options.recordFolder = folder;
    options.restoreBench = false;
    Main(options);
    QPointer<Form1> form = shownForm();
    QVERIFY(form);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QVERIFY(connectPanel(*form, server.serverPort()));
    QVERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    peer->setParent(nullptr);
    peer->setReadBufferSize(64 * 1024);

    const QByteArray box = QByteArray("0123456789").repeated(4000);
    form->TCPSeText->setText(QString::fromLatin1(box));
    form->TCPTextTimer->setText(QStringLiteral("1"));
    QTest::mouseClick(form->TCPCheckAuto, Qt::LeftButton);
    QVERIFY(form->TCPCheckAuto->isChecked());
    QTRY_VERIFY(form->TCPTxCount() > 1024 * 1024);
    qint32 counted = -1;
    for (const QDeadlineTimer deadline(30000); counted != form->TCPTxCount();) {
        QVERIFY(!deadline.hasExpired());
        counted = form->TCPTxCount();
        QTest::qWait(200);
    }

    QCOMPARE(raise(signalNumber), 0);
    QTRY_VERIFY(form.isNull());
    QByteArray received;
    peer->setReadBufferSize(0);
    for (const QDeadlineTimer deadline(30000); !deadline.hasExpired()
         && (peer->state() != QAbstractSocket::UnconnectedState || peer->bytesAvailable() > 0);) {
        QTest::qWait(5);
        received += peer->readAll();
    }
    QCOMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    // What was counted went, and with it at the end the part of a send that the close cut.
    QVERIFY(received.size() >= counted);
    QVERIFY(box.repeated(received.size() / box.size() + 1).startsWith(received));

    const QStringList logs = QDir(folder).entryList({ QStringLiteral("net-*.log") });
    QCOMPARE(logs.size(), 1);
    const QString stem = folder + u'/' + logs.first().chopped(4);
    QFile tx(stem + QStringLiteral(".tx"));
    QFile log(stem + QStringLiteral(".log"));
    QVERIFY(tx.open(QIODevice::ReadOnly) && log.open(QIODevice::ReadOnly));
    QVERIFY(tx.readAll() == received);
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    QVERIFY(lines.size() > 2);
    QVERIFY(lines.last().endsWith(" -- closed"));
    static const QRegularExpression droppedLine(QStringLiteral(" -- dropped [1-9][0-9]* unsent$"));
    QVERIFY2(droppedLine.match(QString::fromLatin1(lines.at(lines.size() - 2))).hasMatch(),
        lines.at(lines.size() - 2).constData());
}

// The disk stops taking anything with megabytes queued, for good: SIGTERM still ends the program
// after its while of waiting, with one line for each file it could not complete, and each file
// holds what the disk took, an exact prefix.
void tst_TerminationSignals::recordingOnAStalledDiskDoesNotHoldTheEnd()
{
    TempHome home;
    QVERIFY(home.isValid());
    const QString folder = home.dataHome() + QStringLiteral("/records");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("child"), QStringLiteral("stalled"), folder });
    QVERIFY(child.waitForStarted());
    // Several times the program's own bound: a program that waited for the disk would wait here
    // until killed.
    const bool ended = child.waitForFinished(6 * Recorder::FinishTimeoutMs);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    QVERIFY(ended);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const QStringList logs = QDir(folder).entryList({ QStringLiteral("net-*.log") });
    QCOMPARE(logs.size(), 1);
    const QString stem = folder + u'/' + logs.first().chopped(4);
    const QString tx = stem + QStringLiteral(".tx");
    const QString log = stem + QStringLiteral(".log");
    QFile txFile(tx);
    QVERIFY(txFile.open(QIODevice::ReadOnly));
    QCOMPARE(txFile.readAll(), QByteArray(sentBeforeTheStall, 'a'));
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray logText = logFile.readAll();
    QCOMPARE(logText.count('\n'), 1);
    QVERIFY(logText.endsWith('\n'));

    // One line for each file that was still waiting, naming it and what it holds.
    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardError())
                                  .split(u'\n', Qt::SkipEmptyParts)
                                  .filter(QStringLiteral("recording incomplete"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(
        lines.filter(QStringLiteral("%1 holds %2 bytes").arg(tx).arg(sentBeforeTheStall)).size(),
        1);
    QCOMPARE(
        lines.filter(QStringLiteral("%1 holds %2 bytes").arg(log).arg(logText.size())).size(), 1);
}

// A real disk that takes nothing more: an ext4 file system on a loop device, frozen, so that the
// writer's thread sits in write() in the kernel and nothing can wake it. SIGTERM still ends the
// program's own work within its bound, with its lines; the process is gone once the file system
// thaws and the write returns, and the file holds an exact prefix.
void tst_TerminationSignals::recordingOnAFrozenDiskDoesNotHoldTheEnd()
{
    if (::geteuid() != 0) {
        QSKIP("freezing a file system takes root");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    const QString mountPoint = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(mountPoint));
    QFile imageFile(image);
    QVERIFY(imageFile.open(QIODevice::WriteOnly) && imageFile.resize(64 * 1024 * 1024));
    imageFile.close();
    if (QProcess::execute(
            QStringLiteral("mkfs.ext4"), { QStringLiteral("-q"), QStringLiteral("-F"), image })
        != 0) {
        QSKIP("no mkfs.ext4 here");
    }
    QProcess losetup;
    losetup.start(
        QStringLiteral("losetup"), { QStringLiteral("--find"), QStringLiteral("--show"), image });
    if (!losetup.waitForFinished() || losetup.exitCode() != 0) {
        QSKIP("no loop device here");
    }
    const QString device = QString::fromLocal8Bit(losetup.readAllStandardOutput().trimmed());
    const auto detach = qScopeGuard([&device] {
        QProcess::execute(QStringLiteral("losetup"), { QStringLiteral("-d"), device });
    });

    TempHome home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    // A leak checker stops every thread as the process ends, and waits for ever for the one the
    // kernel holds.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("child"), QStringLiteral("frozen"), mountPoint, device });
    QVERIFY(child.waitForStarted());
    QByteArray told;
    for (const QDeadlineTimer deadline(30000); !told.contains("ready\n") && !deadline.hasExpired()
         && child.state() == QProcess::Running;) {
        child.waitForReadyRead(100);
        told += child.readAllStandardOutput();
    }
    if (child.state() != QProcess::Running && child.exitCode() == noFrozenDiskExit) {
        QSKIP("no mount namespace here");
    }
    QVERIFY2(told.contains("ready\n"), told.constData());

    // Held open, the folder keeps the child's mount for this test after the child is gone.
    const QByteArray inChild = QFile::encodeName(
        QStringLiteral("/proc/%1/root%2").arg(child.processId()).arg(mountPoint));
    const int disk = ::open(inChild.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(disk >= 0);
    const auto closeDisk = qScopeGuard([disk] { ::close(disk); });
    QCOMPARE(::ioctl(disk, FIFREEZE, 0), 0);
    bool thawed = false;
    const auto thaw = qScopeGuard([disk, &thawed] {
        if (!thawed) {
            ::ioctl(disk, FITHAW, 0);
        }
    });
    child.write("frozen\n");

    // The lines come within the bound, and the program's own threads are done: only the one
    // the kernel holds in write() is left.
    QByteArray errors;
    for (const QDeadlineTimer deadline(6 * Recorder::FinishTimeoutMs);
         errors.count("recording incomplete") < 2 && !deadline.hasExpired();) {
        child.waitForReadyRead(100);
        errors += child.readAllStandardError();
    }
    QVERIFY2(errors.count("recording incomplete") == 2, errors.constData());
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(child.processId()), 'Z', 10000);

    QCOMPARE(::ioctl(disk, FITHAW, 0), 0);
    thawed = true;
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const int records = ::openat(disk, "records", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(records >= 0);
    const auto closeRecords = qScopeGuard([records] { ::close(records); });
    const QStringList lines = QString::fromLocal8Bit(errors)
                                  .split(u'\n', Qt::SkipEmptyParts)
                                  .filter(QStringLiteral("recording incomplete"));
    const QRegularExpression named(
        QStringLiteral("/records/(net-[0-9-]+\\.rx) holds (\\d+) bytes"));
    QRegularExpressionMatch match;
    for (const QString &line : lines) {
        if (const auto found = named.match(line); found.hasMatch()) {
            match = found;
        }
    }
    QVERIFY2(match.hasMatch(), errors.constData());
    const QByteArray rx = readAt(records, match.captured(1).toLocal8Bit());
    const QByteArray flood
        = QByteArray(sentBeforeTheStall, 'a') + QByteArray(4 * sentBeforeTheStall, 'b');
    QVERIFY(rx.size() >= match.captured(2).toLongLong());
    QVERIFY(rx.size() >= sentBeforeTheStall);
    QVERIFY(flood.startsWith(rx));
}

int main(int argc, char **argv)
{
    if (argc > 4 && qstrcmp(argv[1], "child") == 0 && qstrcmp(argv[2], "frozen") == 0) {
        return frozenChildMain(argc, argv);
    }
    if (argc > 2 && qstrcmp(argv[1], "child") == 0 && qstrcmp(argv[2], "stalled") == 0) {
        return stalledChildMain(argc, argv);
    }
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    tst_TerminationSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminationsignals.moc"
