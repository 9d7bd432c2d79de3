#pragma once

#include "components/FileSource.h"

#include <QObject>
#include <QTimer>

#include <functional>

// Sends one file at a time at the pace the link takes it: a piece goes as soon as the link has
// room, and a link that refuses is tried again shortly. Only the pieces on their way are held.
class FileSender : public QObject
{
    Q_OBJECT

public:
    // Puts a piece on the link; how much of it the link took from the start.
    using Writer = std::function<qint64(const QByteArray &piece)>;

    explicit FileSender(Writer writer, QObject *parent = nullptr);

    // Pieces of at most this many bytes; for the next file.
    void setPieceSize(qint64 bytes) { m_pieceSize = bytes; }

    // False, with the system's *reason, when the file cannot be read; nothing is sent then.
    bool start(const QString &path, QString *reason = nullptr);
    void stop();
    bool isSending() const { return m_source.isOpen(); }
    QString path() const { return m_source.path(); }
    qint64 size() const { return m_source.size(); }
    int percent() const { return m_source.percent(); }
    // The link has room again, so the next pieces may go at once.
    void linkHasRoom();

Q_SIGNALS:
    // The file opened and its first piece is about to go.
    void started();
    // The whole percent sent changed.
    void progress(int percent);
    // The file is done, stopped or failed.
    void ended();
    // Reading the file failed midway; it ends here.
    void failed(const QString &path, const QString &reason);

private:
    void pump();

    Writer m_writer;
    qint64 m_pieceSize = 64 * 1024;
    FileSource m_source;
    // Tries again while the link refuses, for a link that tells nothing when it has room.
    QTimer m_retry;
    int m_percentTold = -1;
};
