#include "widgets/PanelView.h"

#include "widgets/AutoReplyWindow.h"
#include "widgets/CommandListWindow.h"
#include "widgets/DialogFolders.h"
#include "widgets/EventLabel.h"
#include "widgets/FindWindow.h"
#include "widgets/FrameSpacing.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/Placed.h"
#include "widgets/TextArea.h"

#include "payload/NumberText.h"
#include "payload/ReceiveBacklog.h"
#include "session/AutoReplier.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

namespace {

const QString sampleText = QStringLiteral("tldp.org\r\n");

EventLabel *counterLabel(QWidget *parent, const char *name, const QString &caption, int left,
    int top, int width, int height)
{
    auto *label = captioned<EventLabel>(parent, name, caption, left, top, width, height);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    // From the keyboard, Return or Space zeroes the pair as a double-click does.
    label->setKeyAction(EventLabel::KeyAction::DblClick);
    return label;
}

// A receive box only grows by appends; an undo history of them would be memory for nothing.
TextArea *receivingBox(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *box = place<TextArea>(parent, name, left, top, width, height);
    box->setUndoRedoEnabled(false);
    // Nothing is typed into a receive box, so Tab moves on.
    box->setTabChangesFocus(true);
    return box;
}

// Tab moves on from a send box as from any control; a tab character can still be pasted, or sent
// in hexadecimal as 09.
TextArea *sendingBox(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *box = place<TextArea>(parent, name, left, top, width, height);
    box->setText(sampleText);
    box->setTabChangesFocus(true);
    return box;
}

} // namespace

PanelView::PanelView(QWidget *window, const Layout &layout, LinkSession &session,
    DialogFolders &folders, PeriodicTimer &timer, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_folders(folders)
    , m_timer(timer)
    , m_stamper(session.decoder())
{
    const Names &names = layout.names;
    const int top = layout.top;
    const int countTxWidth = layout.countTxWidth;
    m_panel = frame(window, names.panel, names.panelTitle, 0, top, 7095, 4215);
    m_receiveFrame = frame(m_panel, names.receiveFrame, names.receiveTitle, 120, 240, 3975, 2655);
    m_receiveBox = receivingBox(m_receiveFrame, names.receiveBox, 120, 240, 3735, 2295);
    m_sendFrame = frame(m_panel, names.sendFrame, names.sendTitle, 120, 2880, 3975, 855);
    m_sendBox = sendingBox(m_sendFrame, names.sendBox, 120, 240, 3735, 495);
    m_countTx = counterLabel(
        m_panel, names.countTx, QStringLiteral("TX：0"), 240, 3840, countTxWidth, 255);
    m_countRx
        = counterLabel(m_panel, names.countRx, QStringLiteral("RX：0"), 2520, 3840, 1455, 255);
    m_options = frame(m_panel, names.options, names.optionsTitle, 4200, 240, 2775, 3855);
    m_frameTitle = names.receiveTitle;
    m_counters = std::make_unique<PanelCounters>(session.counters(), m_countTx, m_countRx);

    // The session converts the box's text once after each change, not at every send.
    SendBoxBytes &bytes = session.sendBoxBytes();
    bytes.setReader([box = m_sendBox](qsizetype at, qsizetype size) {
        const TextArea::Piece piece = box->TextPiece(at, size);
        return SendBoxBytes::Piece { piece.text, piece.next };
    });
    connect(m_sendBox, &TextArea::Change, &bytes, &SendBoxBytes::boxChanged);

    m_save = new QAction(QStringLiteral("保存接收区(&S)…"), this);
    m_record = new QAction(QStringLiteral("记录到文件(&L)…"), this);
    m_stopRecording = new QAction(QStringLiteral("停止记录(&O)"), this);
    m_sendFile = new QAction(QStringLiteral("发送文件(&F)…"), this);
    m_stopSending = new QAction(QStringLiteral("停止发送(&O)"), this);
    m_showList = new QAction(QStringLiteral("发送列表(&M)…"), this);
    m_showStamps = new QAction(QStringLiteral("显示时间戳(&I)"), this);
    m_showSent = new QAction(QStringLiteral("显示发送(&E)"), this);
    m_showAnswerTime = new QAction(QStringLiteral("显示应答时间(&G)"), this);
    auto *showsApart = new QAction(this);
    showsApart->setSeparator(true);
    for (QAction *show : { m_showStamps, m_showSent, m_showAnswerTime }) {
        show->setCheckable(true);
        connect(show, &QAction::toggled, this, &PanelView::applyShows);
    }
    m_showReplies = new QAction(QStringLiteral("自动应答(&A)…"), this);
    m_list = std::make_unique<CommandListWindow>(session, folders, names.listTitle);
    m_replies = std::make_unique<AutoReplyWindow>(session.replies(), folders, names.repliesTitle);
    // Closing the main window ends the program even while the list or the rules are open.
    m_list->setAttribute(Qt::WA_QuitOnClose, false);
    m_replies->setAttribute(Qt::WA_QuitOnClose, false);
    m_limitMenu = std::make_unique<QMenu>(QStringLiteral("接收区上限(&K)"));
    m_limitMenu->setObjectName(QString::fromLatin1(names.receiveBox) + QStringLiteral("Limit"));
    m_limits = new QActionGroup(this);
    const QStringList limitCaptions
        = { QStringLiteral("按设计(&D)"), QStringLiteral("1 MB(&1)"), QStringLiteral("16 MB(&6)") };
    for (int limit = 0; limit < limitCaptions.size(); ++limit) {
        QAction *choice = m_limitMenu->addAction(limitCaptions[limit]);
        choice->setCheckable(true);
        choice->setData(limit);
        choice->setChecked(ReceiveLimit(limit) == m_receiveLimit);
        m_limits->addAction(choice);
    }
    connect(m_limits, &QActionGroup::triggered, this,
        [this](QAction *choice) { setReceiveLimit(ReceiveLimit(choice->data().toInt())); });
    m_find = std::make_unique<FindWindow>(
        m_receiveBox, [this] { return m_controls.hexDisplay->isChecked(); },
        QStringLiteral("查找 - ") + names.receiveTitle);
    m_find->setAttribute(Qt::WA_QuitOnClose, false);
    m_showFind = new QAction(QStringLiteral("查找(&F)…"), this);
    m_showFind->setShortcut(QKeySequence::Find);
    m_showFind->setShortcutContext(Qt::WidgetShortcut);
    auto *findNext = new QAction(this);
    findNext->setShortcut(QKeySequence(Qt::Key_F3));
    findNext->setShortcutContext(Qt::WidgetShortcut);
    auto *findPrevious = new QAction(this);
    findPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    findPrevious->setShortcutContext(Qt::WidgetShortcut);
    m_receiveBox->addActions({ m_showFind, findNext, findPrevious });
    connect(m_showFind, &QAction::triggered, m_find.get(), &FindWindow::present);
    connect(findNext, &QAction::triggered, m_find.get(), &FindWindow::findNext);
    connect(findPrevious, &QAction::triggered, m_find.get(), &FindWindow::findPrevious);
    auto *repliesApart = new QAction(this);
    repliesApart->setSeparator(true);
    m_receiveBox->setMenuCommands(TextArea::Menu::Reading,
        { m_save, m_record, m_stopRecording, showsApart, m_showStamps, m_showSent, m_showAnswerTime,
            m_limitMenu->menuAction(), m_showFind, repliesApart, m_showReplies });
    m_sendBox->setMenuCommands(TextArea::Menu::Editing, { m_sendFile, m_stopSending, m_showList });
    connect(m_save, &QAction::triggered, this, &PanelView::saveReceiveBox);
    connect(m_record, &QAction::triggered, this, &PanelView::chooseRecordingFolder);
    connect(m_stopRecording, &QAction::triggered, this, &PanelView::stopRecording);
    connect(m_sendFile, &QAction::triggered, this, &PanelView::chooseFileToSend);
    connect(m_stopSending, &QAction::triggered, this, &PanelView::stopSendingFile);
    connect(m_showList, &QAction::triggered, m_list.get(), &CommandListWindow::present);
    connect(m_showReplies, &QAction::triggered, m_replies.get(), &AutoReplyWindow::present);
    connect(m_receiveBox, &TextArea::menuAboutToShow, this, &PanelView::updateCommands);
    connect(m_sendBox, &TextArea::menuAboutToShow, this, &PanelView::updateCommands);

    connect(m_countTx, &EventLabel::DblClick, this, &PanelView::CountTx_DblClick);
    connect(m_countRx, &EventLabel::DblClick, this, &PanelView::CountRx_DblClick);
    connect(m_receiveBox, &TextArea::DblClick, this, &PanelView::ReText_DblClick);

    connect(&session, &LinkSession::traffic, this, &PanelView::showTraffic);
    m_heldTimer.setSingleShot(true);
    connect(&m_heldTimer, &QTimer::timeout, this, &PanelView::showHeld);
    m_receiveBox->setBeforeRead([this] { showHeld(); });
    // The bytes of what it shows are no use to it any more, and their arrays go back to the link.
    connect(m_receiveBox, &TextArea::heldFrontGone, this, [this] { m_boxBytes.reset(); });
    connect(&session, &LinkSession::linkEnded, this, &PanelView::showLinkEnd);
    connect(&session, &LinkSession::recordingChanged, this, &PanelView::showRecording);
    connect(&session, &LinkSession::recordingFailed, this,
        [this](const QString &file, const QString &reason) {
            reportFailure(QStringLiteral("记录已停止，无法写入：%1\n%2").arg(file, reason));
        });
    connect(&session, &LinkSession::recordingFellBehind, this,
        [this](const QString &file, qint64 bytes) {
            reportFailure(QStringLiteral("记录已停止，磁盘写入跟不上：%1\n文件存有 %2 字节")
                              .arg(file)
                              .arg(bytes));
        });
    connect(&session, &LinkSession::fileStarted, this, &PanelView::showFileStart);
    connect(&session.replies(), &AutoReplier::enabledChanged, this, &PanelView::showReplying);
    connect(&session, &LinkSession::fileProgress, this, &PanelView::showFileProgress);
    connect(&session, &LinkSession::fileEnded, this, &PanelView::showFileEnd);
    connect(&session, &LinkSession::fileFailed, this,
        [this](const QString &path, const QString &reason) {
            reportFailure(QStringLiteral("无法读取文件：%1\n%2").arg(path, reason));
        });
    showReplying();
    updateCommands();
    applyShows();
}

PanelView::~PanelView() = default;

std::tuple<QGroupBox *, QGroupBox *, TextArea *, QGroupBox *, TextArea *, EventLabel *,
    EventLabel *, QGroupBox *>
PanelView::parts() const
{
    return { m_panel, m_receiveFrame, m_receiveBox, m_sendFrame, m_sendBox, m_countTx, m_countRx,
        m_options };
}

void PanelView::attach(const Options &options)
{
    m_controls = options;
    m_sendCaption = options.send->text();
}

bool PanelView::sendBoxReady()
{
    return m_session.sendBoxBytes().ready(
        m_controls.hexSend->isChecked() ? SendBoxBytes::Form::Hex : SendBoxBytes::Form::Text);
}

void PanelView::sendBox()
{
    m_session.sendBox(
        m_controls.hexSend->isChecked() ? SendBoxBytes::Form::Hex : SendBoxBytes::Form::Text);
}

void PanelView::startAutoSending()
{
    if (const std::optional<qint32> period = PeriodFromText(m_controls.period->text())) {
        m_timer.setInterval(*period);
    }
    m_timer.setEnabled(true);
}

void PanelView::showAutoSending(bool on, std::initializer_list<QWidget *> held)
{
    m_controls.period->setEnabled(!on);
    for (QWidget *control : held) {
        control->setEnabled(!on);
    }
}

bool PanelView::startRecording(const QString &folder, QString *reason)
{
    return m_session.startRecording(folder, reason);
}

void PanelView::stopRecording()
{
    m_session.stopRecording();
}

void PanelView::finishRecording(const QDeadlineTimer &deadline)
{
    m_closing = true;
    m_list->stop();
    m_list->close();
    m_find->close();
    m_replies->close();
    for (const QString &line : m_session.finishRecording(deadline)) {
        qWarning("tessaline: %s", qPrintable(line));
    }
}

bool PanelView::sendFile(const QString &path)
{
    QString reason;
    if (!m_session.sendFile(path, &reason)) {
        if (!reason.isEmpty()) {
            showFailure(QStringLiteral("无法读取文件：%1\n%2").arg(path, reason));
        }
        return false;
    }
    updateCommands();
    return true;
}

void PanelView::CountTx_DblClick()
{
    m_session.counters().reset(LinkCounters::Counter::Tx);
}

void PanelView::CountRx_DblClick()
{
    m_session.counters().reset(LinkCounters::Counter::Rx);
}

void PanelView::ReText_DblClick()
{
    showHeld();
    m_receiveBox->setText(QString());
}

void PanelView::showTraffic(const Traffic &traffic)
{
    if (!m_stamper.isOn() && traffic.direction != Traffic::Direction::Received) {
        return;
    }
    const bool hex = m_controls.hexDisplay->isChecked();
    if (!m_stamper.isOn() && holdArrival(traffic.bytes, hex)) {
        return;
    }
    if (m_stamper.isOn()) {
        // The box's size is read first: a copy of its text held while the edit goes in would
        // have the edit copy the text.
        const qsizetype boxSize = m_receiveBox->Text().size();
        applyToReceiveBox(m_stamper.take(boxSize, traffic, hex, m_session.replies().gapMs()));
        return;
    }
    // Under a larger limit an edit does not depend on the box's size, and reading it would
    // decode the bytes the box holds undecoded.
    const qsizetype boxSize
        = m_receiveLimit == ReceiveLimit::Standard ? m_receiveBox->Text().size() : 0;
    if (boxShowsBytes(hex)) {
        m_boxBytes->append(traffic.bytes);
    }
    // One arrival, one edit of the box, however many bytes it carries.
    m_receiveBox->apply(m_session.decoder().take(boxSize, traffic.bytes, hex, m_receiveLimit));
    followEnd();
}

bool PanelView::boxShowsBytes(bool hex)
{
    const ReceiveBacklog *front = m_receiveBox->heldFront();
    if (m_boxBytes && front && front == m_boxFront.lock().get()
        && m_boxBytes->hexDisplay() == hex) {
        return true;
    }
    m_boxBytes.reset();
    return false;
}

bool PanelView::holdArrival(const QByteArray &bytes, bool hex)
{
    if (m_held && m_held->hexDisplay() != hex) {
        showHeld();
    }
    if (m_receiveLimit == ReceiveLimit::Standard) {
        return false;
    }
    // The first arrival after a quiet frame goes in at once.
    if (!m_held && (!m_sinceGiven.isValid() || m_sinceGiven.elapsed() >= FrameSpacing::FrameMs)) {
        m_sinceGiven.start();
        return false;
    }
    if (!m_held) {
        m_held = std::make_shared<ReceiveBacklog>(hex, KeptSize(m_receiveLimit));
        // Bytes the decoder holds for a character go in front of the held ones.
        m_heldLead = m_session.decoder().takeHeld();
        m_heldTimer.start(FrameSpacing::FrameMs);
    }
    m_held->append(bytes);
    if (boxShowsBytes(hex)) {
        // What the box holds in front cannot all stay ahead of these: that part goes now, so a
        // flood holds about one box of bytes and not two.
        m_boxFront.lock()->makeRoom(m_held->leastShown());
        m_boxBytes->makeRoom(m_held->leastShown());
    }
    if (m_held->leastShown() >= KeptSize(m_receiveLimit)) {
        // Nothing the box holds stays behind these, nor what it held before its front.
        m_receiveBox->dropHeldFront();
    }
    return true;
}

void PanelView::showHeld()
{
    m_heldTimer.stop();
    const std::shared_ptr<ReceiveBacklog> held = std::exchange(m_held, {});
    const QByteArray lead = std::exchange(m_heldLead, {});
    if (!held || held->isEmpty()) {
        if (!lead.isEmpty()) {
            applyToReceiveBox(m_session.decoder().take(
                0, lead, m_controls.hexDisplay->isChecked(), m_receiveLimit));
        }
        return;
    }
    m_sinceGiven.start();
    const bool hex = held->hexDisplay();
    const qsizetype keep = KeptSize(m_receiveLimit);
    const bool goesOn = boxShowsBytes(hex);
    if (keep > 0 && held->leastShown() >= TextArea::FloodPerTurn) {
        // A flood's frame: the box restarts with only what a screen shows decoded, and the rest
        // of what it holds since the flood began rides in front as bytes.
        std::shared_ptr<ReceiveBacklog> bytes = m_boxBytes;
        if (!goesOn) {
            bytes = std::make_shared<ReceiveBacklog>(hex, keep);
            bytes->append(lead);
        }
        bytes->append(*held);
        constexpr qsizetype shownNow = 16 * 1024;
        std::shared_ptr<ReceiveBacklog> front = bytes->copied();
        const QByteArray newest = front->takeNewest(shownNow);
        if (!newest.isEmpty()) {
            BoxEdit edit = m_session.decoder().take(0, newest, hex, m_receiveLimit);
            edit.restart = true;
            edit.front = front;
            edit.frontGoesOn = goesOn;
            // The box lets its old front go first.
            applyToReceiveBox(edit);
            m_boxBytes = std::move(bytes);
            m_boxFront = front;
            return;
        }
    } else if (goesOn) {
        m_boxBytes->append(*held);
    }
    // Under a larger limit an edit does not depend on the box's size, so the bytes in front of
    // it need not be decoded to learn it.
    const qsizetype boxSize = keep > 0 ? 0 : m_receiveBox->Text().size();
    applyToReceiveBox(
        m_session.decoder().take(boxSize, lead + held->takeAll(), hex, m_receiveLimit));
}

void PanelView::showLinkEnd()
{
    // What the decoder held for a character shows now, not as the bytes it came as.
    m_boxBytes.reset();
    const qsizetype size = m_receiveBox->Text().size();
    const bool hex = m_controls.hexDisplay->isChecked();
    if (const std::optional<BoxEdit> edit = m_stamper.isOn()
            ? m_stamper.endLink(size, hex)
            : m_session.decoder().endLink(size, hex, m_receiveLimit)) {
        applyToReceiveBox(*edit);
    }
}

void PanelView::showFileStart(const QString &path, qint64 size)
{
    if (m_stamper.isOn()) {
        const qsizetype boxSize = m_receiveBox->Text().size();
        applyToReceiveBox(m_stamper.takeFile(boxSize, QFileInfo(path).fileName(), size,
            QDateTime::currentMSecsSinceEpoch(), m_controls.hexDisplay->isChecked()));
    }
}

void PanelView::applyShows()
{
    // An answer time is the time after a send to a stamp, so it needs the stamps.
    m_showAnswerTime->setEnabled(m_showStamps->isChecked());
    bool lineEnded = false;
    {
        const QString box = m_receiveBox->Text();
        lineEnded = box.isEmpty() || box.back() == u'\n' || box.back() == u'\r';
    }
    m_stamper.setShows(
        { m_showStamps->isChecked(), m_showSent->isChecked(), m_showAnswerTime->isChecked() },
        lineEnded);
}

void PanelView::applyToReceiveBox(const BoxEdit &edit)
{
    if (!edit.restart && edit.text.isEmpty()) {
        return;
    }
    m_receiveBox->apply(edit);
    followEnd();
}

// A match found stays selected, and in sight, while the find window is open.
void PanelView::followEnd()
{
    if (!m_find->holdsMatch()) {
        m_receiveBox->moveCaretToEnd();
    }
}

QStringList PanelView::receiveLimitNames()
{
    return { QStringLiteral("standard"), QStringLiteral("1MB"), QStringLiteral("16MB") };
}

void PanelView::setReceiveLimit(ReceiveLimit limit)
{
    const QList<QAction *> choices = m_limits->actions();
    choices[int(limit)]->setChecked(true);
    if (limit == m_receiveLimit) {
        return;
    }
    showHeld();
    m_boxBytes.reset();
    m_receiveLimit = limit;
    m_stamper.setLimit(limit);
    Q_EMIT receiveLimitChanged();
}

QString PanelView::receiveLimitName() const
{
    return receiveLimitNames().value(int(m_receiveLimit));
}

void PanelView::setReceiveLimitName(const QString &name)
{
    const qsizetype limit = receiveLimitNames().indexOf(name);
    if (limit >= 0) {
        setReceiveLimit(ReceiveLimit(limit));
    }
}

void PanelView::saveReceiveBox()
{
    const QString suggested = DialogFolders::startFolder(m_folders.recording()) + u'/'
        + m_session.prefix()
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
    const QByteArray text = m_receiveBox->Text().toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        showFailure(QStringLiteral("无法保存：%1\n%2").arg(path, file.errorString()));
        return;
    }
    m_folders.setRecording(QFileInfo(path).absolutePath());
}

void PanelView::chooseRecordingFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        window(), QStringLiteral("记录到文件"), DialogFolders::startFolder(m_folders.recording()));
    if (folder.isEmpty()) {
        return;
    }
    m_folders.setRecording(folder);
    QString reason;
    if (!startRecording(folder, &reason)) {
        showFailure(QStringLiteral("无法记录到：%1\n%2").arg(folder, reason));
    }
}

void PanelView::chooseFileToSend()
{
    const QString path = QFileDialog::getOpenFileName(
        window(), QStringLiteral("发送文件"), DialogFolders::startFolder(m_folders.files()));
    if (path.isEmpty()) {
        return;
    }
    m_folders.setFiles(QFileInfo(path).absolutePath());
    sendFile(path);
}

void PanelView::updateCommands()
{
    m_record->setEnabled(!isRecording());
    m_stopRecording->setEnabled(isRecording());
    m_sendFile->setEnabled(!isSendingFile() && m_session.canSend());
    m_stopSending->setEnabled(isSendingFile());
}

void PanelView::showRecording()
{
    if (isRecording()) {
        m_marks[Mark::Recording] = { RecordingMark.toString(), recordingFiles().join(u'\n') };
    } else {
        m_marks.erase(Mark::Recording);
    }
    showMarks();
    updateCommands();
}

void PanelView::showReplying()
{
    setMark(Mark::Replies, m_session.replies().isEnabled() ? RepliesMark.toString() : QString());
}

void PanelView::setMark(Mark mark, const QString &text, const QString &toolTip)
{
    if (text.isEmpty()) {
        m_marks.erase(mark);
    } else {
        m_marks[mark] = { text, toolTip };
    }
    showMarks();
}

void PanelView::showMarks()
{
    QString title = m_frameTitle;
    QStringList tips;
    for (const auto &[mark, shown] : m_marks) {
        title += shown.first;
        if (!shown.second.isEmpty()) {
            tips << shown.second;
        }
    }
    if (title != m_receiveFrame->title()) {
        m_receiveFrame->setTitle(title);
    }
    m_receiveFrame->setToolTip(tips.join(u'\n'));
}

void PanelView::showFileProgress(int percent)
{
    m_controls.send->setText(QStringLiteral("%1%").arg(percent));
}

void PanelView::showFileEnd()
{
    m_controls.send->setText(m_sendCaption);
    updateCommands();
}

void PanelView::reportFailure(const QString &text)
{
    showRecording();
    if (m_closing) {
        qWarning("tessaline: %s", qPrintable(QString(text).replace(u'\n', u' ')));
        return;
    }
    auto *box = new QMessageBox(
        QMessageBox::Critical, QStringLiteral("提示"), text, QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void PanelView::showFailure(const QString &text) const
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("提示"), text, QMessageBox::Ok, window());
    box.exec();
}

QWidget *PanelView::window() const
{
    return m_receiveBox->window();
}
