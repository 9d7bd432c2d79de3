/*
 * Drives MSComm against a pseudo terminal: the test holds the master side as if it were the
 * device, and the port opens the slave side. The port finds its device through a table file in a
 * temporary folder, so each test writes the table first, then opens by number. EventLog records
 * what OnComm delivers, and helper programs and a second user stand in the way of an open where a
 * test needs that. Arrivals and events come through the event loop, which is why many tests wait
 * for a byte count before reading and wait a little longer to see that nothing extra follows.
 */
#include "components/MSComm.h"
#include "payload/NarrowCodec.h"
#include "tests/support/PortHolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/UnprivilegedUser.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// The port table in a temporary folder, as the data folder would hold it.
class TableDir
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString tablePath() const { return m_dir.filePath(QStringLiteral("MSCOMM32.OCX")); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    bool write(const QString &text) const
    {
        QFile file(tablePath());
        // Replaces the whole table and compares bytes, not characters, as UTF-8 may need more
        // bytes than the text has characters.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(text.toUtf8()) == text.toUtf8().size();
    }

private:
    QTemporaryDir m_dir;
};

// Every OnComm with the CommEvent it carried, and what the receive events handed over.
class EventLog
{
public:
    explicit EventLog(MSComm &comm)
        : m_spy(&comm, &MSComm::OnComm)
    {
        QObject::connect(
            &comm, &MSComm::OnComm, &comm, [this, &comm](int event, const QByteArray &input) {
                // Checked while the signal is being delivered: the member must already show the
                // number the signal carries. A failed check marks the test as failed but leaves
                // only this function, so the event is then not logged.
                QCOMPARE(event, comm.CommEvent());
                events.append(event);
                if (event == SerialPortComponent::CommEventReceive) {
                    inputs.append(input);
                    received += input;
                } else {
                    // Only a receive event hands over data.
                    QVERIFY(input.isEmpty());
                }
            });
    }
    bool isValid() const { return m_spy.isValid(); }
    int count() const { return int(m_spy.count()); }
    qsizetype countOf(int event) const { return events.count(event); }

    QList<int> events;
    // One entry for each receive event, which shows how the input was cut up; received holds the
    // same bytes joined.
    QList<QByteArray> inputs;
    QByteArray received;

private:
    // Counts on its own, so count() still includes an event that failed a check above and was not
    // logged.
    QSignalSpy m_spy;
};

// What cfgetospeed reports for a rate set through termios2 (the kernel's BOTHER).
constexpr uint customSpeed = 0010000;

// Picks the overload by the stored type and not by content, so empty text and empty bytes each go
// through their own Output.
bool output(MSComm &comm, const QVariant &payload)
{
    if (payload.typeId() == QMetaType::QString) {
        return comm.Output(payload.toString());
    }
    return comm.Output(payload.toByteArray());
}

termios slaveTermios(const PtyPair &pty)
{
    // Zeroed, so a failed read gives settings that match no rate or data bits expected here.
    termios tio = {};
    if (!pty.slaveTermios(&tio)) {
        qWarning("cannot read the pty's termios");
    }
    return tio;
}

// Opens COM3 of a fresh table that points it at device.
bool openOn(MSComm &comm, const TableDir &table, const QString &device)
{
    // The order matters: the table is read when the port opens, and the number cannot be changed
    // to another one once it is open. The chain stops at the first step that fails.
    return table.write(QStringLiteral("COM3 %1\n").arg(device)) && comm.setCommPort(3)
        && comm.setPortOpen(true) && comm.PortOpen();
}

// A pty, a fresh table and a port that logs its OnComm events; open() opens COM3 on the pty.
struct OpenPort
{
    OpenPort() = default;
    // The log's handler keeps a pointer to the log and the log watches this comm, so a copy would
    // be tied to the first object.
    OpenPort(const OpenPort &) = delete;
    OpenPort &operator=(const OpenPort &) = delete;

    bool isValid() const { return pty.isValid() && log.isValid(); }
    bool open() { return openOn(comm, table, pty.slavePath()); }

    PtyPair pty;
    TableDir table;
    // Built after table, whose path it needs, and before log, which connects to it. The order of
    // these members is therefore fixed.
    MSComm comm { table.tablePath() };
    EventLog log { comm };
};

// What stands at the port's place in the table when the open is refused.
enum class Device {
    Missing,
    File,
    Directory,
    Null,
    Relative,
    Held,
    HeldAskedByLink,
    HeldByLinkAskedByPath,
    HeldByProgram,
    AsciiLocked,
    AsciiLockedByBaseName,
    BinaryLocked,
    Flocked,
    Denied,
    RootOnly,
};

// How the other program holds the device, for the kinds of refusal that have one.
std::optional<PortHolder::Way> holdingWay(Device kind)
{
    switch (kind) {
    case Device::HeldByProgram:
        return PortHolder::Way::QtPort;
    case Device::AsciiLocked:
        return PortHolder::Way::AsciiLock;
    case Device::AsciiLockedByBaseName:
        return PortHolder::Way::AsciiLockByBaseName;
    case Device::BinaryLocked:
        return PortHolder::Way::BinaryLock;
    case Device::Flocked:
        return PortHolder::Way::Flock;
    // No other program takes part in these kinds, so the caller starts none.
    default:
        return std::nullopt;
    }
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // No path, no file and an unreadable file all give empty content, so a lock file that has been
    // removed compares as different from its old content.
    return !path.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(PortHolder::Way)

class TestMSComm : public QObject
{
    Q_OBJECT

public:
    // The numeric members with a range.
    enum Member {
        CommPort,
        InBufferSize,
        OutBufferSize,
        InputMode,
        InputLen,
        RThreshold,
        SThreshold,
        InBufferCount,
        OutBufferCount,
    };
    // Registered so that the rows can take the members' names for their titles.
    Q_ENUM(Member)

private Q_SLOTS:
    void membersRefuseValuesOutOfRange_data();
    void membersRefuseValuesOutOfRange();
    void refusedWhenClosed();

    void opensThroughPortTable_data();
    void opensThroughPortTable();
    void readsTableAtEveryOpen();
    void openFails_data();
    void openFails();
    void staleLockFileIsRemoved_data();
    void staleLockFileIsRemoved();
    void openPortKeepsOtherFlocksOut();
    void portOpenElsewhereOpensAndSaysWho();

    void settingsRules_data();
    void settingsRules();
    void settingsOnPty_data();
    void settingsOnPty();
    void settingsKeptAcrossCloseAndOpen();
    void openShowsSettingsInForce();

    void outputReachesDevice_data();
    void outputReachesDevice();
    void outputRefusedWhileQueueFull();
    void sendEventAfterDrain_data();
    void sendEventAfterDrain();

    void inputTakesAllThatWaits_data();
    void inputTakesAllThatWaits();
    void splitCharacterComesOutWhole_data();
    void splitCharacterComesOutWhole();
    void heldBackBytesComeFirstInBinary();
    void discardWaitingInput();
    void receiveEventThreshold_data();
    void receiveEventThreshold();
    void receiveEventsComeFromEventLoop();

    void lostDeviceClosesPortOnce_data();
    void lostDeviceClosesPortOnce();
    void tellsWhatWentOutAndWhatBecameOfTheLink();
};

void TestMSComm::membersRefuseValuesOutOfRange_data()
{
    QTest::addColumn<Member>("member");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accepted");

    // Adds four rows for a member: both ends of its range, which are accepted, and the values one
    // step outside. For CommPort these are 1, 16, 0 and 17.
    const auto ranged = [](Member member, int low, int high) {
        const char *name = QMetaEnum::fromType<Member>().valueToKey(member);
        QTest::addRow("%s lowest", name) << member << low << true;
        QTest::addRow("%s highest", name) << member << high << true;
        QTest::addRow("%s below", name) << member << low - 1 << false;
        QTest::addRow("%s above", name) << member << high + 1 << false;
    };
    ranged(CommPort, 1, 16);
    ranged(InBufferSize, 1, 32767);
    ranged(OutBufferSize, 1, 32767);
    ranged(InputMode, 0, 1);
    ranged(InputLen, 0, 32767);
    ranged(RThreshold, 0, 32767);
    ranged(SThreshold, 0, 32767);
    // The two counts are not set in the usual sense: 0 empties the queue and other values are
    // refused.
    QTest::newRow("InBufferCount 0 discards") << InBufferCount << 0 << true;
    QTest::newRow("InBufferCount 1") << InBufferCount << 1 << false;
    QTest::newRow("OutBufferCount 0 discards") << OutBufferCount << 0 << true;
    QTest::newRow("OutBufferCount 1") << OutBufferCount << 1 << false;
}

void TestMSComm::membersRefuseValuesOutOfRange()
{
    QFETCH(Member, member);
    QFETCH(int, value);
    QFETCH(bool, accepted);

    TableDir table;
    MSComm comm(table.tablePath());
    // Pairs each member with its getter and setter so that one test body serves all rows. The
    // functions refer to comm, which stays closed here.
    const QHash<Member, std::pair<std::function<int()>, std::function<bool(int)>>> members = {
        { CommPort,
            { [&] { return comm.CommPort(); }, [&](int v) { return comm.setCommPort(v); } } },
        { InBufferSize,
            { [&] { return comm.InBufferSize(); },
                [&](int v) { return comm.setInBufferSize(v); } } },
        { OutBufferSize,
            { [&] { return comm.OutBufferSize(); },
                [&](int v) { return comm.setOutBufferSize(v); } } },
        { InputMode,
            { [&] { return comm.InputMode(); }, [&](int v) { return comm.setInputMode(v); } } },
        { InputLen,
            { [&] { return comm.InputLen(); }, [&](int v) { return comm.setInputLen(v); } } },
        { RThreshold,
            { [&] { return comm.RThreshold(); }, [&](int v) { return comm.setRThreshold(v); } } },
        { SThreshold,
            { [&] { return comm.SThreshold(); }, [&](int v) { return comm.setSThreshold(v); } } },
        { InBufferCount,
            { [&] { return comm.InBufferCount(); },
                [&](int v) { return comm.setInBufferCount(v); } } },
        { OutBufferCount,
            { [&] { return comm.OutBufferCount(); },
                [&](int v) { return comm.setOutBufferCount(v); } } },
    };
    QVERIFY(members.contains(member));
    // value() returns a copy; the reference keeps that copy alive until the function ends.
    const auto &[get, set] = members.value(member);
    const int before = get();
    QCOMPARE(set(value), accepted);
    // A refused value must leave the member exactly as it was, not move it to the nearest allowed
    // one.
    QCOMPARE(get(), accepted ? value : before);
}

void TestMSComm::refusedWhenClosed()
{
    TableDir table;
    MSComm comm(table.tablePath());
    QVERIFY(!comm.PortOpen());
    // An invalid QVariant means that the port is closed. An open port with nothing waiting gives
    // an empty value of the right type instead.
    QVERIFY(!comm.Input().isValid());
    QVERIFY(!comm.Output(QStringLiteral("abc")));
    QVERIFY(!comm.Output(QByteArray("abc")));
    QCOMPARE(comm.InBufferCount(), 0);
    QCOMPARE(comm.OutBufferCount(), 0);
    // Emptying queues that do not exist and closing a closed port both count as done.
    QVERIFY(comm.setInBufferCount(0));
    QVERIFY(comm.setOutBufferCount(0));
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.PortOpen());
}

void TestMSComm::opensThroughPortTable_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("device path") << false;
    QTest::newRow("symbolic link to the device") << true;
}

void TestMSComm::opensThroughPortTable()
{
    QFETCH(bool, throughLink);
    PtyPair pty;
    QVERIFY(pty.isValid());
    QVERIFY(!pty.linkPath().isEmpty());
    TableDir table;
    const QString device = throughLink ? pty.linkPath() : pty.slavePath();
    // The remark line and the entry for another port check that the right line is picked by
    // number.
    QVERIFY(table.write(QStringLiteral("# test table\nCOM1 /dev/null\nCOM3 %1\n").arg(device)));

    MSComm comm(table.tablePath());
    QVERIFY(comm.setCommPort(3));
    QVERIFY(comm.setPortOpen(true));
    QVERIFY(comm.PortOpen());

    // The port number is fixed while open; asking for the same one is fine.
    QVERIFY(!comm.setCommPort(4));
    QCOMPARE(comm.CommPort(), 3);
    QVERIFY(comm.setCommPort(3));
    // Opening a port that is already open is refused, but it must not disturb the open one.
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(comm.PortOpen());

    QVERIFY(comm.Output(QByteArray("ping")));
    QCOMPARE(pty.read(4), QByteArray("ping"));
    QVERIFY(pty.write("pong"));
    QVERIFY(comm.setInputMode(SerialPortComponent::InputModeBinary));
    // Bytes reach the port through the event loop; reading at once could give only part of them.
    QTRY_COMPARE(comm.InBufferCount(), 4);
    QCOMPARE(comm.Input(), QVariant(QByteArray("pong")));

    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.PortOpen());
    QVERIFY(comm.setPortOpen(false));
    // Closing sets the port number free again.
    QVERIFY(comm.setCommPort(4));
}

// The same object opens twice under the same number while the table is rewritten in between. The
// byte "2" has to arrive at the second pty, so nothing from the first reading may be kept.
void TestMSComm::readsTableAtEveryOpen()
{
    PtyPair first;
    PtyPair second;
    QVERIFY(first.isValid() && second.isValid());
    TableDir table;
    MSComm comm(table.tablePath());

    QVERIFY(openOn(comm, table, first.slavePath()));
    QVERIFY(comm.Output(QByteArray("1")));
    QCOMPARE(first.read(1), QByteArray("1"));
    QVERIFY(comm.setPortOpen(false));

    QVERIFY(openOn(comm, table, second.slavePath()));
    QVERIFY(comm.Output(QByteArray("2")));
    QCOMPARE(second.read(1), QByteArray("2"));
}

void TestMSComm::openFails_data()
{
    using Reason = OpenFailure::Reason;
    QTest::addColumn<Device>("kind");
    QTest::addColumn<Reason>("reason");
    QTest::newRow("missing device") << Device::Missing << Reason::Missing;
    QTest::newRow("regular file") << Device::File << Reason::NotSerial;
    QTest::newRow("directory") << Device::Directory << Reason::NotSerial;
    // /dev/null is a character device, so it gets past the check that stops files and folders; it
    // fails only when it is asked for terminal settings.
    QTest::newRow("not a terminal (/dev/null)") << Device::Null << Reason::Other;
    // An entry that is not an absolute path is passed over and the number's own device is used,
    // which does not exist here.
    QTest::newRow("relative path falls back to missing built-in")
        << Device::Relative << Reason::Missing;
    QTest::newRow("held by another instance") << Device::Held << Reason::Held;
    QTest::newRow("held, asked through a link") << Device::HeldAskedByLink << Reason::Held;
    QTest::newRow("held through a link, asked by path")
        << Device::HeldByLinkAskedByPath << Reason::Held;
    QTest::newRow("held by another program") << Device::HeldByProgram << Reason::Held;
    QTest::newRow("ASCII lock file of a live program") << Device::AsciiLocked << Reason::Held;
    QTest::newRow("ASCII lock file under the base name")
        << Device::AsciiLockedByBaseName << Reason::Held;
    QTest::newRow("binary lock file of a live program") << Device::BinaryLocked << Reason::Held;
    QTest::newRow("flock of another program") << Device::Flocked << Reason::Held;
    QTest::newRow("not permitted") << Device::Denied << Reason::NotPermitted;
    QTest::newRow("root's alone") << Device::RootOnly << Reason::NotPermitted;
}

// Sets up one obstacle, checks that the open is refused with the right explanation, then removes
// the obstacle where that is possible and checks that the same object opens. The table is written
// before anything opens, and the obstacle must be in place before comm tries.
void TestMSComm::openFails()
{
    QFETCH(Device, kind);
    QFETCH(OpenFailure::Reason, reason);
    PtyPair pty;
    QVERIFY(pty.isValid());
    TableDir table;
    QVERIFY(table.isValid());

    QString device;
    // Stays empty unless a second MSComm is to hold the device; later steps test for that.
    QString holderDevice;
    switch (kind) {
    case Device::Missing:
        device = table.filePath(QStringLiteral("no-such-device"));
        break;
    case Device::File: {
        device = table.filePath(QStringLiteral("plain"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        break;
    }
    case Device::Directory:
        device = table.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkdir(device));
        break;
    case Device::Null:
        device = QStringLiteral("/dev/null");
        break;
    case Device::Relative:
        // COM16's built-in device, an ACM modem, is not there in the test machine.
        if (QFile::exists(QStringLiteral("/dev/ttyACM5"))) {
            QSKIP("this machine has COM16's built-in device");
        }
        device = QStringLiteral("ttyACM5");
        break;
    case Device::Held:
        device = pty.slavePath();
        holderDevice = pty.slavePath();
        break;
    case Device::HeldAskedByLink:
        device = pty.linkPath();
        holderDevice = pty.slavePath();
        break;
    case Device::HeldByLinkAskedByPath:
        device = pty.slavePath();
        holderDevice = pty.linkPath();
        break;
    case Device::HeldByProgram:
    case Device::AsciiLocked:
    case Device::AsciiLockedByBaseName:
    case Device::BinaryLocked:
    case Device::Flocked:
    case Device::Denied:
    case Device::RootOnly:
        device = pty.slavePath();
        break;
    }
    const int port = kind == Device::Relative ? 16 : 3;
    // The first two arg() calls fill in the holder's device and the port number; the device itself
    // is filled in on the next line. With no holder, COM1 has no device behind it.
    const QString lines = QStringLiteral("COM1 %1\nCOM%2 %3\n").arg(holderDevice).arg(port);
    QVERIFY(table.write(lines.arg(device)));

    MSComm holder(table.tablePath());
    if (!holderDevice.isEmpty()) {
        // No number is set, so the holder opens its default port, the COM1 line of the table.
        QVERIFY(holder.setPortOpen(true));
    }

    std::unique_ptr<PortHolder> otherProgram;
    QByteArray lockContent;
    if (const std::optional<PortHolder::Way> way = holdingWay(kind)) {
        otherProgram = std::make_unique<PortHolder>(pty.slavePath(), *way);
        QVERIFY(otherProgram->isValid());
        // Read before the refused open, so that any change comm makes to the lock file can be
        // seen.
        lockContent = contentOf(otherProgram->lockFile());
    }
    std::unique_ptr<UnprivilegedUser> user;
    if (kind == Device::Denied || kind == Device::RootOnly) {
        // Changing the device's owner and acting as another user takes root's rights.
        if (::geteuid() != 0) {
            QSKIP("only root can try a device as another user");
        }
        QVERIFY(kind == Device::RootOnly
                ? UnprivilegedUser::restrictToRoot(pty.slavePath())
                : UnprivilegedUser::restrictToGroup(pty.slavePath(), QStringLiteral("dialout")));
        // Both the folder and the table must be readable for the other user. Otherwise the open
        // would fail on the table and not on the device.
        QVERIFY(UnprivilegedUser::openToReading(QFileInfo(table.tablePath()).path()));
        QVERIFY(UnprivilegedUser::openToReading(table.tablePath()));
        // From here until the object is reset the test acts as that user.
        user = std::make_unique<UnprivilegedUser>();
        QVERIFY(user->isValid());
    }

    MSComm comm(table.tablePath());
    QVERIFY(comm.setCommPort(port));
    // Settings that differ from the default show that a refused open changes neither them nor the
    // port number.
    QVERIFY(comm.setSettings(QStringLiteral("1200,n,8,1")));
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.PortOpen());
    QCOMPARE(comm.CommPort(), port);
    QCOMPARE(comm.Settings(), QStringLiteral("1200,n,8,1"));

    // Why, as the system tells it.
    const OpenFailure failure = comm.lastOpenFailure();
    QCOMPARE(failure.reason, reason);
    // The device is reported as the port knows it, which may be a link; resolved below names the
    // real one.
    QCOMPARE(failure.device, comm.DevicePath(port));
    QVERIFY(!failure.systemText.isEmpty());
    if (reason == OpenFailure::Reason::Held) {
        QCOMPARE(failure.resolved, pty.slavePath());
        // A second MSComm lives in this process, so the holder's id is then the test's own.
        QCOMPARE(failure.holderPid, otherProgram ? otherProgram->pid() : qint64(::getpid()));
        // The kernel keeps only 15 characters of a process name, so the test's own file name is
        // cut to that length.
        QCOMPARE(failure.holderName,
            otherProgram ? PortHolder::programName()
                         : QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15));
    }
    if (otherProgram && !otherProgram->lockFile().isEmpty()) {
        // Another program's lock is never overwritten.
        QCOMPARE(contentOf(otherProgram->lockFile()), lockContent);
    }
    if (reason == OpenFailure::Reason::NotPermitted) {
        QCOMPARE(failure.user, user->name());
        QCOMPARE(failure.owner, QStringLiteral("root"));
        QCOMPARE(failure.group,
            kind == Device::RootOnly ? QStringLiteral("root") : QStringLiteral("dialout"));
        // 0600 lets only the owner in, 0660 the group dialout as well. The unprivileged user is
        // refused in both cases.
        QCOMPARE(failure.permissions, kind == Device::RootOnly ? 0600u : 0660u);
        // Gives the test root's rights back, so that the device itself has not changed but the one
        // who asks has.
        user.reset();
        // The same device opens for a user who may, and an open tells no failure.
        QVERIFY(comm.setPortOpen(true));
        QCOMPARE(comm.lastOpenFailure().reason, OpenFailure::Reason::None);
    }
    if (otherProgram) {
        otherProgram.reset();
        // With the other program gone, the same object opens the device without being told
        // anything new.
        QVERIFY(comm.setPortOpen(true));
    }

    if (!holderDevice.isEmpty()) {
        // The instance that holds the device keeps it, undisturbed.
        QVERIFY(holder.PortOpen());
        // The refused attempt must not have changed or closed the line for the one who has it.
        QVERIFY(holder.Output(QByteArray("still")));
        QCOMPARE(pty.read(5), QByteArray("still"));
        // Once released, the device opens.
        QVERIFY(holder.setPortOpen(false));
        QVERIFY(comm.setPortOpen(true));
    }
}

void TestMSComm::staleLockFileIsRemoved_data()
{
    QTest::addColumn<PortHolder::Way>("way");
    QTest::newRow("ASCII") << PortHolder::Way::AsciiLock;
    QTest::newRow("ASCII under the base name") << PortHolder::Way::AsciiLockByBaseName;
    QTest::newRow("binary") << PortHolder::Way::BinaryLock;
}

// A program that died holding the device left its lock file behind, naming a process that is
// gone: the device opens, and the dead lock does not stay.
void TestMSComm::staleLockFileIsRemoved()
{
    QFETCH(PortHolder::Way, way);
    OpenPort port;
    QVERIFY(port.isValid());
    PortHolder crashed(port.pty.slavePath(), way);
    QVERIFY(crashed.isValid());
    const QString lock = crashed.lockFile();
    const QByteArray stale = contentOf(lock);
    crashed.kill();
    // Being killed must leave the file as it was; if the file went with the program, the test
    // below would prove nothing.
    QCOMPARE(contentOf(lock), stale);

    QVERIFY(port.open());
    QCOMPARE(port.comm.lastOpenFailure().reason, OpenFailure::Reason::None);
    // The file may be gone or may now hold the port's own lock. Both count, as long as the dead
    // program's entry is no longer there.
    QVERIFY(contentOf(lock) != stale);
    QVERIFY(port.comm.setPortOpen(false));
}

void TestMSComm::openPortKeepsOtherFlocksOut()
{
    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.open());
    {
        PortHolder other(port.pty.slavePath(), PortHolder::Way::Flock);
        QVERIFY(!other.isValid());
        // refused() tells a lock that was turned down from a helper that could not start for some
        // other reason.
        QVERIFY(other.refused());
    }
    // Reached through a link, the device is the same one.
    {
        PortHolder other(port.pty.linkPath(), PortHolder::Way::Flock);
        QVERIFY(other.refused());
    }
    QVERIFY(port.comm.setPortOpen(false));
    PortHolder other(port.pty.slavePath(), PortHolder::Way::Flock);
    // Closing the port must give the lock back, so a later program gets it.
    QVERIFY(other.isValid());
}

// A program that has the device open without any lock does not keep it, but the port says who
// shares the line.
void TestMSComm::portOpenElsewhereOpensAndSaysWho()
{
    OpenPort port;
    QVERIFY(port.isValid());
    {
        PortHolder other(port.pty.slavePath(), PortHolder::Way::OpenOnly);
        QVERIFY(other.isValid());
        QVERIFY(port.open());
        const QList<PortUsers::Process> sharing = port.comm.sharedWith();
        QCOMPARE(sharing.size(), 1);
        QCOMPARE(sharing.first().pid, other.pid());
        QCOMPARE(sharing.first().name, PortHolder::programName());
        QVERIFY(port.comm.Output(QByteArray("shared")));
        QCOMPARE(port.pty.read(6), QByteArray("shared"));
        // Closed before the block ends, so the next open takes place when the other program is
        // gone.
        QVERIFY(port.comm.setPortOpen(false));
    }
    QVERIFY(port.open());
    // The list belongs to the latest open and does not keep the program seen the time before.
    QVERIFY(port.comm.sharedWith().isEmpty());
}

void TestMSComm::settingsRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack"); // empty: refused

    const auto accepted = [](const char *name, const char *text, const char *readBack) {
        QTest::newRow(name) << QString::fromLatin1(text) << QString::fromLatin1(readBack);
    };
    // Leaves readBack empty, which is the sign for a refused text; the accepted rows all read back
    // as something.
    const auto refused = [](const char *name, const char *text) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString();
    };
    // The rules of the text have their own table; here only how the closed port takes them.
    accepted("upper-case parity", "9600,E,7,1", "9600,e,7,1");
    accepted("1.5 stop bits with 5 data bits", "300,o,5,1.5", "300,o,5,1.5");
    accepted("custom rate", "250000,n,8,1", "250000,n,8,1");
    // The text is not kept as typed but written anew from its values, so the zeros are gone and
    // "E" above becomes "e".
    accepted("leading zeros", "0009600,n,8,1", "9600,n,8,1");

    refused("empty", "");
    refused("three fields", "9600,n,8");
    refused("zero rate", "0,n,8,1");
    refused("unknown parity", "9600,x,8,1");
    refused("1.5 stop bits with 8 data bits", "9600,n,8,1.5");
    refused("2 stop bits with 5 data bits", "57600,o,5,2");
}

void TestMSComm::settingsRules()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);

    TableDir table;
    MSComm comm(table.tablePath());
    // Differs from the rows' texts in rate or another field, so a refused text that took hold even
    // in part would show.
    const QString before = QStringLiteral("1200,o,7,2");
    QVERIFY(comm.setSettings(before));
    QCOMPARE(comm.setSettings(text), !readBack.isEmpty());
    QCOMPARE(comm.Settings(), readBack.isEmpty() ? before : readBack);
}

void TestMSComm::settingsOnPty_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack"); // empty: refused, "9600,n,8,1" stays
    QTest::addColumn<uint>("speed");
    QTest::addColumn<bool>("twoStopBits");

    const auto carried = [](const char *name, const char *text, const char *shown, speed_t speed,
                             bool twoStopBits) {
        // The speed is the terminal constant, such as B115200, and not the number of bits per
        // second, because that is what cfgetospeed returns.
        QTest::newRow(name) << QString::fromLatin1(text) << QString::fromLatin1(shown)
                            << uint(speed) << twoStopBits;
    };
    carried("faster rate", "115200,n,8,1", "115200,n,8,1", B115200, false);
    carried("slower rate", "300,n,8,1", "300,n,8,1", B300, false);
    carried("two stop bits", "38400,N,8,2", "38400,n,8,2", B38400, true);
    carried("same as now", "9600,n,8,1", "9600,n,8,1", B9600, false);
    // There is no constant for 250000, so the system reports the custom marker; the exact rate is
    // checked only in the text.
    carried("custom rate", "250000,n,8,1", "250000,n,8,1", customSpeed, false);

    // A pty keeps CS8 and no parity whatever is asked; those texts must be refused.
    const auto refused = [](const char *name, const char *text) {
        // The expected rate is still 9600. "115200,e,8,1" asks for a rate that the pty would
        // carry, but a refused text must not leave half of itself behind.
        QTest::newRow(name) << QString::fromLatin1(text) << QString() << uint(B9600) << false;
    };
    refused("even parity", "115200,e,8,1");
    refused("odd parity", "115200,o,8,2");
    refused("mark parity", "115200,1,8,1");
    refused("space parity", "115200,s,8,1");
    refused("7 data bits", "115200,n,7,1");
    refused("6 data bits", "115200,n,6,2");
    refused("5 data bits and 1.5 stop bits", "115200,n,5,1.5");
    refused("malformed", "115200,n,8");
}

void TestMSComm::settingsOnPty()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    QFETCH(uint, speed);
    QFETCH(bool, twoStopBits);

    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.comm.setSettings(QStringLiteral("9600,n,8,1")));
    QVERIFY(port.open());
    // Shows that the device really starts at 9600, so a later change or its absence means
    // something.
    termios tio = slaveTermios(port.pty);
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B9600));

    QCOMPARE(port.comm.setSettings(text), !readBack.isEmpty());
    // The member and the device are checked apart: Settings() here, the terminal's own state
    // below.
    QCOMPARE(port.comm.Settings(), readBack.isEmpty() ? QStringLiteral("9600,n,8,1") : readBack);

    tio = slaveTermios(port.pty);
    QCOMPARE(uint(cfgetospeed(&tio)), speed);
    QCOMPARE((tio.c_cflag & CSTOPB) != 0, twoStopBits);
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & PARENB, tcflag_t(0));
    // Neither hardware nor software flow control may be on. With IXON set, the bytes 11 and 13 in
    // the data would be taken as stop and start signs.
    QCOMPARE(tio.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF), tcflag_t(0));

    // The port still works at whatever is in force.
    QVERIFY(port.comm.Output(QByteArray("ok")));
    QCOMPARE(port.pty.read(2), QByteArray("ok"));
}

void TestMSComm::settingsKeptAcrossCloseAndOpen()
{
    OpenPort port;
    QVERIFY(port.isValid());

    // Set before the first open: the text is kept and reaches the device when the port opens.
    QVERIFY(port.comm.setSettings(QStringLiteral("19200,n,8,2")));
    QVERIFY(port.open());
    termios tio = slaveTermios(port.pty);
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B19200));
    QVERIFY((tio.c_cflag & CSTOPB) != 0);

    QVERIFY(port.comm.setSettings(QStringLiteral("57600,n,8,1")));
    QVERIFY(port.comm.setPortOpen(false));
    // What was set while the port was open outlives the closing.
    QCOMPARE(port.comm.Settings(), QStringLiteral("57600,n,8,1"));

    QVERIFY(port.comm.setPortOpen(true));
    QCOMPARE(port.comm.Settings(), QStringLiteral("57600,n,8,1"));
    tio = slaveTermios(port.pty);
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B57600));
    // The first opening had two stop bits, so a cleared flag shows that the later text was applied
    // anew.
    QVERIFY((tio.c_cflag & CSTOPB) == 0);
}

void TestMSComm::openShowsSettingsInForce()
{
    OpenPort port;
    QVERIFY(port.isValid());

    // Accepted while closed; at open the pty carries only the rate and the stop bits.
    QVERIFY(port.comm.setSettings(QStringLiteral("4800,e,7,2")));
    QVERIFY(port.open());
    // An open with settings that the device cannot carry goes through and shows what is in force.
    // Setting such a text on an open port is refused instead.
    QCOMPARE(port.comm.Settings(), QStringLiteral("4800,n,8,2"));
    const termios tio = slaveTermios(port.pty);
    QCOMPARE(uint(cfgetospeed(&tio)), uint(B4800));
    QVERIFY((tio.c_cflag & CSTOPB) != 0);
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
}

void TestMSComm::outputReachesDevice_data()
{
    QTest::addColumn<QVariant>("payload");
    QTest::addColumn<QByteArray>("wire");

    // Text goes out in GB18030, two bytes for each of these characters.
    QTest::newRow("GB18030 text") << QVariant(QStringLiteral("中文"))
                                  << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("text with CR LF")
        << QVariant(QStringLiteral("tldp.org\r\n")) << QByteArray("tldp.org\r\n");
    // The length is given because the first byte is zero and would end the string at once.
    QTest::newRow("bytes, zero and high ones")
        << QVariant(QByteArray("\x00\x41\xFF\r\n", 5)) << QByteArray("\x00\x41\xFF\r\n", 5);
    QTest::newRow("empty text writes nothing") << QVariant(QString()) << QByteArray();
    QTest::newRow("empty bytes write nothing") << QVariant(QByteArray()) << QByteArray();
}

void TestMSComm::outputReachesDevice()
{
    QFETCH(QVariant, payload);
    QFETCH(QByteArray, wire);

    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.open());

    QVERIFY(output(port.comm, payload));
    // A marker after the payload shows that nothing else went out.
    QVERIFY(port.comm.Output(QByteArray("|")));
    // Reading one byte more than the payload takes in the marker. For the empty rows the marker
    // must be the very first byte.
    QCOMPARE(port.pty.read(wire.size() + 1), wire + "|");
}

void TestMSComm::outputRefusedWhileQueueFull()
{
    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.open());
    // The port looks at what already waits and not at the size of the new data; the count checked
    // below could not pass 1024 otherwise, as each piece is 1024 bytes long.
    QVERIFY(port.comm.setOutBufferSize(1024));

    // The master never reads, so the pty fills up and Qt's queue grows.
    const QByteArray chunk(1024, 'x');
    // Two limits end the loop, the time and the number of pieces, so a port that never refuses
    // fails the test and does not hang it.
    const QDeadlineTimer deadline(20000);
    bool refused = false;
    for (int i = 0; i < 10000 && !deadline.hasExpired(); ++i) {
        if (!port.comm.Output(chunk)) {
            refused = true;
            break;
        }
        // Lets Qt pass queued bytes on to the pty. The queue starts to grow only when the pty
        // takes no more.
        QCoreApplication::processEvents();
    }
    QVERIFY(refused);
    QVERIFY(port.comm.OutBufferCount() > 1024);

    QVERIFY(port.comm.setOutBufferCount(0));
    QCOMPARE(port.comm.OutBufferCount(), 0);
    // Discarding the queue makes room at once, although the pty itself is still full.
    QVERIFY(port.comm.Output(chunk));
}

void TestMSComm::sendEventAfterDrain_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("sendEvents");
    QTest::newRow("threshold 0 raises none") << 0 << 0;
    QTest::newRow("threshold 1 raises one when drained") << 1 << 1;
}

void TestMSComm::sendEventAfterDrain()
{
    QFETCH(int, threshold);
    QFETCH(int, sendEvents);

    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.comm.setSThreshold(threshold));
    QVERIFY(port.open());

    QVERIFY(port.comm.Output(QByteArray("abc")));
    // The event must not be raised from inside Output; it comes later through the event loop.
    QCOMPARE(port.log.count(), 0);
    QCOMPARE(port.pty.read(3), QByteArray("abc"));
    if (sendEvents > 0) {
        QTRY_COMPARE(port.log.countOf(SerialPortComponent::CommEventSend), sendEvents);
    }
    // The wait above ends as soon as the expected count is there. This pause gives one event too
    // many the time to show itself.
    QTest::qWait(100);
    QCOMPARE(port.log.countOf(SerialPortComponent::CommEventSend), sendEvents);
    QCOMPARE(port.log.count(), sendEvents);
}

void TestMSComm::inputTakesAllThatWaits_data()
{
    // The mode decides the type of what Input() returns, bytes or text, so the rows compare types
    // as well as contents.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QVariant>("input");

    QTest::newRow("binary") << int(SerialPortComponent::InputModeBinary)
                            << QByteArray("\x00\x41\xFF", 3)
                            << QVariant(QByteArray("\x00\x41\xFF", 3));
    QTest::newRow("text GB18030") << int(SerialPortComponent::InputModeText)
                                  << QByteArray("\xD6\xD0\xCE\xC4")
                                  << QVariant(QStringLiteral("中文"));
    QTest::newRow("text with CR LF") << int(SerialPortComponent::InputModeText)
                                     << QByteArray("ok\r\n") << QVariant(QStringLiteral("ok\r\n"));
}

void TestMSComm::inputTakesAllThatWaits()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, sent);
    QFETCH(QVariant, input);

    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.open());
    QVERIFY(port.comm.setInputMode(mode));

    QVERIFY(port.pty.write(sent));
    // Input() takes only what has arrived, so the whole of the sent data has to be in first.
    QTRY_COMPARE(port.comm.InBufferCount(), sent.size());
    const QVariant got = port.comm.Input();
    QCOMPARE(got.typeId(), input.typeId());
    QCOMPARE(got, input);
    QCOMPARE(port.comm.InBufferCount(), 0);

    // The second reading finds nothing, but the type still follows the mode: an empty text or
    // empty bytes, not an invalid value.
    const QVariant again = port.comm.Input();
    QCOMPARE(again.typeId(), input.typeId());
    QVERIFY(again.toByteArray().isEmpty());
}

void TestMSComm::splitCharacterComesOutWhole_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");

    // The texts are given as UTF-8 and the bytes as GB18030. None of the pieces holds a zero byte,
    // so plain strings will do.
    const auto split = [](const char *name, const char *first, const char *second,
                           const char *firstText, const char *secondText) {
        QTest::newRow(name) << QByteArray(first) << QByteArray(second)
                            << QString::fromUtf8(firstText) << QString::fromUtf8(secondText);
    };
    split("two-byte character, 1 + 1", "A\xD6", "\xD0", "A", "中");
    // The first byte alone makes no character, so the first reading is empty and U+0080 comes
    // whole with the second.
    split("four-byte character, 1 + 3", "\x81", "\x30\x81\x30", "", "\u0080");
    split("four-byte character, 2 + 2", "\x81\x30", "\x81\x30", "", "\u0080");
    split("four-byte character, 3 + 1", "\x81\x30\x81", "\x30", "", "\u0080");
}

void TestMSComm::splitCharacterComesOutWhole()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);

    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.open());
    QVERIFY(port.comm.setInputMode(SerialPortComponent::InputModeText));

    QVERIFY(port.pty.write(first));
    QTRY_COMPARE(port.comm.InBufferCount(), first.size());
    QCOMPARE(port.comm.Input().toString(), firstText);

    QVERIFY(port.pty.write(second));
    // Only the new bytes are counted. Those held back from the first reading have already left the
    // buffer.
    QTRY_COMPARE(port.comm.InBufferCount(), second.size());
    QCOMPARE(port.comm.Input().toString(), secondText);
}

void TestMSComm::heldBackBytesComeFirstInBinary()
{
    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.open());
    QVERIFY(port.comm.setInputMode(SerialPortComponent::InputModeText));

    QVERIFY(port.pty.write("A\xD6"));
    QTRY_COMPARE(port.comm.InBufferCount(), 2);
    // D6 may be the first half of a character, so text mode holds it back.
    QCOMPARE(port.comm.Input(), QVariant(QStringLiteral("A")));

    QVERIFY(port.comm.setInputMode(SerialPortComponent::InputModeBinary));
    QVERIFY(port.pty.write("B"));
    QTRY_COMPARE(port.comm.InBufferCount(), 1);
    // Binary mode brings out the held D6 before the new byte, so nothing is lost or out of order
    // on a change of mode. The literal is split because B would be read as a further digit of
    // \xD6.
    QCOMPARE(port.comm.Input(),
        QVariant(QByteArray("\xD6"
                            "B")));
}

void TestMSComm::discardWaitingInput()
{
    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.open());
    QVERIFY(port.comm.setInputMode(SerialPortComponent::InputModeText));

    QVERIFY(port.pty.write("A\xD6"));
    QTRY_COMPARE(port.comm.InBufferCount(), 2);
    // Leaves D6 held back, so that there is something to discard besides the two bytes written
    // next.
    QCOMPARE(port.comm.Input(), QVariant(QStringLiteral("A")));
    QVERIFY(port.pty.write("BC"));
    QTRY_COMPARE(port.comm.InBufferCount(), 2);

    // Discards the waiting bytes and the held-back half character alike.
    QVERIFY(port.comm.setInBufferCount(0));
    QCOMPARE(port.comm.InBufferCount(), 0);
    QVERIFY(port.comm.setInputMode(SerialPortComponent::InputModeBinary));
    QVERIFY(port.pty.write("D"));
    QTRY_COMPARE(port.comm.InBufferCount(), 1);
    // "D" alone shows that both were discarded; a forgotten D6 would stand in front of it, as
    // binary mode gives held bytes first.
    QCOMPARE(port.comm.Input(), QVariant(QByteArray("D")));
}

void TestMSComm::receiveEventThreshold_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("events");
    QTest::newRow("threshold 0 raises none") << 0 << 0;
    // Three bytes are written in each row, so a threshold of 4 is not reached and the bytes stay
    // in the buffer.
    QTest::newRow("fewer bytes than the threshold") << 4 << 0;
    QTest::newRow("threshold reached") << 3 << 1;
    QTest::newRow("threshold 1, one arrival, one event") << 1 << 1;
}

void TestMSComm::receiveEventThreshold()
{
    QFETCH(int, threshold);
    QFETCH(int, events);

    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.comm.setRThreshold(threshold));
    QVERIFY(port.open());

    QVERIFY(port.pty.write("abc"));
    // An event takes what waits with it.
    QTRY_COMPARE(port.comm.InBufferCount() + port.log.received.size(), 3);
    QTest::qWait(100);
    QCOMPARE(port.log.count(), events);
    QCOMPARE(port.log.countOf(SerialPortComponent::CommEventReceive), events);
    QCOMPARE(port.log.received, QByteArray(events > 0 ? "abc" : ""));
}

void TestMSComm::receiveEventsComeFromEventLoop()
{
    OpenPort port;
    QVERIFY(port.isValid());
    QVERIFY(port.open());
    // One byte for each event, so three waiting bytes have to give three events.
    QVERIFY(port.comm.setInputLen(1));

    QVERIFY(port.pty.write("xyz"));
    QTRY_COMPARE(port.comm.InBufferCount(), 3);
    // No receive threshold has been set yet, so bytes may wait without an event.
    QCOMPARE(port.log.count(), 0);

    // Data already waits: the event still comes from the loop, not from inside the setter.
    QVERIFY(port.comm.setRThreshold(1));
    QCOMPARE(port.log.count(), 0);
    QTRY_COMPARE(port.log.count(), 1);
    QCOMPARE(port.comm.CommEvent(), int(SerialPortComponent::CommEventReceive));
    QCOMPARE(port.log.inputs, QList<QByteArray> { "x" });

    // InputLen at a time: what an event leaves behind raises the next one, again from the loop.
    QTRY_COMPARE(port.log.count(), 3);
    // Each event carries the oldest byte, so the order in which they came in is kept.
    QCOMPARE(port.log.inputs, (QList<QByteArray> { "x", "y", "z" }));
    QTest::qWait(100);
    QCOMPARE(port.log.count(), 3);
    QCOMPARE(port.comm.InBufferCount(), 0);
}

void TestMSComm::lostDeviceClosesPortOnce_data()
{
    QTest::addColumn<QByteArray>("waiting");
    QTest::newRow("idle port") << QByteArray();
    QTest::newRow("bytes still waiting") << QByteArray("xyz");
}

void TestMSComm::lostDeviceClosesPortOnce()
{
    QFETCH(QByteArray, waiting);

    OpenPort port;
    QVERIFY(port.isValid());
    // Keeps send events out of the log, which may hold only receive events and the loss.
    QVERIFY(port.comm.setSThreshold(0));
    QVERIFY(port.open());

    if (!waiting.isEmpty()) {
        // No receive events yet, so the bytes still wait when the line hangs up.
        QVERIFY(port.pty.write(waiting));
        QTRY_COMPARE(port.comm.InBufferCount(), waiting.size());
    }

    // Closing the master is to the slave side what pulling the plug is to a real device.
    port.pty.closeMaster();
    // A member call that meets the dead device fails, but raises nothing from inside itself.
    const QString settings = port.comm.Settings();
    QVERIFY(!port.comm.setSettings(QStringLiteral("115200,n,8,1")));
    QCOMPARE(port.comm.Settings(), settings);
    // With the threshold on, the waiting bytes are due as a receive event, but that too must come
    // from the event loop.
    QVERIFY(port.comm.setRThreshold(1));
    QCOMPARE(port.log.events.size(), 0);

    QTRY_VERIFY(!port.comm.PortOpen());
    QTRY_COMPARE(port.log.countOf(SerialPortComponent::CommEventPortLost), 1);
    // Whatever had arrived before the line was cut is still handed over, and the next check shows
    // that the loss comes after it.
    QCOMPARE(port.log.received, waiting);
    QCOMPARE(port.log.events.last(), int(SerialPortComponent::CommEventPortLost));
    // Leaving out the receive events, the loss is the one event there is.
    QCOMPARE(port.log.events.size() - port.log.countOf(SerialPortComponent::CommEventReceive), 1);

    // Nothing more comes once the port is closed: no second loss, no spinning notifier.
    const qsizetype seen = port.log.events.size();
    QTest::qWait(300);
    QCOMPARE(port.log.events.size(), seen);
    QVERIFY(!port.comm.PortOpen());
    // After the loss the port behaves like one that was closed by hand.
    QVERIFY(!port.comm.Input().isValid());
    QVERIFY(!port.comm.Output(QByteArray("x")));
    QVERIFY(port.comm.setPortOpen(false));
    QVERIFY(!port.comm.setPortOpen(true)); // the pty is gone
}

void TestMSComm::tellsWhatWentOutAndWhatBecameOfTheLink()
{
    OpenPort port;
    QVERIFY(port.isValid());
    QSignalSpy sent(&port.comm, &SerialPortComponent::Sent);
    QSignalSpy events(&port.comm, &SerialPortComponent::LinkEvent);
    QVERIFY(sent.isValid());
    QVERIFY(events.isValid());
    // The messages name the real device, so the expected path is resolved in the same way.
    const QString device = QFileInfo(port.pty.slavePath()).canonicalFilePath();

    // Points COM3 at nothing, which gives the "refused" message first. open() below then rewrites
    // the table with the pty's path.
    QVERIFY(port.table.write(QStringLiteral("COM3 /nonexistent/tty\n")));
    QVERIFY(port.comm.setCommPort(3));
    QVERIFY(!port.comm.setPortOpen(true) || !port.comm.PortOpen());
    QVERIFY(port.open());
    QVERIFY(port.comm.Output(QByteArray("one")));
    QVERIFY(port.comm.Output(QStringLiteral("二")));
    // Empty output is accepted but nothing is written, so it adds no Sent signal: two are expected
    // after three calls.
    QVERIFY(port.comm.Output(QByteArray()));
    // A write is told once the system has taken it.
    QTRY_COMPARE(sent.size(), 2);
    QVERIFY(port.comm.setSettings(QStringLiteral("19200,n,8,2")));
    // A refused text, the second closing and the output after it leave no message; the list below
    // has none for them.
    QVERIFY(!port.comm.setSettings(QStringLiteral("19200,n,8")));
    QVERIFY(port.comm.setPortOpen(false));
    QVERIFY(port.comm.setPortOpen(false));
    QVERIFY(!port.comm.Output(QByteArray("after")));
    QVERIFY(port.open());
    port.pty.closeMaster();
    QVERIFY(port.comm.setRThreshold(1));
    QTRY_VERIFY(!port.comm.PortOpen());

    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).at(0).toByteArray(), QByteArray("one"));
    // The signal carries the bytes as they went out, so the text is expected in its encoded form.
    QCOMPARE(sent.at(1).at(0).toByteArray(), NarrowCodec::encode(u"二"));
    QStringList told;
    // as_const keeps the loop from making a copy of the spy's shared list.
    for (const QList<QVariant> &arguments : std::as_const(events)) {
        told << arguments.at(0).toString();
    }
    // The second "opened" line shows 19200,n,8,2, the settings kept from before the closing. The
    // whole list is compared, so both an extra message and a wrong order fail.
    const QStringList expected = {
        QStringLiteral("refused COM3 /nonexistent/tty"),
        QStringLiteral("opened COM3 %1 9600,n,8,1").arg(device),
        QStringLiteral("settings 19200,n,8,2"),
        QStringLiteral("closed"),
        QStringLiteral("opened COM3 %1 19200,n,8,2").arg(device),
        QStringLiteral("port lost"),
    };
    QCOMPARE(told, expected);
}

QTEST_GUILESS_MAIN(TestMSComm)
#include "tst_mscomm.moc"
