#pragma once

#include "session/LinkCounters.h"
#include "session/ReceiveDecoder.h"
#include "session/SendBoxBytes.h"
#include "session/Traffic.h"

#include <QDeadlineTimer>
#include <QObject>

#include <deque>
#include <memory>

class AutoReplier;
class FileSender;
class Recorder;

// What every panel's link has, whatever carries it: the traffic stream, the counters and the
// recording that take from it, the send box's bytes, a file on its way, and whether the link
// counts as up for automatic sending.
//
// Every send goes through send() and every arrival through takeArrival(); each becomes one
// Traffic, sends once the system has taken their bytes. The counters count it, the recorder
// records it, then traffic() tells it. A send that a close dropped before it went is never
// told, so it is neither counted nor recorded.
class LinkSession : public QObject
{
    Q_OBJECT

public:
    // prefix names the recordings: "net" or "com".
    explicit LinkSession(const QString &prefix, QObject *parent = nullptr);
    ~LinkSession() override;

    // Names the recordings: "net" or "com".
    QString prefix() const { return m_prefix; }
    LinkCounters &counters() { return m_counters; }
    const LinkCounters &counters() const { return m_counters; }

    // The tick's question, asked of every session alike.
    virtual bool linkUp() const = 0;
    // Whether a send has a peer to go to: a listener without one shows a link but takes nothing.
    virtual bool canSend() const = 0;

    // False when the link refused the bytes; nothing is counted or recorded then.
    bool send(const QByteArray &bytes, Traffic::Origin origin);
    // The send box's bytes, kept converted until the box changes.
    SendBoxBytes &sendBoxBytes() { return m_sendBoxBytes; }
    // Sends the box in that form, unless a file has the link to itself.
    bool sendBox(SendBoxBytes::Form form);

    ReceiveDecoder &decoder() { return m_decoder; }
    // The link's automatic replies, off until enabled.
    AutoReplier &replies() { return *m_replies; }

    // False with *reason when the files cannot be made.
    bool startRecording(const QString &folder, QString *reason = nullptr);
    void stopRecording();
    // Completes the recordings as the program ends, waiting for the disk until deadline. Tells,
    // a line each, what could not be completed: a file whose write failed, or that the disk did
    // not take whole in time.
    QStringList finishRecording(const QDeadlineTimer &deadline);
    bool isRecording() const;
    // Stopped recordings whose files are still being written.
    bool isFinishingRecording() const;
    QStringList recordingFiles() const;
    // For tests: waits until the stopped recordings are complete.
    bool waitForRecordings(const QDeadlineTimer &deadline = QDeadlineTimer(30000));
    // What records the stream, for a test that writes to it past the link.
    Recorder &recorder() { return *m_recorder; }
    // A line of the log while recording, beside the link's own events.
    void note(const QString &event);

    // False, with the system's *reason when the file cannot be read, or without one when the
    // link cannot take a file now.
    bool sendFile(const QString &path, QString *reason = nullptr);
    void stopSendingFile();
    bool isSendingFile() const;
    int filePercent() const;

Q_SIGNALS:
    void traffic(const Traffic &traffic);
    // The link went down, or gives way to the next: what the decoder holds of a character stays
    // a piece of one.
    void linkEnded();
    // A recording started or stopped, by a call or by itself.
    void recordingChanged(bool recording);
    // The recording stopped: writing file failed, for the system's reason.
    void recordingFailed(const QString &file, const QString &reason);
    // The recording stopped: the disk fell too far behind; file holds its first bytes.
    void recordingFellBehind(const QString &file, qint64 bytes);
    // A file opened for sending, of size bytes, before any of it is told as traffic.
    void fileStarted(const QString &path, qint64 size);
    void fileProgress(int percent);
    // The file is done, stopped, failed or its link went down.
    void fileEnded();
    void fileFailed(const QString &path, const QString &reason);

protected:
    // Hands the bytes to the link; false when it refused them.
    virtual bool write(const QByteArray &bytes) = 0;
    // A piece of a file; how much of it the link took from the start.
    virtual qint64 writeFilePiece(const QByteArray &piece);
    virtual qint64 filePieceSize() const = 0;
    // The recording's disk fell behind: a link that can hold its sender back should, meanwhile.
    virtual void holdArrivals(bool hold);

    // What the component reports, told to the session by the subclass.
    void takeArrival(const Arrival &arrival);
    // The system took a send (or, of one a close cut short, the part that went).
    void takeSent(const QByteArray &bytes);
    // A close dropped what had not gone yet.
    void takeUnsent();
    void takeLinkEvent(const QString &what);
    // The link went down: a file on its way stops.
    void endLink();
    // The link took what waited: the file's next pieces may go.
    void fileLinkHasRoom();

private:
    static void stamp(Traffic &traffic);

    const QString m_prefix;
    LinkCounters m_counters;
    ReceiveDecoder m_decoder;
    SendBoxBytes m_sendBoxBytes;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<FileSender> m_file;
    std::unique_ptr<AutoReplier> m_replies;
    // Who made each send the link accepted and has not told as gone yet, oldest first.
    std::deque<Traffic::Origin> m_unsent;
};
