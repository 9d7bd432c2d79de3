/*
 * Feeds an open file to the writer piece by piece. start() opens it and runs pump(), which
 * consumes only what the link took; the retry timer or linkHasRoom() runs pump() again until the
 * file ends, fails or is stopped.
 */
#include "session/FileSender.h"

#include <QElapsedTimer>

namespace {

// A piece loop yields to the event loop after this long, so a link that takes everything (UDP)
// cannot hold the program's other events up.
constexpr qint64 pumpTurnMs = 5;
constexpr int retryMs = 10;

} // namespace

FileSender::FileSender(Writer writer, QObject *parent)
    : QObject(parent)
    , m_writer(std::move(writer))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &FileSender::pump);
}

bool FileSender::start(const QString &path, QString *reason)
{
    if (isSending() || !m_source.open(path, reason)) {
        return false;
    }
    // Differs from any real percent, so even 0 is told.
    m_percentTold = -1;
    Q_EMIT started();
    pump();
    return true;
}

void FileSender::stop()
{
    if (!isSending()) {
        return;
    }
    m_retry.stop();
    m_source.close();
    Q_EMIT ended();
}

void FileSender::linkHasRoom()
{
    if (isSending()) {
        pump();
    }
}

void FileSender::pump()
{
    m_retry.stop();
    QElapsedTimer turn;
    turn.start();
    while (isSending()) {
        const QByteArray piece = m_source.peek(m_pieceSize);
        if (piece.isEmpty()) {
            if (m_source.hasError()) {
                // Copied first, because stop() closes the source they come from.
                const QString path = m_source.path();
                const QString reason = m_source.errorString();
                stop();
                Q_EMIT failed(path, reason);
            } else if (m_source.atEnd()) {
                stop();
            }
            return;
        }
        const qint64 taken = m_writer(piece);
        // What the link left stays in the source and is peeked again.
        m_source.consume(taken);
        if (taken < piece.size()) {
            m_retry.start(retryMs);
            break;
        }
        if (turn.elapsed() >= pumpTurnMs) {
            // A zero timer lets waiting events run first.
            m_retry.start(0);
            break;
        }
    }
    // After stop() no progress may follow ended().
    if (isSending() && m_source.percent() != m_percentTold) {
        m_percentTold = m_source.percent();
        Q_EMIT progress(m_percentTold);
    }
}
