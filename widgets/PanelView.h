#pragma once

#include "session/LineStamper.h"
#include "session/LinkSession.h"
#include "widgets/PanelCounters.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <initializer_list>
#include <map>
#include <memory>
#include <tuple>

class AutoReplyWindow;
class CommandListWindow;
class DialogFolders;
class EventLabel;
class FindWindow;
class QActionGroup;
class QMenu;
class PeriodicTimer;
class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;
class ReceiveBacklog;
class TextArea;

// What both panels show alike, as views of their sessions: the panel's frame, the receive and
// send frames with their boxes, the counters below them and the options frame the panel fills;
// what arrives, in the display chosen, stamped and beside what was sent when chosen; the boxes'
// right-click menus with their file dialogs (saving the receive box, recording, sending a file)
// and the recording mark after the receive frame's caption. Failures the session reports are
// shown without holding it up, and on standard error once the window is closing.
class PanelView : public QObject
{
    Q_OBJECT
    // What the receive box keeps, by the name the settings give it.
    Q_PROPERTY(QString receiveLimit READ receiveLimitName WRITE setReceiveLimitName NOTIFY
            receiveLimitChanged)

public:
    struct Names
    {
        const char *panel;
        const char *receiveFrame;
        const char *receiveBox;
        const char *sendFrame;
        const char *sendBox;
        const char *countTx;
        const char *countRx;
        const char *options;
        QString panelTitle;
        QString receiveTitle;
        QString sendTitle;
        QString optionsTitle;
        QString listTitle;
        QString repliesTitle;
    };
    // The panel's own controls that the shared parts read or change.
    struct Options
    {
        QCheckBox *hexDisplay = nullptr;
        QCheckBox *hexSend = nullptr;
        QLineEdit *period = nullptr;
        QPushButton *send = nullptr;
    };

    static constexpr QStringView RecordingMark = u" ● 记录中";
    static constexpr QStringView RepliesMark = u" ● 自动应答";

    // What may follow the receive frame's caption, in this order after it.
    enum class Mark { Recording, PortLost, Lines, Replies };

    // Where both panels' parts are, and what they show.
    struct Layout
    {
        Names names;
        // The panel's top edge and the TX counter's width, in twips.
        int top = 0;
        int countTxWidth = 0;
    };

    // Makes the panel's frames in window; automatic sending runs on the window's timer.
    PanelView(QWidget *window, const Layout &layout, LinkSession &session, DialogFolders &folders,
        PeriodicTimer &timer, QObject *parent = nullptr);
    ~PanelView() override;

    // The panel, receive frame and box, send frame and box, TX and RX counters, options frame.
    std::tuple<QGroupBox *, QGroupBox *, TextArea *, QGroupBox *, TextArea *, EventLabel *,
        EventLabel *, QGroupBox *>
    parts() const;
    void attach(const Options &options);

    // Whether the send box's bytes are at hand in the form ticked: after a change, a large box is
    // converted between other events, and the tick passes the panel by until then.
    bool sendBoxReady();
    void sendBox();
    // Starts the window's timer at the period typed; a period it refuses leaves the one in force.
    void startAutoSending();
    // While automatic sending runs, the period and the controls it holds are disabled.
    void showAutoSending(bool on, std::initializer_list<QWidget *> held);

    // False with *reason when the files cannot be made; shows nothing.
    bool startRecording(const QString &folder, QString *reason = nullptr);
    void stopRecording();
    // Stops and closes the command list, closes the automatic replies' window, and completes the
    // recordings as the window closes, when no box may open any more: a failure, or a file the disk
    // did not take whole by deadline, is one line on standard error.
    void finishRecording(const QDeadlineTimer &deadline);
    bool isRecording() const { return m_session.isRecording(); }
    bool isFinishingRecording() const { return m_session.isFinishingRecording(); }
    QStringList recordingFiles() const { return m_session.recordingFiles(); }

    // Starts sending the file; false, with a message box naming the reason, when it can't be
    // read, and without one when the link takes no file now.
    bool sendFile(const QString &path);
    void stopSendingFile() { m_session.stopSendingFile(); }
    bool isSendingFile() const { return m_session.isSendingFile(); }

    void CountTx_DblClick();
    void CountRx_DblClick();
    void ReText_DblClick();

    // Shows text after the receive frame's caption in the place of that mark, with a tooltip of
    // its own; an empty text takes the mark away. The recording mark is the view's own.
    void setMark(Mark mark, const QString &text, const QString &toolTip = {});
    QWidget *window() const;
    TextArea *receiveBox() const { return m_receiveBox; }
    TextArea *sendBox() const { return m_sendBox; }
    // What the receive box shows beside the bytes, checkable in its menu: time stamps, what was
    // sent, answer times (with stamps only).
    QAction *showStamps() const { return m_showStamps; }
    QAction *showSent() const { return m_showSent; }
    QAction *showAnswerTime() const { return m_showAnswerTime; }
    // The panel's command list, hidden until its command shows it.
    CommandListWindow *commandList() const { return m_list.get(); }
    // The panel's automatic replies' rules, hidden until its command shows it.
    AutoReplyWindow *replyRules() const { return m_replies.get(); }
    // The receive box's find window, hidden until "查找" or Ctrl+F shows it.
    FindWindow *findWindow() const { return m_find.get(); }

    // The names of the receive box's limits as the settings keep them, in ReceiveLimit's order.
    static QStringList receiveLimitNames();
    ReceiveLimit receiveLimit() const { return m_receiveLimit; }
    void setReceiveLimit(ReceiveLimit limit);
    QString receiveLimitName() const;
    // An unknown name leaves the limit as it is.
    void setReceiveLimitName(const QString &name);

Q_SIGNALS:
    void receiveLimitChanged();

private:
    void showTraffic(const Traffic &traffic);
    // In a flood into a box that keeps more than the standard limits, a frame's arrivals go to
    // the box together, and only what it shows of them is decoded then.
    bool holdArrival(const QByteArray &bytes, bool hex);
    void showHeld();
    // Whether the box still shows m_boxBytes, in the display given; forgets them once it does not.
    bool boxShowsBytes(bool hex);
    void showLinkEnd();
    void showFileStart(const QString &path, qint64 size);
    void applyShows();
    void applyToReceiveBox(const BoxEdit &edit);
    void followEnd();
    void saveReceiveBox();
    void chooseRecordingFolder();
    void chooseFileToSend();
    void updateCommands();
    void showRecording();
    void showReplying();
    void showFileProgress(int percent);
    void showFileEnd();
    // For a failure found off a click: the box opens and the caller goes on.
    void reportFailure(const QString &text);
    // For a click's own failure: the box is answered before the click's handler goes on.
    void showFailure(const QString &text) const;
    void showMarks();

    LinkSession &m_session;
    DialogFolders &m_folders;
    PeriodicTimer &m_timer;
    QGroupBox *m_panel = nullptr;
    QGroupBox *m_receiveFrame = nullptr;
    TextArea *m_receiveBox = nullptr;
    QGroupBox *m_sendFrame = nullptr;
    TextArea *m_sendBox = nullptr;
    EventLabel *m_countTx = nullptr;
    EventLabel *m_countRx = nullptr;
    QGroupBox *m_options = nullptr;
    Options m_controls;
    std::unique_ptr<PanelCounters> m_counters;
    QString m_frameTitle;
    std::map<Mark, std::pair<QString, QString>> m_marks;
    QString m_sendCaption;
    bool m_closing = false;

    QAction *m_save = nullptr;
    QAction *m_record = nullptr;
    QAction *m_stopRecording = nullptr;
    QAction *m_sendFile = nullptr;
    QAction *m_stopSending = nullptr;
    QAction *m_showList = nullptr;
    QAction *m_showStamps = nullptr;
    QAction *m_showSent = nullptr;
    QAction *m_showAnswerTime = nullptr;
    LineStamper m_stamper;
    QAction *m_showFind = nullptr;
    ReceiveLimit m_receiveLimit = ReceiveLimit::Standard;
    // Shown from the receive box's menu, which gives it no parent widget.
    std::unique_ptr<QMenu> m_limitMenu;
    QActionGroup *m_limits = nullptr;
    std::shared_ptr<ReceiveBacklog> m_held;
    QByteArray m_heldLead;
    QTimer m_heldTimer;
    // Since the box was last given arrivals.
    QElapsedTimer m_sinceGiven;
    // Under a larger limit, since a flood's frame restarted the box: the bytes of everything it
    // shows since, as far as they can stay, and the front they gave it.
    std::shared_ptr<ReceiveBacklog> m_boxBytes;
    std::weak_ptr<ReceiveBacklog> m_boxFront;
    std::unique_ptr<FindWindow> m_find;
    QAction *m_showReplies = nullptr;
    // A window of its own, not the main window's child, so that the window's controls stay
    // among themselves. Its runs stop as the main window closes, before the session goes.
    std::unique_ptr<CommandListWindow> m_list;
    std::unique_ptr<AutoReplyWindow> m_replies;
};
