#pragma once

#include "components/FileSource.h"
#include "components/Recorder.h"
#include "payload/Arrival.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class LinkCounters;
class QAction;
class QGroupBox;
class QPushButton;
class QWidget;
class TextArea;

// What a panel keeps in files and takes from them, through its boxes' right-click menus: it
// records everything the panel receives and sends, saves the receive box, and sends a file from
// the send box's menu at the pace the link takes it. The panel hands it its traffic and its
// link's state; both panels use it alike.
class PanelFiles : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString lastRecordingFolder READ lastRecordingFolder WRITE setLastRecordingFolder
            NOTIFY foldersChanged)
    Q_PROPERTY(
        QString lastFileFolder READ lastFileFolder WRITE setLastFileFolder NOTIFY foldersChanged)

public:
    struct Parts
    {
        // Names the recordings: "net" or "com".
        QString prefix;
        QGroupBox *receiveFrame = nullptr;
        TextArea *receiveBox = nullptr;
        TextArea *sendBox = nullptr;
        QPushButton *sendButton = nullptr;
        LinkCounters *counters = nullptr;
    };
    // Puts a piece of a file on the link; how much of it the link took from the start.
    using Writer = std::function<qint64(const QByteArray &piece)>;

    static constexpr QStringView RecordingMark = u" ● 记录中";

    PanelFiles(const Parts &parts, QObject *parent = nullptr);

    // False with *reason when the files cannot be made; shows nothing.
    bool startRecording(const QString &folder, QString *reason = nullptr);
    void stopRecording();
    // Completes the recordings as the window closes, when no box may open, waiting for the disk
    // until deadline: a failure, or a file the disk did not take whole by then, is one line on
    // standard error.
    void finishRecording(const QDeadlineTimer &deadline);
    bool isRecording() const { return m_recorder.isRecording(); }
    // Stopped recordings whose files are still being written.
    bool isFinishingRecording() const { return m_recorder.isFinishing(); }
    QStringList recordingFiles() const { return m_recorder.files(); }

    void recordArrival(const Arrival &arrival);
    void recordSent(const QByteArray &bytes);
    void recordLinkEvent(const QString &what);

    // How the panel's link takes a file: pieces of at most pieceSize, and whether it is up.
    void setFileLink(Writer writer, qint64 pieceSize, std::function<bool()> linkUp);
    bool isSendingFile() const { return m_source.isOpen(); }
    // The link has room again, so the next pieces may go at once.
    void linkHasRoom();
    // The link went down: a file on its way stops.
    void linkEnded();

    // The folders last chosen, where the dialogs start; empty until one is chosen.
    QString lastRecordingFolder() const { return m_folders->m_recordingFolder; }
    void setLastRecordingFolder(const QString &folder) { m_folders->m_recordingFolder = folder; }
    QString lastFileFolder() const { return m_folders->m_fileFolder; }
    void setLastFileFolder(const QString &folder) { m_folders->m_fileFolder = folder; }
    // From here on the folders are owner's: this panel's dialogs start there, and its choices
    // go there and are told by owner's foldersChanged too.
    void keepFoldersIn(PanelFiles &owner);

    // Starts sending the file; false, with a message box naming the reason, when it can't be read.
    bool sendFile(const QString &path);
    void stopSendingFile();

Q_SIGNALS:
    void foldersChanged();
    // The recording's disk fell behind (true) or caught up: a link that can hold its sender back
    // should, meanwhile.
    void recordingBehind(bool behind);

private:
    void saveReceiveBox();
    void chooseRecordingFolder();
    void chooseFileToSend();
    void updateCommands();
    void showRecording();
    void pump();
    void endFile();
    void onRecordingFailed(const QString &file, const QString &reason);
    void onRecordingFellBehind(const QString &file, qint64 bytes);
    void showFailure(const QString &text) const;
    // For a failure found off a click: the box opens and the caller goes on.
    void reportFailure(const QString &text) const;
    QWidget *window() const;

    Parts m_parts;
    QString m_frameTitle;
    QString m_sendCaption;
    Recorder m_recorder;
    FileSource m_source;
    Writer m_writer;
    qint64 m_pieceSize = 64 * 1024;
    std::function<bool()> m_linkUp;
    // Tries again while the link refuses, for a link that tells nothing when it has room.
    QTimer m_retry;
    int m_percentShown = -1;
    QString m_recordingFolder;
    QString m_fileFolder;
    PanelFiles *m_folders = this;

    QAction *m_save = nullptr;
    QAction *m_record = nullptr;
    QAction *m_stopRecording = nullptr;
    QAction *m_sendFile = nullptr;
    QAction *m_stopSending = nullptr;
};
