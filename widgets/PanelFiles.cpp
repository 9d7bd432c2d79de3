/*
 * Adds saving, recording and file sending to a panel's two text boxes through their context menus.
 * Arrivals, sent bytes and link events go to m_recorder, and are ignored while it is not
 * recording. A file goes out through pump(), which reads m_source piece by piece into the writer
 * given by setFileLink(); that call must come before sendFile() can succeed. pump() is driven on
 * by m_retry and by linkHasRoom(), and endFile() is the one way out, whether the file is done,
 * stopped, unreadable or cut off with the link.
 */
#include "widgets/PanelFiles.h"

#include "session/LinkCounters.h"
#include "widgets/TextArea.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A file piece loop yields to the event loop after this long, so a link that takes everything
// (UDP) cannot freeze the window.
constexpr qint64 pumpTurnMs = 5;
// Used when the link took less than it was offered; linkHasRoom() may come sooner and ends the
// wait.
constexpr int retryMs = 10;

// Until a folder is chosen the dialogs start in the program's folder among the user's documents,
// made when first wanted, so that an OK at once does not spill the files into the home folder.
QString startFolder(const QString &chosen)
{
    if (!chosen.isEmpty()) {
        return chosen;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/tessaline");
    // mkpath() also returns true for a folder already there, so the home folder serves only where
    // none can be made.
    return QDir().mkpath(folder) ? folder : QDir::homePath();
}

} // namespace

// The frame's title and the button's caption are kept as they stand now, since a recording mark
// and a percentage later overwrite them and they must be put back.
PanelFiles::PanelFiles(const Parts &parts, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
    , m_frameTitle(parts.receiveFrame->title())
    , m_sendCaption(parts.sendButton->text())
{
    m_save = new QAction(QStringLiteral("保存接收区(&S)…"), this);
    m_record = new QAction(QStringLiteral("记录到文件(&L)…"), this);
    m_stopRecording = new QAction(QStringLiteral("停止记录(&O)"), this);
    m_sendFile = new QAction(QStringLiteral("发送文件(&F)…"), this);
    m_stopSending = new QAction(QStringLiteral("停止发送(&O)"), this);
    parts.receiveBox->setMenuCommands(
        TextArea::Menu::Reading, { m_save, m_record, m_stopRecording });
    parts.sendBox->setMenuCommands(TextArea::Menu::Editing, { m_sendFile, m_stopSending });

    connect(m_save, &QAction::triggered, this, &PanelFiles::saveReceiveBox);
    connect(m_record, &QAction::triggered, this, &PanelFiles::chooseRecordingFolder);
    connect(m_stopRecording, &QAction::triggered, this, &PanelFiles::stopRecording);
    connect(m_sendFile, &QAction::triggered, this, &PanelFiles::chooseFileToSend);
    connect(m_stopSending, &QAction::triggered, this, &PanelFiles::stopSendingFile);
    // linkUp is a plain function with no signal behind it, so the commands are enabled afresh each
    // time a menu opens.
    connect(parts.receiveBox, &TextArea::menuAboutToShow, this, &PanelFiles::updateCommands);
    connect(parts.sendBox, &TextArea::menuAboutToShow, this, &PanelFiles::updateCommands);
    connect(&m_recorder, &Recorder::failed, this, &PanelFiles::onRecordingFailed);
    connect(&m_recorder, &Recorder::fellBehind, this, &PanelFiles::onRecordingFellBehind);
    connect(&m_recorder, &Recorder::writerBehind, this, &PanelFiles::recordingBehind);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PanelFiles::pump);
    updateCommands();
}

bool PanelFiles::startRecording(const QString &folder, QString *reason)
{
    const bool started = m_recorder.start(folder, m_parts.prefix, reason);
    showRecording();
    return started;
}

void PanelFiles::stopRecording()
{
    m_recorder.stop();
    showRecording();
}

// Losses go to the log and not to a message box. A loss with a reason is a failed write; one
// without is data still unwritten when the time ran out, with held telling how much the file has.
void PanelFiles::finishRecording(const QDeadlineTimer &deadline)
{
    for (const Recorder::Loss &loss : m_recorder.finish(deadline)) {
        if (!loss.reason.isEmpty()) {
            qWarning("tessaline: recording stopped, cannot write %s: %s", qPrintable(loss.file),
                qPrintable(loss.reason));
        } else {
            qWarning("tessaline: recording incomplete, %s holds %lld bytes: the disk did not take "
                     "the rest in %d s",
                qPrintable(loss.file), loss.held, Recorder::FinishTimeoutMs / 1000);
        }
    }
    showRecording();
}

void PanelFiles::recordArrival(const Arrival &arrival)
{
    if (!m_recorder.isRecording()) {
        return;
    }
    if (arrival.datagrams.isEmpty()) {
        m_recorder.recordRx(arrival.bytes);
        return;
    }
    // Each datagram runs to the next one's offset, the last to the end of the bytes: offsets 0 and
    // 5 in 12 bytes give pieces of 5 and 7. The offsets must therefore rise.
    for (qsizetype i = 0; i < arrival.datagrams.size(); ++i) {
        const Arrival::Datagram &datagram = arrival.datagrams[i];
        const qsizetype end = i + 1 < arrival.datagrams.size() ? arrival.datagrams[i + 1].offset
                                                               : arrival.bytes.size();
        m_recorder.recordRx(
            arrival.bytes.sliced(datagram.offset, end - datagram.offset), datagram.from);
    }
}

void PanelFiles::recordSent(const QByteArray &bytes)
{
    if (m_recorder.isRecording()) {
        m_recorder.recordTx(bytes);
    }
}

void PanelFiles::recordLinkEvent(const QString &what)
{
    if (m_recorder.isRecording()) {
        m_recorder.recordEvent(what);
    }
}

// writer returns how many bytes it took, which may be fewer than offered. linkUp may be empty, and
// the link then counts as up.
void PanelFiles::setFileLink(Writer writer, qint64 pieceSize, std::function<bool()> linkUp)
{
    m_writer = std::move(writer);
    m_pieceSize = pieceSize;
    m_linkUp = std::move(linkUp);
}

void PanelFiles::linkHasRoom()
{
    if (isSendingFile()) {
        pump();
    }
}

void PanelFiles::linkEnded()
{
    if (isSendingFile()) {
        endFile();
    }
}

// True means that sending began, and a small file may already be finished by then. A second file
// is refused while one is under way.
bool PanelFiles::sendFile(const QString &path)
{
    if (isSendingFile() || !m_writer || (m_linkUp && !m_linkUp())) {
        return false;
    }
    QString reason;
    if (!m_source.open(path, &reason)) {
        showFailure(QStringLiteral("无法读取文件：%1\n%2").arg(path, reason));
        return false;
    }
    // No percentage equals -1, so pump() shows the first one even when it is 0.
    m_percentShown = -1;
    updateCommands();
    pump();
    return true;
}

void PanelFiles::stopSendingFile()
{
    if (isSendingFile()) {
        endFile();
    }
}

void PanelFiles::keepFoldersIn(PanelFiles &owner)
{
    // Connecting foldersChanged to itself would make one emit recurse without end.
    if (&owner == this) {
        return;
    }
    m_folders = &owner;
    connect(this, &PanelFiles::foldersChanged, &owner, &PanelFiles::foldersChanged);
}

void PanelFiles::saveReceiveBox()
{
    const QString suggested = startFolder(lastRecordingFolder()) + u'/' + m_parts.prefix
        + QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-HHmmss"))
        + QStringLiteral(".txt");
    const QString path
        = QFileDialog::getSaveFileName(window(), QStringLiteral("保存接收区"), suggested);
    if (path.isEmpty()) {
        return;
    }
    // Saving goes through a new file moved into place, which would turn a device or a FIFO into
    // a plain file; only a file (or a link to one) is written over.
    const QFileInfo chosen(path);
    if (chosen.exists() && !chosen.isFile()) {
        showFailure(QStringLiteral("无法保存：%1\n不是普通文件").arg(path));
        return;
    }
    // The text as the box holds it, line breaks as they came.
    const QByteArray text = m_parts.receiveBox->Text().toUtf8();
    // QSaveFile writes beside the target and replaces it only in commit(), so a failure at any of
    // the three steps leaves an old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        showFailure(QStringLiteral("无法保存：%1\n%2").arg(path, file.errorString()));
        return;
    }
    setLastRecordingFolder(QFileInfo(path).absolutePath());
    Q_EMIT foldersChanged();
}

void PanelFiles::chooseRecordingFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        window(), QStringLiteral("记录到文件"), startFolder(lastRecordingFolder()));
    if (folder.isEmpty()) {
        return;
    }
    // Kept before the recording is tried, so the next dialog starts here even if it fails.
    setLastRecordingFolder(folder);
    Q_EMIT foldersChanged();
    QString reason;
    if (!startRecording(folder, &reason)) {
        showFailure(QStringLiteral("无法记录到：%1\n%2").arg(folder, reason));
    }
}

void PanelFiles::chooseFileToSend()
{
    const QString path = QFileDialog::getOpenFileName(
        window(), QStringLiteral("发送文件"), startFolder(lastFileFolder()));
    if (path.isEmpty()) {
        return;
    }
    setLastFileFolder(QFileInfo(path).absolutePath());
    Q_EMIT foldersChanged();
    sendFile(path);
}

void PanelFiles::updateCommands()
{
    m_record->setEnabled(!isRecording());
    m_stopRecording->setEnabled(isRecording());
    m_sendFile->setEnabled(!isSendingFile() && m_writer && (!m_linkUp || m_linkUp()));
    m_stopSending->setEnabled(isSendingFile());
}

void PanelFiles::showRecording()
{
    m_parts.receiveFrame->setTitle(
        isRecording() ? m_frameTitle + RecordingMark.toString() : m_frameTitle);
    m_parts.receiveFrame->setToolTip(isRecording() ? m_recorder.files().join(u'\n') : QString());
    updateCommands();
}

void PanelFiles::pump()
{
    m_retry.stop();
    QElapsedTimer turn;
    turn.start();
    while (isSendingFile()) {
        // peek() leaves the piece in the source and consume() drops only what the link took: of
        // 1000 bytes with 600 taken, the other 400 lead the next piece, and 600 are counted as
        // sent.
        const QByteArray piece = m_source.peek(m_pieceSize);
        if (piece.isEmpty()) {
            if (m_source.hasError()) {
                // Put together before endFile() closes the source it reads from.
                const QString text = QStringLiteral("无法读取文件：%1\n%2")
                                         .arg(m_source.path(), m_source.errorString());
                endFile();
                reportFailure(text);
            } else if (m_source.atEnd()) {
                endFile();
            }
            return;
        }
        const qint64 taken = m_writer(piece);
        m_source.consume(taken);
        m_parts.counters->addTx(taken);
        if (taken < piece.size()) {
            m_retry.start(retryMs);
            break;
        }
        if (turn.elapsed() >= pumpTurnMs) {
            // Zero lets waiting events run and then goes on at once with the rest.
            m_retry.start(0);
            break;
        }
    }
    // If the file ended in the loop, endFile() has already put the caption back, and a percentage
    // must not overwrite it.
    if (isSendingFile() && m_source.percent() != m_percentShown) {
        m_percentShown = m_source.percent();
        m_parts.sendButton->setText(QStringLiteral("%1%").arg(m_percentShown));
    }
}

void PanelFiles::endFile()
{
    m_retry.stop();
    m_source.close();
    m_parts.sendButton->setText(m_sendCaption);
    updateCommands();
}

void PanelFiles::onRecordingFailed(const QString &file, const QString &reason)
{
    showRecording();
    reportFailure(QStringLiteral("记录已停止，无法写入：%1\n%2").arg(file, reason));
}

void PanelFiles::showFailure(const QString &text) const
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("提示"), text, QMessageBox::Ok, window());
    box.exec();
}

void PanelFiles::onRecordingFellBehind(const QString &file, qint64 bytes)
{
    showRecording();
    reportFailure(
        QStringLiteral("记录已停止，磁盘写入跟不上：%1\n文件存有 %2 字节").arg(file).arg(bytes));
}

// Unlike showFailure(), this returns at once: open() does not wait for an answer, so pump() and
// the recorder's signals are not held up. The box deletes itself when closed.
void PanelFiles::reportFailure(const QString &text) const
{
    auto *box = new QMessageBox(
        QMessageBox::Critical, QStringLiteral("提示"), text, QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QWidget *PanelFiles::window() const
{
    // Asked at each call, so a dialog belongs to the window the receive box is in at that moment.
    return m_parts.receiveBox->window();
}
