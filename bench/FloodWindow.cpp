/*
 * Runs one benchmark case against the real window and returns its rate, longest stall, peak memory
 * and whether it was complete. A flood case prepares the box and the recording where it uses them,
 * opens the link, and sends from a thread while serveUntil runs the window's events on this one,
 * until the received count, a quiet spell or the timeout ends it. The file cases turn this round,
 * with a FloodReader at the far end. After a flood, the recording and a full box are compared with
 * what was sent.
 */
#include "bench/FloodWindow.h"

#include "app/Form1.h"
#include "bench/FloodCheck.h"
#include "bench/FloodReader.h"
#include "bench/FloodTraffic.h"
#include "bench/StallProbe.h"
#include "components/SerialPortComponent.h"
#include "components/SocketComponent.h"
#include "net/NetworkPanel.h"
#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"
#include "serial/SerialPanel.h"
#include "tests/support/FreePorts.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/PlainSockets.h"
#include "tests/support/UserActions.h"
#include "tests/support/WatchedPort.h"
#include "widgets/FindWindow.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Shorter than the 120 s the table gives a child process, so a stuck case can still report an
// incomplete result before it is killed.
constexpr int caseTimeoutMs = 90000;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The flood ends when the panel's count first reaches its size, stamped right after the panel
// handled the arrival that took it there: the probe's ticks would round a flood of 10 ms up
// to 20. A flood that never got there ends when the waiting does.
void stampEnd(qint64 count, qint64 total, Clock::time_point *end)
{
    // A default time point means "not stamped yet", so later arrivals leave the first stamp alone.
    // Passing total as the count as well forces a stamp if there is none.
    if (count >= total && *end == Clock::time_point()) {
        *end = Clock::now();
    }
}

} // namespace

FloodWindow::FloodWindow(bool recording, bool stamps, bool kept)
    : m_stamps(stamps)
    , m_kept(kept)
{
    // Every arrival of a flood kept for a test's eyes would be memory the window never uses.
    m_window.port().keepArrivals = false;
    // The folder is also the flag for recording: without it startRecording and recordedWhole just
    // report success.
    if (recording) {
        m_records = std::make_unique<QTemporaryDir>();
    }
}

bool FloodWindow::isValid() const
{
    return m_window.isValid() && (!m_records || m_records->isValid());
}

FloodResult FloodWindow::serial(bool random, bool hex, qint64 total)
{
    Form1 &form = m_window.form();
    if (hex) {
        click(form.COMCheckReHex);
    }
    PanelView &files = form.serialPanel()->view();
    showStamps(files);
    const QByteArray block = floodBlock(random);
    // The order matters: the box is full and the recording runs before the port opens, so the
    // first byte of the flood already meets both.
    if ((m_kept && !fillBox(form.COMReText, hex, block)) || !startRecording(files)
        || !openSerial()) {
        // The stall of -1 means it was not measured, and the false marks the case incomplete in
        // the table.
        return { 0, -1, 0, false };
    }
    Clock::time_point end;
    // Qt calls slots in the order they were connected, so this one has to come after the panel's
    // own for the count to include the arrival already.
    const QMetaObject::Connection stamp = QObject::connect(form.MSComm1,
        &SerialPortComponent::OnComm, &form, [&] { stampEnd(form.COMRxCount(), total, &end); });
    const auto start = Clock::now();
    // The flood needs a thread of its own because this one has to run the window's events, or
    // nothing would drain the pty.
    std::thread writer([&] { flood(m_window.pty().masterDescriptor(), block, total); });
    const StallProbe probe = serveUntil([&] { return form.COMRxCount() >= total; }, caseTimeoutMs);
    QObject::disconnect(stamp);
    // Stamps the end now if the flood never reached its total; otherwise it changes nothing.
    stampEnd(total, total, &end);
    writer.join();
    // recordedWhole stands first because it also stops the recording, which has to happen even
    // when the box turns out wrong.
    const bool recorded = recordedWhole(files, block, form.COMRxCount())
        && keptTheEnd(form.COMReText, hex, block, total);
    click(form.COMOpen);
    // Uses the bytes counted, not the total asked for, so a timed-out case shows the rate it
    // really had. 20,000,000 bytes in 2 s give 10 MB/s.
    return { double(form.COMRxCount()) / MB / seconds(end - start), probe.longestMs, peakRssKb(),
        probe.finished && recorded };
}

FloodResult FloodWindow::tcp(bool server, bool hex, qint64 total)
{
    Form1 &form = m_window.form();
    if (hex) {
        click(form.TCPCheckReHex);
    }
    PanelView &files = form.networkPanel()->view();
    showStamps(files);
    const QByteArray block = floodBlock(false);
    if ((m_kept && !fillBox(form.TCPReText, hex, block)) || !startRecording(files)) {
        return { 0, -1, 0, false };
    }
    std::atomic<bool> release = false;
    // The peer's start time in raw clock ticks, shared between the threads; 0 means it has not
    // started sending.
    std::atomic<Clock::rep> started = 0;
    auto send = [&](int fd) {
        // Taken once the connection stands and just before the first write, so the rate leaves out
        // the time spent connecting.
        started = Clock::now().time_since_epoch().count();
        flood(fd, block, total);
        // Held open until the window has it all, so the close never races the last bytes.
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    };
    int listenFd = -1;
    std::thread peer;
    if (server) {
        const quint16 port = freeTcpPort();
        if (!listenPanel(form, port)) {
            return { 0, -1, 0, false };
        }
        // The port is captured by value because it goes out of scope with this branch while the
        // thread runs on.
        peer = std::thread([&, port] { send(connectToLoopback(port)); });
    } else {
        quint16 port = 0;
        listenFd = listenOnLoopback(&port);
        peer = std::thread([&] { send(::accept(listenFd, nullptr, nullptr)); });
        if (!connectPanel(form, port)) {
            // The peer still waits in accept(2).
            ::shutdown(listenFd, SHUT_RDWR);
            // After the shutdown accept returns -1 and the peer's first write fails, but it then
            // waits for release; without this the join would never return.
            release = true;
            peer.join();
            ::close(listenFd);
            return { 0, -1, 0, false };
        }
    }
    Clock::time_point end;
    const QMetaObject::Connection stamp = QObject::connect(form.Winsock1,
        &SocketComponent::DataArrival, &form, [&] { stampEnd(form.TCPRxCount(), total, &end); });
    // Keeps the window's events going while the peer connects. The probe starts only afterwards,
    // so this wait is not timed as a stall.
    while (started == 0) {
        QCoreApplication::processEvents();
    }
    const StallProbe probe = serveUntil([&] { return form.TCPRxCount() >= total; }, caseTimeoutMs);
    QObject::disconnect(stamp);
    stampEnd(total, total, &end);
    // Set only after the end is stamped: the peer then closes its socket and can be joined.
    release = true;
    peer.join();
    if (listenFd >= 0) {
        ::close(listenFd);
    }
    const bool recorded = recordedWhole(files, block, form.TCPRxCount())
        && keptTheEnd(form.TCPReText, hex, block, total);
    // Both threads read the same steady clock, so the peer's ticks can be set against the end
    // stamped here.
    const auto start = Clock::time_point(Clock::duration(started.load()));
    return { double(form.TCPRxCount()) / MB / seconds(end - start), probe.longestMs, peakRssKb(),
        probe.finished && recorded };
}

FloodResult FloodWindow::udp(int burst, int singles, int pauseMs)
{
    Form1 &form = m_window.form();
    const quint16 port = freeUdpPort();
    PanelView &files = form.networkPanel()->view();
    if (!startRecording(files) || !bindPanel(form, port)) {
        return { 0, -1, 0, false };
    }
    std::atomic<bool> sent = false;
    std::thread sender([&] {
        sendDatagrams(port, burst, singles);
        sent = true;
    });
    // Blocks the window's own thread, so arriving datagrams wait in the socket's buffer. The probe
    // is not running yet, so the pause itself does not count as a stall.
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    // Done once everything is sent and nothing more came for 300 ms.
    qint32 lastCount = -1;
    // UDP may lose datagrams, so there is no total to wait for, only silence.
    auto quietSince = Clock::now();
    const StallProbe probe = serveUntil(
        [&] {
            const auto now = Clock::now();
            // A sender that is still at work keeps resetting the quiet time, so a slow sender
            // cannot end the case early. The initial -1 makes the first check reset it too.
            if (form.TCPRxCount() != lastCount || !sent) {
                lastCount = form.TCPRxCount();
                quietSince = now;
                return false;
            }
            return now - quietSince > std::chrono::milliseconds(300);
        },
        caseTimeoutMs);
    sender.join();
    const bool recorded = recordedWhole(files, udpDatagram(), form.TCPRxCount());
    // The rate field holds a number of datagrams here: 6,400,000 bytes counted are 100,000
    // datagrams of 64.
    return { double(form.TCPRxCount()) / udpSize, probe.longestMs, peakRssKb(),
        probe.finished && recorded };
}

FloodResult FloodWindow::sendFileTcp(qint64 total)
{
    quint16 port = 0;
    const int listenFd = listenOnLoopback(&port);
    // The panel can connect before anyone accepts, since the system completes the connection in
    // the listen queue; the reader gets the listening socket and takes it from there.
    if (listenFd < 0 || !connectPanel(m_window.form(), port)) {
        return { 0, -1, 0, false };
    }
    const FloodResult result
        = sendFile(m_window.form().networkPanel()->view(), listenFd, true, total);
    ::close(listenFd);
    return result;
}

FloodResult FloodWindow::sendFileSerial(qint64 total)
{
    if (!openSerial()) {
        return { 0, -1, 0, false };
    }
    return sendFile(
        m_window.form().serialPanel()->view(), m_window.pty().masterDescriptor(), false, total);
}

FloodResult FloodWindow::sendFile(PanelView &files, int fd, bool listening, qint64 total)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flood"));
    const QByteArray block = floodBlock(true);
    if (!writeFloodFile(path, block, total)) {
        return { 0, -1, 0, false };
    }
    // Set up before the clock starts and before the panel sends, so the far end is ready for the
    // first byte.
    FloodReader reader(fd, listening, block, total);
    const auto start = Clock::now();
    if (!files.sendFile(path)) {
        return { 0, -1, 0, false };
    }
    // Also waits for the panel to finish with the file, because the temporary folder is removed
    // when this method returns.
    const StallProbe probe
        = serveUntil([&] { return reader.isDone() && !files.isSendingFile(); }, caseTimeoutMs);
    const bool whole = reader.waitDone(0);
    // The reader's own stamp leaves out the time the window took to notice. Without the whole file
    // there is no such moment, so the present has to do.
    const auto end = whole ? reader.doneAt() : Clock::now();
    return { double(reader.received()) / MB / seconds(end - start), probe.longestMs, peakRssKb(),
        probe.finished && whole };
}

bool FloodWindow::fillBox(TextArea *box, bool hex, const QByteArray &block)
{
    if (!pickFromSubmenu(box, QStringLiteral("接收区上限(&K)"), QStringLiteral("16 MB(&6)"))) {
        return false;
    }
    // The loop below adds whole blocks until even the least text they can give fills the box. A
    // byte takes three characters in hex, so if keep were 16 blocks, hex would stop at 6 (6 x 3 =
    // 18) and text at 32.
    const qsizetype keep = KeptSize(ReceiveLimit::Keep16MB);
    QByteArray bytes;
    // A character of text takes at most two bytes of the block.
    while (bytes.size() * (hex ? 3 : 1) < keep * (hex ? 1 : 2)) {
        bytes += block;
    }
    NarrowCodec codec;
    // Goes straight into the box and not over the link: the flood's end is judged by the received
    // count, which must not include these bytes.
    box->apply(hex ? HexArrivalEdit(0, bytes, ReceiveLimit::Keep16MB)
                   : TextArrivalEdit(0, codec.decode(bytes), ReceiveLimit::Keep16MB));
    box->showNow();
    box->moveCaretToEnd();
    // Lets work the fill has queued run now, so that it is not timed as part of the case.
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::processEvents();
    }
    // A box that has just dropped its oldest text counts as full, so the lower mark is the test
    // and not the limit itself.
    return box->Text().size() >= ReceiveDropTo(keep);
}

bool FloodWindow::keptTheEnd(TextArea *box, bool hex, const QByteArray &block, qint64 total) const
{
    if (!m_kept) {
        return true;
    }
    // With 200,000,000 bytes the flood ends 770,560 bytes into its 191st block. The whole block
    // put before that rest covers the case of a rest shorter than the part compared.
    const qsizetype rest = qsizetype(total % block.size());
    // The last two blocks' worth, from a block's start.
    const QByteArray end = block + (rest > 0 ? block.first(rest) : block);
    constexpr qsizetype compared = 1000;
    const QString text = box->Text();
    // compared counts bytes in hex but characters in text, where the decoding starts at a block's
    // start so that it cannot begin inside a character.
    const QString expected = hex ? HexPiecesText(QByteArrayView(end).last(compared))
                                 : NarrowCodec().decode(end).last(compared);
    // Dropped to seven eighths, less the rest of the line the cut fell in.
    return text.size() >= ReceiveDropTo(KeptSize(ReceiveLimit::Keep16MB)) - compared
        && text.size() <= KeptSize(ReceiveLimit::Keep16MB) && text.endsWith(expected);
}

FloodResult FloodWindow::findInFullBox(bool hex, bool matchCase)
{
    Form1 &form = m_window.form();
    if (hex) {
        click(form.TCPCheckReHex);
    }
    TextArea *box = form.TCPReText;
    // Hex searches random bytes and text searches the log lines, so the same flag picks both the
    // view and the block.
    if (!fillBox(box, hex, floodBlock(hex)) || !pickFromMenu(box, QStringLiteral("查找(&F)…"))) {
        return { 0, -1, 0, false };
    }
    FindWindow *find = form.networkPanel()->view().findWindow();
    auto *field = find->findChild<QLineEdit *>(QStringLiteral("FindText"));
    if (!field) {
        return { 0, -1, 0, false };
    }
    // Nowhere in the box: the whole of it is searched.
    field->setText(hex ? QStringLiteral("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF")
                       : QStringLiteral("没有的状态 status MISSING"));
    if (matchCase) {
        click(*find, QStringLiteral("FindMatchCase"));
    }
    bool answered = false;
    // Starts as true so that only an answer that says "no match" can make the case complete.
    bool found = true;
    double ms = 0;
    QElapsedTimer timer;
    const QMetaObject::Connection answer
        = QObject::connect(find, &FindWindow::answered, find, [&](bool match) {
              ms = double(timer.nsecsElapsed()) / 1e6;
              answered = true;
              found = match;
          });
    // Clicked from the probe's event loop, so that its first turn is timed too.
    QTimer::singleShot(0, find, [&] {
        // Started just before the click, so the time runs from the click to the answer.
        timer.start();
        click(*find, QStringLiteral("FindNext"));
    });
    const StallProbe probe = serveUntil([&] { return answered; }, caseTimeoutMs);
    QObject::disconnect(answer);
    // The rate field carries milliseconds. The box must still be full at the end, or the time
    // would stand for a smaller search.
    return { ms, probe.longestMs, peakRssKb(),
        probe.finished && !found
            && box->Text().size() >= ReceiveDropTo(KeptSize(ReceiveLimit::Keep16MB)) };
}

bool FloodWindow::openSerial()
{
    Form1 &form = m_window.form();
    form.ComPort->setCurrentIndex(form.ComPort->findText(QStringLiteral("COM1")));
    click(form.COMOpen);
    // The click returns nothing, so the form's flag tells whether the port opened.
    return form.COMPortOn;
}

bool FloodWindow::startRecording(PanelView &files)
{
    if (!m_records) {
        return true;
    }
    if (!files.startRecording(m_records->path())) {
        return false;
    }
    // An empty list gives an empty name, which the suffix test then rejects.
    m_rxFile = files.recordingFiles().value(0);
    return m_rxFile.endsWith(QStringLiteral(".rx"));
}

void FloodWindow::showStamps(PanelView &view) const
{
    if (m_stamps) {
        // Sets the actions instead of toggling them, so one that is already on stays on.
        for (QAction *show : { view.showStamps(), view.showSent(), view.showAnswerTime() }) {
            show->setChecked(true);
        }
    }
}

bool FloodWindow::recordedWhole(PanelView &files, const QByteArray &block, qint64 received)
{
    if (!m_records) {
        return true;
    }
    // Read before the stop: a recording that ended by itself during the flood makes the case
    // incomplete.
    const bool wasRecording = files.isRecording();
    files.stopRecording();
    // The files are completed off the window's thread.
    while (files.isFinishingRecording()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Compared with the bytes the panel counted, not with the flood's total, so lost datagrams do
    // not count against the recording.
    return wasRecording && FloodCheck::fileHolds(m_rxFile, block, received);
}
