/*
 * Turns what a link reports into one stream of stamped traffic, and runs the recorder and the file
 * sender beside it. Outgoing bytes pass through send(), which queues their origin, then to the
 * subclass's write(); when the subclass reports them gone, takeSent() pairs them with the oldest
 * queued origin. That pairing holds only while reports come in the order of the sends and
 * takeUnsent() follows a drop. Arrivals and sends alike are stamped, counted and recorded before
 * traffic() is emitted, so a slot sees counters that already include them.
 */
#include "session/LinkSession.h"

#include "components/Recorder.h"
#include "session/AutoReplier.h"
#include "session/FileSender.h"

#include <QDateTime>

// The replier is handed this session before the subclass is constructed, so it must not call
// linkUp(), canSend() or a send until construction is over: those are pure virtual here or lead to
// one that is.
LinkSession::LinkSession(const QString &prefix, QObject *parent)
    : QObject(parent)
    , m_prefix(prefix)
    , m_recorder(std::make_unique<Recorder>())
    , m_file(std::make_unique<FileSender>(
          [this](const QByteArray &piece) { return writeFilePiece(piece); }))
    , m_replies(std::make_unique<AutoReplier>(*this))
{
    connect(
        m_recorder.get(), &Recorder::failed, this, [this](const QString &file, const QString &why) {
            // The state change goes out before the reason, so whoever handles the failure has
            // already been told that recording is off.
            Q_EMIT recordingChanged(false);
            Q_EMIT recordingFailed(file, why);
        });
    connect(
        m_recorder.get(), &Recorder::fellBehind, this, [this](const QString &file, qint64 bytes) {
            Q_EMIT recordingChanged(false);
            Q_EMIT recordingFellBehind(file, bytes);
        });
    connect(m_recorder.get(), &Recorder::writerBehind, this, &LinkSession::holdArrivals);
    connect(m_file.get(), &FileSender::started, this,
        [this] { Q_EMIT fileStarted(m_file->path(), m_file->size()); });
    connect(m_file.get(), &FileSender::progress, this, &LinkSession::fileProgress);
    connect(m_file.get(), &FileSender::ended, this, &LinkSession::fileEnded);
    connect(m_file.get(), &FileSender::failed, this, &LinkSession::fileFailed);
}

// Defined here because the unique_ptr members need the complete types to delete them, and the
// header only declares those classes.
LinkSession::~LinkSession() = default;

bool LinkSession::send(const QByteArray &bytes, Traffic::Origin origin)
{
    // An empty send queues no origin, so it cannot leave an entry behind that a later send would
    // be paired with.
    if (bytes.isEmpty()) {
        return write(bytes);
    }
    // Noted first: a datagram is told as gone before write() returns.
    m_unsent.push_back(origin);
    if (!write(bytes)) {
        // The refused send's origin is the newest entry, hence the back; left in place, it would
        // be given to the next send that goes.
        m_unsent.pop_back();
        return false;
    }
    return true;
}

bool LinkSession::sendBox(SendBoxBytes::Form form)
{
    if (isSendingFile()) {
        return false;
    }
    return send(m_sendBoxBytes.bytes(form), Traffic::Origin::SendBox);
}

bool LinkSession::startRecording(const QString &folder, QString *reason)
{
    const bool started = m_recorder->start(folder, m_prefix, reason);
    // Emitted on failure as well, with false, so a control that was switched on ahead of the
    // answer falls back.
    Q_EMIT recordingChanged(started);
    return started;
}

void LinkSession::stopRecording()
{
    m_recorder->stop();
    Q_EMIT recordingChanged(false);
}

QStringList LinkSession::finishRecording(const QDeadlineTimer &deadline)
{
    // Asked before finish(), so that the signal below goes out only if a recording was running,
    // not if a stopped one was merely still being written.
    const bool was = isRecording();
    QStringList told;
    for (const Recorder::Loss &loss : m_recorder->finish(deadline)) {
        // An empty reason means that time ran out with only part of the file written; otherwise
        // the write itself failed and the reason says why.
        told << (loss.reason.isEmpty()
                ? QStringLiteral("recording incomplete, %1 holds %2 bytes: the disk did not take "
                                 "the rest in %3 s")
                      .arg(loss.file)
                      .arg(loss.held)
                      .arg(Recorder::FinishTimeoutMs / 1000)
                : QStringLiteral("recording stopped, cannot write %1: %2")
                      .arg(loss.file, loss.reason));
    }
    if (was) {
        Q_EMIT recordingChanged(false);
    }
    return told;
}

bool LinkSession::isRecording() const
{
    return m_recorder->isRecording();
}

bool LinkSession::isFinishingRecording() const
{
    return m_recorder->isFinishing();
}

QStringList LinkSession::recordingFiles() const
{
    return m_recorder->files();
}

bool LinkSession::isSendingFile() const
{
    return m_file->isSending();
}

int LinkSession::filePercent() const
{
    return m_file->percent();
}

void LinkSession::fileLinkHasRoom()
{
    m_file->linkHasRoom();
}

bool LinkSession::waitForRecordings(const QDeadlineTimer &deadline)
{
    return m_recorder->waitForFinished(deadline);
}

void LinkSession::note(const QString &event)
{
    if (m_recorder->isRecording()) {
        m_recorder->recordEvent(event);
    }
}

bool LinkSession::sendFile(const QString &path, QString *reason)
{
    if (isSendingFile() || !canSend()) {
        return false;
    }
    // Asked anew for each file and set before start(), so the first piece already has the link's
    // size.
    m_file->setPieceSize(filePieceSize());
    return m_file->start(path, reason);
}

void LinkSession::stopSendingFile()
{
    m_file->stop();
}

qint64 LinkSession::writeFilePiece(const QByteArray &piece)
{
    // All or nothing: an accepted piece counts whole and a refused one as 0. A link that can take
    // part of a piece has to override this.
    return send(piece, Traffic::Origin::File) ? piece.size() : 0;
}

void LinkSession::holdArrivals(bool)
{ }

void LinkSession::takeArrival(const Arrival &arrival)
{
    Traffic received { Traffic::Direction::Received, Traffic::Origin::Peer, arrival.bytes,
        arrival.datagrams };
    stamp(received);
    m_counters.addRx(arrival.bytes.size());
    if (m_recorder->isRecording()) {
        if (arrival.datagrams.isEmpty()) {
            m_recorder->recordRx(arrival.bytes);
        }
        for (qsizetype i = 0; i < arrival.datagrams.size(); ++i) {
            const Arrival::Datagram &datagram = arrival.datagrams[i];
            // A datagram runs to the next one's offset, and the last to the end of the bytes:
            // offsets 0, 4 and 10 in 15 bytes give lengths 4, 6 and 5. Offsets must therefore
            // ascend and stay within the bytes, as sliced() requires.
            const qsizetype end = i + 1 < arrival.datagrams.size() ? arrival.datagrams[i + 1].offset
                                                                   : arrival.bytes.size();
            m_recorder->recordRx(
                arrival.bytes.sliced(datagram.offset, end - datagram.offset), datagram.from);
        }
    }
    Q_EMIT traffic(received);
}

void LinkSession::takeSent(const QByteArray &bytes)
{
    Traffic sent { Traffic::Direction::Sent, Traffic::Origin::SendBox, bytes, {} };
    // A send made past the session, straight to the component, counts as the box's would.
    if (!m_unsent.empty()) {
        sent.origin = m_unsent.front();
        m_unsent.pop_front();
    }
    stamp(sent);
    // Only the TX count depends on counted(); the recorder and traffic() get the send either way.
    if (sent.counted()) {
        m_counters.addTx(bytes.size());
    }
    if (m_recorder->isRecording()) {
        m_recorder->recordTx(bytes);
    }
    Q_EMIT traffic(sent);
}

void LinkSession::takeUnsent()
{
    // Origins left over from dropped sends would otherwise be matched to the next sends that go.
    m_unsent.clear();
}

void LinkSession::takeLinkEvent(const QString &what)
{
    note(what);
}

void LinkSession::endLink()
{
    // Told before the file is stopped, so directly connected slots handle the link's end ahead of
    // anything stop() emits.
    Q_EMIT linkEnded();
    m_file->stop();
}

void LinkSession::stamp(Traffic &traffic)
{
    traffic.wallMs = QDateTime::currentMSecsSinceEpoch();
    // The steady clock serves for intervals, since the wall clock can be set back or forward
    // between two stamps.
    traffic.steadyNs = QDeadlineTimer::current().deadlineNSecs();
}
