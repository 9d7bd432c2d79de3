// What the panels keep in files and take from them, through the boxes' right-click menus and the
// real window: recording both ways on a pty, TCP and UDP, saving a box, sending a file.

#include "app/Form1.h"
#include "components/SerialPortComponent.h"
#include "net/NetworkPanel.h"
#include "serial/SerialPanel.h"
#include "session/NetworkSession.h"
#include "session/SerialSession.h"
#include "tests/support/DiskGate.h"
#include "tests/support/Files.h"
#include "tests/support/FreePorts.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/DialogFolders.h"
#include "widgets/EventLabel.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>
#include <utility>

#include <sys/stat.h>

namespace {

// The link a data row runs over. The difference that matters below is that TCP can hold its sender
// back when the window stops reading, while datagrams and the pty cannot.
enum class Link { Tcp, Udp, Pty };

const QString connected = QStringLiteral("已连接");
// Upper bound for waits on bulk data and stalled disks, in milliseconds. The waits end as soon as
// their condition holds, so a passing run does not spend it.
constexpr int floodTimeoutMs = 60000;

// One parsed line of a recording's .log. A traffic line fills direction, count, offset and head,
// and where present cut and from; an event line fills event alone, so its direction stays empty
// and linesTile passes over it.
struct LogLine
{
    QString direction;
    qint64 count = 0;
    // Position of the line's first byte in the file of its own direction, so RX and TX offsets run
    // independently.
    qint64 offset = 0;
    // The bytes shown in hex: the first 32 of the line's count, or all of them when there are
    // fewer. cut tells that more followed.
    QByteArray head;
    bool cut = false;
    // Sender as address:port, empty when the line names none.
    QString from;
    QString event;
};

// The .log's lines, each checked against its form; a line out of form fails the test.
QList<LogLine> logLines(const QString &path)
{
    // Groups: 1 direction, 2 count, 3 offset, 4 the hex bytes with their leading blanks, 5 the
    // mark of a shortened line, 6 the sender. The last two are optional.
    static const QRegularExpression traffic(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6} (RX|TX) (\\d+) @(\\d+)"
                       "((?: [0-9A-F]{2})*)( …)?(?: from (\\S+))?$"));
    static const QRegularExpression event(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6} -- (.+)$"));
    QList<LogLine> lines;
    // The file ends with a line feed, which would otherwise leave an empty last piece that matches
    // neither form.
    const QStringList texts = QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &text : texts) {
        LogLine line;
        if (const auto match = traffic.match(text); match.hasMatch()) {
            line.direction = match.captured(1);
            line.count = match.captured(2).toLongLong();
            line.offset = match.captured(3).toLongLong();
            // fromHex skips the blanks between the pairs, so " 6F 6E 65" gives the three bytes of
            // "one".
            line.head = QByteArray::fromHex(match.captured(4).toLatin1());
            line.cut = match.hasCaptured(5);
            line.from = match.captured(6);
        } else if (const auto match = event.match(text); match.hasMatch()) {
            line.event = match.captured(1);
        } else {
            qWarning("a log line out of form: %s", qPrintable(text));
            // The warning alone fails nothing. The empty list does it for callers that tile a file
            // with bytes in it, as no lines cover only an empty file.
            return {};
        }
        lines << line;
    }
    return lines;
}

// The lines of one direction tile its file: in order, back to back, each showing its first bytes.
bool linesTile(const QList<LogLine> &lines, const QString &direction, const QByteArray &file)
{
    // Where the next line of this direction has to begin. Datagrams of 3, 40 and 5 bytes must give
    // offsets 0, 3 and 43 and leave this at 48, the size of the file.
    qint64 at = 0;
    for (const LogLine &line : lines) {
        if (line.direction != direction) {
            continue;
        }
        // mid() shortens a range that runs past the end, so the size check below is what catches a
        // line claiming more bytes than the file holds.
        const QByteArray bytes = file.mid(line.offset, line.count);
        if (line.offset != at || line.count == 0 || bytes.size() != line.count
            || line.head != bytes.left(32) || line.cut != (line.count > 32)) {
            return false;
        }
        at += line.count;
    }
    // Catches bytes at the end of the file that no line covers.
    return at == file.size();
}

} // namespace

// Lets Link travel through the QVariant-based test table, in addColumn and QFETCH.
Q_DECLARE_METATYPE(Link)

class tst_PanelFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around every row of every test, so no window, link, queued
    // answer or file carries over from one row to the next.
    void init();
    void cleanup();

    void menusOfferTheCommands();
    void dialogsStartInTheDocumentsFolder_data();
    void dialogsStartInTheDocumentsFolder();
    void recordingKeepsEveryByte_data();
    void recordingKeepsEveryByte();
    void datagramsAreLoggedWithTheirSender();
    void recordingStopsWhenItsFolderGoes();
    void stalledDiskHoldsTheTcpPeerBack();
    void stalledDiskStopsARecordingThatCannotHoldBack_data();
    void stalledDiskStopsARecordingThatCannotHoldBack();
    void stoppingWaitsForNoDisk_data();
    void stoppingWaitsForNoDisk();
    void faultFoundAfterTheStopIsShown();
    void savedBoxIsTheBoxText();
    void saveRefusesWhatIsNotAFile_data();
    void saveRefusesWhatIsNotAFile();
    void sentFileArrivesWhole_data();
    void sentFileArrivesWhole();
    void fileThatCannotBeReadIsNotSent_data();
    void fileThatCannotBeReadIsNotSent();
    void stoppedOrLostSendLeavesWhatWent_data();
    void stoppedOrLostSendLeavesWhatWent();
    void closeMidSendCountsOnlyWhatWent_data();
    void closeMidSendCountsOnlyWhatWent();
    void zeroedTxStaysAtZeroAfterADrop();

private:
    Form1 &form() const { return m_window->form(); }
    // Returns the far end of the panel's connection, or null on failure. The socket belongs to
    // m_server, so tests must not delete it or use it after cleanup.
    QTcpSocket *connectNetworkPanel();
    bool openPort();
    bool startRecording(TextArea *box, const QString &folder);
    bool stopRecording(TextArea *box);
    bool bindUdp();

    std::unique_ptr<SerialWindow> m_window;
    // Stands in for the user at modal dialogs: paths queues answers for file dialogs, and shown
    // collects the message boxes. A file dialog that finds no path queued ends as if cancelled.
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<QTcpServer> m_server;
    // Holds the recordings and files of one row; the folder is deleted along with the object.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A failed check here makes Qt Test skip the test body, so the tests can use the members without
// testing them for null.
void tst_PanelFiles::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
    m_answerer = std::make_unique<ModalAnswerer>();
    m_server = std::make_unique<QTcpServer>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The window goes first, while the server, the answerer and the folder it may still be using
// exist. The folder goes last, after everything that could have a file open in it.
void tst_PanelFiles::cleanup()
{
    m_window.reset();
    m_server.reset();
    m_answerer.reset();
    m_dir.reset();
}

// Connects the network panel to a local server through its own fields and button. The system picks
// the port, so parallel runs do not collide.
QTcpSocket *tst_PanelFiles::connectNetworkPanel()
{
    if (!m_server->listen(QHostAddress::LocalHost)) {
        return nullptr;
    }
    form().TCPIP->setText(QStringLiteral("127.0.0.1"));
    form().TCPPort->setText(QString::number(m_server->serverPort()));
    click(form().TCPConnect);
    // The two ends learn of the connection at different moments, so both are waited for; a test
    // that went on after the first could find the panel not yet connected.
    if (!QTest::qWaitFor([this] { return m_server->hasPendingConnections(); })
        || !QTest::qWaitFor([this] { return form().TCPStatus->text() == connected; })) {
        return nullptr;
    }
    return m_server->nextPendingConnection();
}

// The button toggles: tests click it again to close the port. The result therefore comes from the
// port itself, and calling this on an open port would close it and return false.
bool tst_PanelFiles::openPort()
{
    click(form().COMOpen);
    return form().MSComm1->PortOpen();
}

// Queues the folder before picking the command, because the dialog opens and wants its answer
// during the pick. The result tells whether the command could be picked, not whether files were
// made.
bool tst_PanelFiles::startRecording(TextArea *box, const QString &folder)
{
    m_answerer->paths << folder;
    return pickFromMenu(box, QStringLiteral("记录到文件(&L)…"));
}

// Stops the box's recording from its menu and waits until its files are complete.
bool tst_PanelFiles::stopRecording(TextArea *box)
{
    // Any box other than the serial receive box is taken to belong to the network panel.
    const PanelView &files
        = box == form().COMReText ? form().serialPanel()->view() : form().networkPanel()->view();
    // The command returns before the disk has everything, so reading the files straight after it
    // could find them short. False means the command was not available or the files were not
    // finished in time.
    return pickFromMenu(box, QStringLiteral("停止记录(&O)"))
        && QTest::qWaitFor([&files] { return !files.isFinishingRecording(); }, floodTimeoutMs);
}

// Checks the order of the context menus and that commands with nothing to act on cannot be picked.
// The captions matter beyond looks, since the other tests find their commands by them.
void tst_PanelFiles::menusOfferTheCommands()
{
    const QStringList receive = menuCaptions(form().TCPReText);
    // Three editing entries followed by the eleven compared below; an empty caption is a
    // separator.
    QCOMPARE(receive.size(), 14);
    // The caption of the standard entry depends on which translation is loaded.
    QVERIFY(receive.at(0).contains(u"Copy") || receive.at(0).contains(u"复制"));
    QCOMPARE(receive.mid(3),
        (QStringList { QStringLiteral("保存接收区(&S)…"), QStringLiteral("记录到文件(&L)…"),
            QStringLiteral("停止记录(&O)"), QString(), QStringLiteral("显示时间戳(&I)"),
            QStringLiteral("显示发送(&E)"), QStringLiteral("显示应答时间(&G)"),
            QStringLiteral("接收区上限(&K)"), QStringLiteral("查找(&F)…"), QString(),
            QStringLiteral("自动应答(&A)…") }));
    // The serial boxes end with the port's line submenu.
    const QStringList send = menuCaptions(form().COMSeText);
    // Counted from the end, so the standard entries in front do not matter here.
    QCOMPARE(send.mid(send.size() - 4),
        (QStringList { QStringLiteral("发送文件(&F)…"), QStringLiteral("停止发送(&O)"),
            QStringLiteral("发送列表(&M)…"), QStringLiteral("串口线路(&N)") }));
    QVERIFY(send.size() > 9);
    QCOMPARE(menuCaptions(form().COMReText).last(), QStringLiteral("串口线路(&N)"));

    // Nothing to stop yet, and no link to send a file over.
    QVERIFY(!pickFromMenu(form().TCPReText, QStringLiteral("停止记录(&O)")));
    QVERIFY(!pickFromMenu(form().COMSeText, QStringLiteral("停止发送(&O)")));
    QVERIFY(!pickFromMenu(form().COMSeText, QStringLiteral("发送文件(&F)…")));
    QVERIFY(!pickFromMenu(form().TCPSeText, QStringLiteral("发送文件(&F)…")));
    // A listener without a peer shows a link, but has nobody to send to.
    click(form().TCPCheckServer);
    form().TCPPort->setText(QString::number(freeTcpPort()));
    click(form().TCPUDPServer);
    // Shows that the listener is up, so the refusal that follows comes from the missing peer and
    // not from a failed listen.
    QCOMPARE(form().TCPStatus->text(), QStringLiteral("侦听中"));
    QVERIFY(!pickFromMenu(form().TCPSeText, QStringLiteral("发送文件(&F)…")));
    // A refused pick must stop short of opening its dialog.
    QVERIFY(m_answerer->fileDialogs.isEmpty());
}

void tst_PanelFiles::dialogsStartInTheDocumentsFolder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("sendBox");
    // True when a folder was chosen earlier and is still remembered.
    QTest::addColumn<bool>("kept");
    const QString record = QStringLiteral("记录到文件(&L)…");
    const QString save = QStringLiteral("保存接收区(&S)…");
    const QString sendFile = QStringLiteral("发送文件(&F)…");
    QTest::newRow("record") << record << false << false;
    QTest::newRow("save") << save << false << false;
    QTest::newRow("send a file") << sendFile << true << false;
    QTest::newRow("record, a folder kept") << record << false << true;
    QTest::newRow("save, a folder kept") << save << false << true;
    QTest::newRow("send a file, a folder kept") << sendFile << true << true;
}

// Until a folder is chosen the dialogs open in the program's folder among the documents, made
// then, not in the home folder; a folder kept from before is where they open instead.
void tst_PanelFiles::dialogsStartInTheDocumentsFolder()
{
    QFETCH(QString, command);
    QFETCH(bool, sendBox);
    QFETCH(bool, kept);

    const QString programDocuments = m_window->documentsFolder() + QStringLiteral("/tessaline");
    // Must be absent beforehand, or its presence after the dialog would not show that the dialog
    // made it.
    QVERIFY(!QFileInfo::exists(programDocuments));
    // The serial panel sends a file over its open port; the network panel records and saves.
    if (kept && sendBox) {
        // Two folders are remembered separately: one for files to send, one that recording and
        // saving share. Setting the wrong one would leave the dialog at its default.
        form().dialogFolders()->setFiles(m_dir->path());
    } else if (kept) {
        form().dialogFolders()->setRecording(m_dir->path());
    }
    if (sendBox) {
        QVERIFY(openPort());
    }
    // No path is queued, so the dialog is cancelled; just the folder it opened in is of interest.
    QVERIFY(pickFromMenu(sendBox ? form().COMSeText : form().TCPReText, command));
    QCOMPARE(
        m_answerer->fileDialogFolders, QStringList { kept ? m_dir->path() : programDocuments });
    // With a folder kept, the default one must not be created as a side effect.
    QCOMPARE(QFileInfo(programDocuments).isDir(), !kept);
    QVERIFY(m_answerer->shown.isEmpty());
}

void tst_PanelFiles::recordingKeepsEveryByte_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<bool>("hex");
    QTest::newRow("tcp, text display") << Link::Tcp << false;
    QTest::newRow("tcp, hex display") << Link::Tcp << true;
    QTest::newRow("pty, text display") << Link::Pty << false;
    QTest::newRow("pty, hex display") << Link::Pty << true;
}

// Random bytes both ways: the files hold exactly what crossed the line, whatever the box kept,
// and the log tiles them.
void tst_PanelFiles::recordingKeepsEveryByte()
{
    QFETCH(Link, link);
    QFETCH(bool, hex);

    const bool tcp = link == Link::Tcp;
    TextArea *box = tcp ? form().TCPReText : form().COMReText;
    QGroupBox *frame = tcp ? form().Frame3 : form().Frame7;
    const QString title = frame->title();
    QTcpSocket *peer = nullptr;
    if (tcp) {
        peer = connectNetworkPanel();
        QVERIFY(peer);
    } else {
        QVERIFY(openPort());
    }
    if (hex) {
        // Switches the display alone. The files are expected to hold the raw bytes either way.
        click(tcp ? form().TCPCheckReHex : form().COMCheckReHex);
    }
    QVERIFY(startRecording(box, m_dir->path()));
    QCOMPARE(frame->title(), title + QStringLiteral(" ● 记录中"));
    // While recording, the frame's tooltip lists the .rx, .tx and .log paths, one a line and in
    // that order. It is cleared at the stop, so the paths are taken now.
    const QStringList files = frame->toolTip().split(u'\n');
    QCOMPARE(files.size(), 3);
    const QString prefix = tcp ? QStringLiteral("/net-") : QStringLiteral("/com-");
    QVERIFY2(files.at(0).startsWith(m_dir->path() + prefix), qPrintable(files.at(0)));
    QVERIFY(files.at(0).endsWith(u".rx"));
    QVERIFY(files.at(1).endsWith(u".tx"));
    QVERIFY(files.at(2).endsWith(u".log"));

    // The odd 5 bytes leave a short last piece: 3 MiB + 5 makes 48 pieces of 64 KiB and one of 5
    // bytes.
    const QByteArray flood = randomBytes(tcp ? 3 * 1024 * 1024 + 5 : 512 * 1024 + 5, hex ? 1 : 2);
    QByteArray fromWindow;
    constexpr qsizetype chunk = 64 * 1024;
    const QDeadlineTimer deadline(floodTimeoutMs);
    for (qsizetype at = 0; at < flood.size(); at += chunk) {
        QVERIFY(!deadline.hasExpired());
        const QByteArrayView piece
            = QByteArrayView(flood).sliced(at, qMin(chunk, flood.size() - at));
        if (tcp) {
            peer->write(piece.toByteArray());
            // The window and the peer share this thread, so nothing moves between them unless
            // events are processed.
            QCoreApplication::processEvents();
        } else {
            QVERIFY(m_window->pty().write(piece));
        }
    }
    // Two sends of the send box's 10-byte text put traffic in the other direction.
    for (int i = 0; i < 2; ++i) {
        click(tcp ? form().TCPSend : form().COMSend);
    }
    const QByteArray sample("tldp.org\r\n");
    if (tcp) {
        // Everything has to be counted before the link is closed; bytes still on their way would
        // be missing from the .rx file.
        QTRY_COMPARE_WITH_TIMEOUT(form().TCPRxCount(), qint32(flood.size()), floodTimeoutMs);
        QTRY_COMPARE(peer->bytesAvailable(), qint64(2 * sample.size()));
        fromWindow = peer->readAll();
        click(form().TCPClose);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(form().COMRxCount(), qint32(flood.size()), floodTimeoutMs);
        fromWindow = m_window->pty().read(2 * sample.size());
        click(form().COMOpen);
    }
    // Compared before the files are read, so fromWindow can serve as the reference for the .tx
    // file.
    QCOMPARE(fromWindow, sample.repeated(2));
    QVERIFY(stopRecording(box));
    QCOMPARE(frame->title(), title);
    QCOMPARE(frame->toolTip(), QString());

    QCOMPARE(readFile(files.at(0)), flood);
    QCOMPARE(readFile(files.at(1)), fromWindow);
    const QList<LogLine> lines = logLines(files.at(2));
    QVERIFY(!lines.isEmpty());
    QVERIFY(linesTile(lines, QStringLiteral("RX"), flood));
    QVERIFY(linesTile(lines, QStringLiteral("TX"), fromWindow));
    // The recording outlives the link: it was stopped after the close, so the close is the last
    // thing it logged.
    QCOMPARE(lines.last().event, QStringLiteral("closed"));
    // The box kept less than what crossed the line, which shows that the recording does not depend
    // on the box's text.
    QVERIFY(box->Text().size() < flood.size());
    QVERIFY(m_answerer->shown.isEmpty());
}

// Binds the panel to a free UDP port; port 0 means none was found.
bool tst_PanelFiles::bindUdp()
{
    const quint16 port = freeUdpPort();
    return port != 0 && bindPanel(form(), port);
}

// The .rx file joins the datagrams without a break, so the .log is what keeps their borders and
// senders.
void tst_PanelFiles::datagramsAreLoggedWithTheirSender()
{
    QVERIFY(bindUdp());
    const quint16 port = form().TCPPort->text().toUShort();
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    QVERIFY(startRecording(form().TCPReText, m_dir->path()));
    const QStringList files = form().Frame3->toolTip().split(u'\n');

    // 40 bytes is past the 32 a log line shows, so linesTile also checks a shortened line here;
    // the other two are shown whole.
    const QList<QByteArray> datagrams = { "one", QByteArray(40, 'x'), "three" };
    QByteArray all;
    for (const QByteArray &datagram : datagrams) {
        QCOMPARE(peer.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
        all += datagram;
        // Each datagram is counted before the next goes out, which keeps the order and the
        // expected counts certain.
        QTRY_COMPARE(form().TCPRxCount(), qint32(all.size()));
    }
    QVERIFY(stopRecording(form().TCPReText));

    QCOMPARE(readFile(files.at(0)), all);
    const QList<LogLine> lines = logLines(files.at(2));
    QVERIFY(linesTile(lines, QStringLiteral("RX"), all));
    QList<qint64> counts;
    for (const LogLine &line : lines) {
        if (line.direction == u"RX") {
            counts << line.count;
            QCOMPARE(line.from, QStringLiteral("127.0.0.1:%1").arg(peer.localPort()));
        }
    }
    QCOMPARE(counts, (QList<qint64> { 3, 40, 5 }));
}

// The folder goes away under the program: one message box names the file and why, and the link,
// the box and the counters go on.
void tst_PanelFiles::recordingStopsWhenItsFolderGoes()
{
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    const QString folder = m_dir->filePath(QStringLiteral("bench"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(startRecording(form().TCPReText, folder));
    const QString rx = form().Frame3->toolTip().split(u'\n').first();
    peer->write("before");
    QTRY_COMPARE(form().TCPRxCount(), 6);

    // Unix lets a program go on writing to a deleted file it has open, so failed writes alone
    // would not reveal that the folder is gone.
    QVERIFY(QDir(folder).removeRecursively());
    QByteArray sent;
    // Keeps traffic coming until the loss is noticed, for about 2 seconds at most (100 rounds of
    // 20 ms).
    for (int i = 0; i < 100 && m_answerer->shown.isEmpty(); ++i) {
        peer->write("after ");
        sent += "after ";
        QTest::qWait(20);
    }
    QTRY_COMPARE(m_answerer->shown.size(), 1);
    QVERIFY2(m_answerer->shown.first().text.contains(folder),
        qPrintable(m_answerer->shown.first().text));
    QCOMPARE(m_answerer->shown.first().icon, QMessageBox::Critical);
    // Found off a click, the failure is shown without holding the recorder that found it.
    QCOMPARE(m_answerer->shown.first().loopLevel, 0);
    QCOMPARE(form().Frame3->title(), QStringLiteral("TCP/UDP接收区"));
    // 6 bytes for "before" plus all that was sent while the fault was being found: the failure may
    // cost the recording, but not the counter.
    QTRY_COMPARE(form().TCPRxCount(), qint32(6 + sent.size()));
    QCOMPARE(form().TCPStatus->text(), connected);
    QVERIFY(form().TCPReText->Text().endsWith(u"after "));
    // The recorder must not bring the file back after it has stopped.
    QVERIFY(!QFile::exists(rx));
    // One box for the fault, not one per arrival.
    peer->write("more");
    QTRY_COMPARE(form().TCPRxCount(), qint32(6 + sent.size() + 4));
    QTest::qWait(100);
    QCOMPARE(m_answerer->shown.size(), 1);
}

// The recording's disk stalls under a TCP flood: the window stops reading, so TCP holds the peer
// back, and takes the rest once the disk has caught up. Nothing is lost, nothing is shown.
void tst_PanelFiles::stalledDiskHoldsTheTcpPeerBack()
{
    // close() stalls the recording's writes until open(). A gate left closed too long opens by
    // itself, so timedOut() must be false wherever a test relies on the stall.
    DiskGate disk;
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    QVERIFY(startRecording(form().TCPReText, m_dir->path()));
    const QString rx = form().Frame3->toolTip().split(u'\n').first();

    disk.close();
    constexpr qint32 MiB = 1024 * 1024;
    // More than the window takes in while its disk stands still, so part of the flood has to stay
    // with the peer.
    const QByteArray flood = randomBytes(24 * MiB, 3);
    peer->write(flood);
    // Held: the count stands still while the peer still has bytes to send.
    qint32 last = -1;
    // exchange() returns the count of the previous poll and stores the present one, so the
    // comparison holds when two polls in a row see the same count. Starting at -1 makes the first
    // poll fail, and the 15 MiB floor keeps an early pause from passing as the hold.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::exchange(last, form().TCPRxCount()) == form().TCPRxCount() && last >= 15 * MiB,
        floodTimeoutMs);
    QVERIFY(!disk.timedOut());
    QVERIFY(form().TCPRxCount() < flood.size());
    QCOMPARE(form().TCPStatus->text(), connected);
    QCOMPARE(form().Frame3->title(), QStringLiteral("TCP/UDP接收区 ● 记录中"));

    disk.open();
    // Reading has to resume by itself once the disk moves; the test does nothing but open the
    // gate.
    QTRY_COMPARE_WITH_TIMEOUT(form().TCPRxCount(), qint32(flood.size()), floodTimeoutMs);
    QVERIFY(stopRecording(form().TCPReText));
    QCOMPARE(readFile(rx), flood);
    QVERIFY(m_answerer->shown.isEmpty());
}

void tst_PanelFiles::stalledDiskStopsARecordingThatCannotHoldBack_data()
{
    QTest::addColumn<Link>("link");
    QTest::newRow("udp") << Link::Udp;
    QTest::newRow("pty") << Link::Pty;
}

// Datagrams and a serial line cannot be held back: past the backlog the recording stops with one
// box naming the file and what it holds, while the link, the box and the counters go on.
void tst_PanelFiles::stalledDiskStopsARecordingThatCannotHoldBack()
{
    QFETCH(Link, link);
    DiskGate disk;
    const bool udp = link == Link::Udp;
    QUdpSocket peer;
    quint16 port = 0;
    if (udp) {
        QVERIFY(bindUdp());
        port = form().TCPPort->text().toUShort();
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    } else {
        QVERIFY(openPort());
    }
    TextArea *box = udp ? form().TCPReText : form().COMReText;
    QGroupBox *frame = udp ? form().Frame3 : form().Frame7;
    // Both sessions expose the same counters type, so the rest of the test need not know the link.
    const LinkCounters &counters
        = udp ? form().networkSession()->counters() : form().serialSession()->counters();
    // The serial panel has no status label in this test; null makes the later check ask the port
    // instead.
    QLabel *status = udp ? form().TCPStatus : nullptr;
    const QString statusText = status ? status->text() : QString();
    const QString title = frame->title();
    QVERIFY(startRecording(box, m_dir->path()));
    const QString rx = frame->toolTip().split(u'\n').first();
    // 60000 bytes fit one UDP datagram. The flood below ignores the result because lost pieces do
    // not matter there; the last "after" must be taken.
    const auto send = [&](const QByteArray &bytes) {
        return udp ? peer.writeDatagram(bytes, QHostAddress::LocalHost, port) == bytes.size()
                   : m_window->pty().write(bytes);
    };

    disk.close();
    const QByteArray piece = randomBytes(60000, 4);
    // Ends as soon as the box appears; the limit of 2000 pieces is 120,000,000 bytes.
    for (int i = 0; i < 2000 && m_answerer->shown.isEmpty(); ++i) {
        send(piece);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(m_answerer->shown.size(), 1);
    QVERIFY(!disk.timedOut());
    const ModalAnswerer::Shown shown = m_answerer->shown.first();
    QVERIFY2(shown.text.contains(QStringLiteral("磁盘写入跟不上")) && shown.text.contains(rx),
        qPrintable(shown.text));
    QCOMPARE(shown.loopLevel, 0);
    // Picks out the number of bytes that the box says the file holds, to be compared with the
    // file's size once the disk runs again.
    const auto held = QRegularExpression(QStringLiteral("(\\d+) 字节")).match(shown.text);
    QVERIFY2(held.hasMatch(), qPrintable(shown.text));
    QCOMPARE(frame->title(), title);
    if (status) {
        QCOMPARE(status->text(), statusText);
    } else {
        QVERIFY(form().MSComm1->PortOpen());
    }
    // Lets what is left of the flood be counted first; otherwise the 5 bytes of "after" could not
    // be told from late arrivals.
    QTest::qWait(100);
    const qint32 counted = counters.rx();
    QVERIFY(send("after"));
    QTRY_COMPARE(counters.rx(), counted + 5);
    QTRY_VERIFY(box->Text().endsWith(u"after"));

    disk.open();
    // The box appeared while the disk stood still, so the number it names includes bytes not yet
    // written. The file must grow to exactly that size.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(rx).size(), held.captured(1).toLongLong(), floodTimeoutMs);
    QCOMPARE(m_answerer->shown.size(), 1);
}

void tst_PanelFiles::stoppingWaitsForNoDisk_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("stop") << false;
    // The menu offers no start while recording; a start from the command line or a bench can.
    QTest::newRow("start of the next recording") << true;
}

// The disk stalls with megabytes queued: stopping the recording, or starting the next one, takes
// effect at once and the window goes on serving its timers while the gate is still closed; the
// files are completed once the disk takes them, beside the next recording.
void tst_PanelFiles::stoppingWaitsForNoDisk()
{
    QFETCH(bool, restart);
    // A stop that waited for the disk would wait until the gate gives up and opens itself.
    DiskGate disk(5000);
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    PanelView &panel = form().networkPanel()->view();
    QVERIFY(startRecording(form().TCPReText, m_dir->path()));
    // Kept for the comparisons below: recordingFiles() changes once this recording stops or the
    // next one starts.
    const QStringList first = panel.recordingFiles();
    QCOMPARE(first.size(), 3);

    disk.close();
    // Small enough to be taken in full while the disk stands still, unlike the flood that holds a
    // TCP peer back. All 4 MiB are counted, yet not all are on disk.
    const QByteArray flood = randomBytes(4 * 1024 * 1024, 5);
    peer->write(flood);
    QTRY_COMPARE_WITH_TIMEOUT(form().TCPRxCount(), qint32(flood.size()), floodTimeoutMs);

    bool served = false;
    QTimer tick;
    // served turns true only if the event loop runs this timer after the recording has changed,
    // which a stop blocking on the disk would prevent.
    connect(&tick, &QTimer::timeout, this, [&] { served = panel.recordingFiles() != first; });
    tick.start(10);
    if (restart) {
        // Called on the panel directly, since the menu has no start to offer while a recording
        // runs.
        QVERIFY(panel.startRecording(m_dir->path()));
    } else {
        QVERIFY(pickFromMenu(form().TCPReText, QStringLiteral("停止记录(&O)")));
    }
    QVERIFY(!disk.timedOut());
    QCOMPARE(form().Frame3->title(),
        restart ? QStringLiteral("TCP/UDP接收区 ● 记录中") : QStringLiteral("TCP/UDP接收区"));
    QVERIFY(QTest::qWaitFor([&served] { return served; }));
    tick.stop();
    // Checked again after the wait: had the gate opened by itself, the timer would prove nothing
    // about a stalled disk.
    QVERIFY(!disk.timedOut());
    // Part of the first recording is still queued, so isFinishingRecording() below describes real
    // work left to do.
    QVERIFY(QFileInfo(first.at(0)).size() < flood.size());
    QVERIFY(panel.isFinishingRecording());
    const QStringList second = panel.recordingFiles();
    QCOMPARE(second.size(), restart ? 3 : 0);
    // Arrives while the first recording is still being finished. It belongs to the second one if
    // there is one, and in neither case to the first.
    peer->write("after");
    QTRY_COMPARE(form().TCPRxCount(), qint32(flood.size() + 5));

    disk.open();
    QTRY_VERIFY_WITH_TIMEOUT(!panel.isFinishingRecording(), floodTimeoutMs);
    // Exactly the flood: neither cut short by the stop nor lengthened by "after".
    QCOMPARE(readFile(first.at(0)), flood);
    QVERIFY(linesTile(logLines(first.at(2)), QStringLiteral("RX"), flood));
    if (restart) {
        QVERIFY(stopRecording(form().TCPReText));
        QCOMPARE(readFile(second.at(0)), QByteArray("after"));
    }
    QVERIFY(m_answerer->shown.isEmpty());
}

// The folder goes while a stopped recording still waits for its disk: once the disk takes the
// rest, the write that finds it out brings one box, which holds nothing up.
void tst_PanelFiles::faultFoundAfterTheStopIsShown()
{
    DiskGate disk;
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    const QString folder = m_dir->filePath(QStringLiteral("bench"));
    // The folder does not exist yet; starting the recording has to make it.
    QVERIFY(startRecording(form().TCPReText, folder));
    const QStringList files = form().Frame3->toolTip().split(u'\n');

    disk.close();
    const QByteArray flood = randomBytes(1024 * 1024, 6);
    peer->write(flood);
    QTRY_COMPARE_WITH_TIMEOUT(form().TCPRxCount(), qint32(flood.size()), floodTimeoutMs);
    // Waits until a write is held at the gate, so the folder disappears in the middle of the
    // recorder's work and not before it.
    QTRY_COMPARE(disk.waiting(), 1);
    QVERIFY(pickFromMenu(form().TCPReText, QStringLiteral("停止记录(&O)")));
    QVERIFY(QDir(folder).removeRecursively());
    // Nothing may be shown yet: the fault is found by a write, and the writes are still held.
    QTest::qWait(100);
    QVERIFY(m_answerer->shown.isEmpty());

    disk.open();
    QTRY_COMPARE_WITH_TIMEOUT(m_answerer->shown.size(), 1, floodTimeoutMs);
    const ModalAnswerer::Shown shown = m_answerer->shown.first();
    QVERIFY2(shown.text.contains(QStringLiteral("记录已停止")) && shown.text.contains(folder),
        qPrintable(shown.text));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.loopLevel, 0);
    // A failed finish still has to end, or the panel would report a recording in progress for
    // good.
    QVERIFY(!form().networkPanel()->view().isFinishingRecording());
    QCOMPARE(form().Frame3->title(), QStringLiteral("TCP/UDP接收区"));
    QCOMPARE(form().TCPStatus->text(), connected);
    QTest::qWait(100);
    QCOMPARE(m_answerer->shown.size(), 1);
}

// Saving writes the box's text as UTF-8 and leaves its mixed line ends as they are.
void tst_PanelFiles::savedBoxIsTheBoxText()
{
    QVERIFY(openPort());
    // D6 D0 is one Chinese character in GBK. Nine bytes come in; in the file that character takes
    // three bytes, making ten.
    QVERIFY(m_window->pty().write("A\r\nB\xD6\xD0\rC\n"));
    QTRY_COMPARE(form().COMRxCount(), 9);
    const QString path = m_dir->filePath(QStringLiteral("box.txt"));
    m_answerer->paths << path;
    QVERIFY(pickFromMenu(form().COMReText, QStringLiteral("保存接收区(&S)…")));
    QCOMPARE(readFile(path), QStringLiteral("A\r\nB中\rC\n").toUtf8());
    QVERIFY(m_answerer->shown.isEmpty());

    // No path chosen: nothing is written.
    QVERIFY(pickFromMenu(form().COMReText, QStringLiteral("保存接收区(&S)…")));
    // Two dialogs but one file: the second, with no path queued, was cancelled.
    QCOMPARE(m_answerer->fileDialogs.size(), 2);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList { "box.txt" });
}

void tst_PanelFiles::saveRefusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("link to a fifo") << QStringLiteral("link");
}

// A device node is refused by the same rule as a FIFO, which a test can make without root.
void tst_PanelFiles::saveRefusesWhatIsNotAFile()
{
    QFETCH(QString, name);
    const QString fifo = m_dir->filePath(QStringLiteral("fifo"));
    // Opening a FIFO for writing waits for a reader, so a save that tried it would hang the
    // window.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, m_dir->filePath(QStringLiteral("link"))));
    form().COMReText->setText(QStringLiteral("text"));

    const QString path = m_dir->filePath(name);
    m_answerer->paths << path;
    QVERIFY(pickFromMenu(form().COMReText, QStringLiteral("保存接收区(&S)…")));
    // The message names the path that was picked, which for the second row is the link and not the
    // FIFO behind it.
    QTRY_COMPARE(m_answerer->texts(),
        QStringList { QStringLiteral("无法保存：%1\n不是普通文件").arg(path) });
    struct stat status = {};
    // lstat does not follow links. Together with the link check below it shows that the save did
    // not replace either entry with a regular file.
    QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &status), 0);
    QVERIFY(S_ISFIFO(status.st_mode));
    QCOMPARE(QFileInfo(m_dir->filePath(QStringLiteral("link"))).symLinkTarget(), fifo);
    // QDir::System is needed for the FIFO to be listed. The exact list also shows that no
    // temporary file was left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
        (QStringList { "fifo", "link" }));
}

void tst_PanelFiles::sentFileArrivesWhole_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<qsizetype>("size");
    // The extra 3 bytes leave a partial last piece. The empty file below has nothing to send, but
    // the send must still end and give the button its caption back.
    QTest::newRow("tcp") << Link::Tcp << qsizetype(8 * 1024 * 1024 + 3);
    QTest::newRow("tcp, empty file") << Link::Tcp << qsizetype(0);
    QTest::newRow("pty") << Link::Pty << qsizetype(1024 * 1024 + 3);
    QTest::newRow("udp") << Link::Udp << qsizetype(100 * 1024 + 3);
}

void tst_PanelFiles::sentFileArrivesWhole()
{
    QFETCH(Link, link);
    QFETCH(qsizetype, size);

    const QByteArray bytes = randomBytes(size, 7);
    const QString path = m_dir->filePath(QStringLiteral("image.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    QByteArray received;
    QTcpSocket *peer = nullptr;
    // Set up for the network panel, which TCP and UDP share; the pty branch swaps in the serial
    // one.
    TextArea *sendBox = form().TCPSeText;
    QPushButton *sendButton = form().TCPSend;
    const LinkCounters *counters = &form().networkSession()->counters();
    QStringList files;
    if (link == Link::Tcp) {
        peer = connectNetworkPanel();
        QVERIFY(peer);
        // Reads as the data comes, so the peer does not hold the file back.
        connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
    } else if (link == Link::Udp) {
        // Sent to 127.0.0.1 at its own port, the panel hears itself; its recording shows each
        // datagram that came.
        QVERIFY(bindUdp());
        QVERIFY(startRecording(form().TCPReText, m_dir->path()));
        files = form().Frame3->toolTip().split(u'\n');
    } else {
        QVERIFY(openPort());
        sendBox = form().COMSeText;
        sendButton = form().COMSend;
        counters = &form().serialSession()->counters();
    }

    m_answerer->paths << path;
    QVERIFY(pickFromMenu(sendBox, QStringLiteral("发送文件(&F)…")));
    const QDeadlineTimer deadline(floodTimeoutMs);
    // An empty file needs no round at all. The pty read does its own waiting, while the other two
    // need the event loop to run.
    while (received.size() < bytes.size() && !deadline.hasExpired()) {
        if (link == Link::Pty) {
            received += m_window->pty().read(64 * 1024, 20);
        } else if (link == Link::Udp) {
            QTest::qWait(10);
            // Takes the whole .rx file anew each round, so this assigns where the other links
            // append.
            received = readFile(files.at(0));
        } else {
            QTest::qWait(10);
        }
    }
    QCOMPARE(received.size(), bytes.size());
    QVERIFY(received == bytes);
    // The button shows the progress during a send; its plain caption marks the end.
    QTRY_COMPARE(sendButton->text(), QStringLiteral("发 送"));
    QCOMPARE(counters->tx(), qint32(size));
    if (link == Link::Udp) {
        QVERIFY(stopRecording(form().TCPReText));
        QCOMPARE(readFile(files.at(1)), bytes);
        for (const LogLine &line : logLines(files.at(2))) {
            // At most 1472 bytes a datagram, so the file of 102403 bytes needs at least 70 of
            // them.
            QVERIFY(line.count <= 1472);
        }
        QCOMPARE(form().TCPRxCount(), qint32(size));
    }
    QVERIFY(m_answerer->shown.isEmpty());
    // The send box goes out again as before.
    click(sendButton);
    // The 10 bytes of the box's text are added to the file's count, which shows that ordinary
    // sending works again.
    QTRY_COMPARE(counters->tx(), qint32(size + 10));
}

void tst_PanelFiles::fileThatCannotBeReadIsNotSent_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << QStringLiteral("missing.bin");
    QTest::newRow("a directory") << QStringLiteral("folder");
}

void tst_PanelFiles::fileThatCannotBeReadIsNotSent()
{
    QFETCH(QString, name);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    const QString path = m_dir->filePath(name);
    PanelView &files = form().networkPanel()->view();
    // Goes straight to the panel, past the dialog. The refusal must come at once: a false result
    // and one box, with no send begun.
    QVERIFY(!files.sendFile(path));
    QCOMPARE(m_answerer->shown.size(), 1);
    QVERIFY(m_answerer->shown.first().text.contains(path));
    QVERIFY(!files.isSendingFile());
    QCOMPARE(form().TCPSend->text(), QStringLiteral("发 送"));
    // Gives wrongly sent bytes time to arrive before both ends are checked for none.
    QTest::qWait(50);
    QCOMPARE(peer->bytesAvailable(), 0);
    QCOMPARE(form().TCPTxCount(), 0);
}

void tst_PanelFiles::stoppedOrLostSendLeavesWhatWent_data()
{
    QTest::addColumn<bool>("peerLeaves");
    QTest::newRow("stopped from the menu") << false;
    QTest::newRow("peer leaves") << true;
}

// A peer that reads nothing holds the file back; stopping, or the peer leaving, ends the send
// with TX at what the link took.
void tst_PanelFiles::stoppedOrLostSendLeavesWhatWent()
{
    QFETCH(bool, peerLeaves);

    // Far more than the queues between the two ends can hold, so the send cannot finish while the
    // peer is not reading.
    const QByteArray bytes = randomBytes(64 * 1024 * 1024, 9);
    const QString path = m_dir->filePath(QStringLiteral("big.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    // At this limit Qt stops taking bytes from the system's socket. As the test does not read
    // either, TCP soon holds the window back.
    peer->setReadBufferSize(64 * 1024);
    m_answerer->paths << path;
    QVERIFY(pickFromMenu(form().TCPSeText, QStringLiteral("发送文件(&F)…")));
    // A percentage on the button shows the send under way. On failure the message lists the boxes
    // and dialogs that came instead.
    QTRY_VERIFY2(form().TCPSend->text().endsWith(u'%'),
        qPrintable(form().TCPSend->text() + m_answerer->texts().join(u'|')
            + m_answerer->fileDialogs.join(u'|')));
    QTRY_VERIFY(form().TCPTxCount() > 0);
    // Sending the box meanwhile waits.
    const qint32 before = form().TCPTxCount();
    // A second file cannot be started while one is being sent.
    QVERIFY(!pickFromMenu(form().TCPSeText, QStringLiteral("发送文件(&F)…")));
    if (peerLeaves) {
        peer->abort();
        QTRY_COMPARE(form().TCPStatus->text(), QStringLiteral("未连接"));
    } else {
        QVERIFY(pickFromMenu(form().TCPSeText, QStringLiteral("停止发送(&O)")));
    }
    QCOMPARE(form().TCPSend->text(), QStringLiteral("发 送"));
    QVERIFY(!form().networkPanel()->view().isSendingFile());
    const qint32 tx = form().TCPTxCount();
    QVERIFY(tx >= before);
    // If the whole file had gone, stopping it would have been tested on nothing.
    QVERIFY(tx < bytes.size());
    if (peerLeaves) {
        // A peer that leaves takes nothing more: what still waited for it is never counted.
        QTest::qWait(50);
        QCOMPARE(form().TCPTxCount(), tx);
        return;
    }
    // What was on its way when the file stopped reaches the peer and is counted as it goes;
    // nothing follows it.
    QByteArray received;
    // 0 lifts the limit, so the peer now takes everything that was held back.
    peer->setReadBufferSize(0);
    // Ends after a wait of 100 ms that brought nothing new. Starting seen at -1 forces the first
    // round, when received is still empty.
    for (qsizetype seen = -1; seen != received.size();) {
        seen = received.size();
        QTest::qWait(100);
        received += peer->readAll();
    }
    QVERIFY(received.size() < bytes.size());
    // The peer has an unbroken beginning of the file, with nothing missing or mixed in before the
    // stop.
    QVERIFY(received == bytes.first(received.size()));
    QTRY_COMPARE(qsizetype(form().TCPTxCount()), received.size());
}

void tst_PanelFiles::closeMidSendCountsOnlyWhatWent_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("slowPeer");
    QTest::newRow("tcp file, peer stopped reading") << Link::Tcp << false << false;
    QTest::newRow("tcp file, peer reading slowly") << Link::Tcp << false << true;
    QTest::newRow("tcp automatic sending, peer stopped reading") << Link::Tcp << true << false;
    QTest::newRow("tcp automatic sending, peer reading slowly") << Link::Tcp << true << true;
    QTest::newRow("pty file, device stopped reading") << Link::Pty << false << false;
    QTest::newRow("pty automatic sending, device stopped reading") << Link::Pty << true << false;
}

// The far end falls behind while the window sends; the link is closed with the link's queue
// full. TX and the .tx file hold what reached the far end, and the .log says what was dropped.
void tst_PanelFiles::closeMidSendCountsOnlyWhatWent()
{
    QFETCH(Link, link);
    QFETCH(bool, automatic);
    QFETCH(bool, slowPeer);

    const bool tcp = link == Link::Tcp;
    TextArea *receiveBox = tcp ? form().TCPReText : form().COMReText;
    TextArea *sendBox = tcp ? form().TCPSeText : form().COMSeText;
    QCheckBox *autoBox = tcp ? form().TCPCheckAuto : form().COMCheckAuto;
    const LinkCounters &counters
        = tcp ? form().networkSession()->counters() : form().serialSession()->counters();
    const QString folder = m_dir->filePath(QStringLiteral("records"));
    // Recording starts before the link is opened, so the .tx file covers it from the first byte
    // and can be compared with all that the far end received.
    QVERIFY(startRecording(receiveBox, folder));
    const QStringList files = tcp ? form().networkPanel()->view().recordingFiles()
                                  : form().serialPanel()->view().recordingFiles();
    QCOMPARE(files.size(), 3);

    QTcpSocket *peer = nullptr;
    if (tcp) {
        peer = connectNetworkPanel();
        QVERIFY(peer);
        // Taken off the system's queue no faster than this, so the window's queue fills.
        peer->setReadBufferSize(64 * 1024);
    } else {
        QVERIFY(openPort());
    }
    QByteArray received;
    QTimer slowReader;
    // About 800 KB/s, well below what the window sends.
    constexpr qint64 slowPiece = 8 * 1024;
    constexpr int slowPeriodMs = 10;
    // Started in the slow-peer rows alone, which are all TCP; in the pty rows peer is null.
    connect(&slowReader, &QTimer::timeout, this, [&] { received += peer->read(slowPiece); });
    if (slowPeer) {
        slowReader.start(slowPeriodMs);
    }

    // What the window would send if the far end took all of it.
    QByteArray stream;
    if (automatic) {
        const QByteArray box = QByteArray("abcdefghijklmnopqrstuvwxyz0123456789").repeated(1000);
        sendBox->setText(QString::fromLatin1(box));
        (tcp ? form().TCPTextTimer : form().COMTextTimer)->setText(QStringLiteral("1"));
        click(autoBox);
        QVERIFY(autoBox->isChecked());
        // The box's 36000 bytes over and over: 7,200,000 bytes for TCP and 720,000 for the pty,
        // meant to be longer than what can go out before the close.
        stream = box.repeated(tcp ? 200 : 20);
    } else {
        stream = randomBytes(tcp ? 48 * 1024 * 1024 : 4 * 1024 * 1024, 21);
        const QString path = m_dir->filePath(QStringLiteral("big.bin"));
        QVERIFY(writeFile(path, stream));
        m_answerer->paths << path;
        QVERIFY(pickFromMenu(sendBox, QStringLiteral("发送文件(&F)…")));
    }
    // Sending goes on until the queues on the way are full: TX stands still, or grows no faster
    // than the far end reads. A pseudo-terminal takes less than one send, so nothing is counted
    // before the close tells the part that went.
    if (tcp) {
        QTRY_VERIFY(counters.tx() > 256 * 1024);
    } else {
        QTest::qWait(500);
    }
    constexpr int settleMs = 300;
    // Growth still counted as standing still: twice what the slow reader takes in one wait, 2 *
    // 8192 * 30 = 491520 bytes. For a peer that reads nothing it is 0.
    const qint64 readMeanwhile = slowPeer ? 2 * slowPiece * (settleMs / slowPeriodMs) : 0;
    for (const QDeadlineTimer deadline(floodTimeoutMs);;) {
        QVERIFY(!deadline.hasExpired());
        const qint32 seen = counters.tx();
        QTest::qWait(settleMs);
        if (counters.tx() - seen <= readMeanwhile) {
            break;
        }
    }
    // Something must be left unsent, or the close would have nothing to drop.
    QVERIFY(counters.tx() < stream.size());
    if (automatic) {
        // The close button waits while automatic sending runs.
        click(autoBox);
        QVERIFY(!autoBox->isChecked());
    }
    if (tcp) {
        click(form().TCPClose);
        QCOMPARE(form().TCPStatus->text(), QStringLiteral("未连接"));
    } else {
        click(form().COMOpen);
        QVERIFY(!form().MSComm1->PortOpen());
    }
    slowReader.stop();
    // Read after the close, which settles TX at what really went; before it, bytes still waiting
    // in the queue could be included.
    const qint32 sent = counters.tx();

    // The far end reads all that reached it.
    const QDeadlineTimer deadline(floodTimeoutMs);
    if (tcp) {
        peer->setReadBufferSize(0);
        // Goes on until the peer has seen the disconnect and its buffer is empty, since data can
        // still be waiting after the state has changed.
        while (!deadline.hasExpired()
            && (peer->state() != QAbstractSocket::UnconnectedState || peer->bytesAvailable() > 0)) {
            QTest::qWait(5);
            received += peer->readAll();
        }
    } else {
        // The pty gives no end mark here, so a read that brings nothing within its 300 ms ends the
        // loop.
        for (QByteArray piece = m_window->pty().read(1024 * 1024, 300); !piece.isEmpty();
             piece = m_window->pty().read(1024 * 1024, 300)) {
            received += piece;
        }
    }
    QVERIFY(!deadline.hasExpired());
    // Three views of the same bytes have to agree: the counter here, the start of the intended
    // stream, and the .tx file below.
    QCOMPARE(received.size(), qsizetype(sent));
    QVERIFY(stream.startsWith(received));
    QVERIFY(stopRecording(receiveBox));
    QVERIFY(readFile(files.at(1)) == received);

    // The log names what stayed behind, before the close.
    const QList<LogLine> lines = logLines(files.at(2));
    QVERIFY(linesTile(lines, QStringLiteral("TX"), received));
    QStringList events;
    for (const LogLine &line : lines) {
        if (!line.event.isEmpty()) {
            events << line.event;
        }
    }
    const QStringList dropped = events.filter(QStringLiteral("dropped"));
    QCOMPARE(dropped.size(), 1);
    // The number may not be 0: a drop is logged when something was left behind.
    static const QRegularExpression droppedLine(QStringLiteral("^dropped ([1-9][0-9]*) unsent$"));
    QVERIFY2(droppedLine.match(dropped.first()).hasMatch(), qPrintable(dropped.first()));
    // The drop comes directly before the close in the log, with no other event between them.
    QCOMPARE(events.at(events.indexOf(dropped.first()) + 1), QStringLiteral("closed"));
    QCOMPARE(form().TCPSend->text(), QStringLiteral("发 送"));
    QCOMPARE(form().COMSend->text(), QStringLiteral("发 送"));
    QVERIFY(m_answerer->shown.isEmpty());
}

// TX zeroed while the socket's queue is full: what the close then drops was counted before the
// zero, so TX stays at 0.
void tst_PanelFiles::zeroedTxStaysAtZeroAfterADrop()
{
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    peer->setReadBufferSize(64 * 1024);
    // 40000 bytes a send, so it takes at least 27 sends to pass the 1 MiB waited for below.
    form().TCPSeText->setText(QStringLiteral("0123456789").repeated(4000));
    form().TCPTextTimer->setText(QStringLiteral("1"));
    click(form().TCPCheckAuto);
    QTRY_VERIFY(form().TCPTxCount() > 1024 * 1024);
    for (const QDeadlineTimer deadline(floodTimeoutMs);;) {
        QVERIFY(!deadline.hasExpired());
        const qint32 seen = form().TCPTxCount();
        QTest::qWait(300);
        // A count unchanged over 300 ms means that the queue is full and the peer takes nothing
        // more.
        if (form().TCPTxCount() == seen) {
            break;
        }
    }
    // Automatic sending has to end first: the close button waits while it runs, and a further send
    // would raise TX again after the zeroing.
    click(form().TCPCheckAuto);
    // A double click on the counter sets it to zero while the queue still holds bytes that were
    // already counted.
    QTest::mouseDClick(form().TCPCountTx, Qt::LeftButton);
    QCOMPARE(form().TCPTxCount(), 0);
    click(form().TCPClose);
    QCOMPARE(form().TCPStatus->text(), QStringLiteral("未连接"));
    // Taking the dropped bytes off the zeroed counter would make it negative.
    QCOMPARE(form().TCPTxCount(), 0);
    QCOMPARE(form().TCPCountTx->text(), QStringLiteral("TX：0"));
}

// The window and its timers need the application object and event loop that this main sets up.
QTEST_MAIN(tst_PanelFiles)
#include "tst_panelfiles.moc"
