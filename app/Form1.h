#pragma once

#include "net/NetworkControls.h"
#include "serial/SerialControls.h"

#include <QList>
#include <QSize>
#include <QWidget>

#include <optional>

class QGroupBox;
class QLabel;
class DialogFolders;
class EventLabel;
class NetworkPanel;
class PanelView;
class NetworkSession;
class PeriodicTimer;
class SerialPanel;
class SerialSession;
class SerialPortComponent;
class SocketComponent;

// The program's one window: the network panel above, the serial panel below. It owns every
// control, the timer, both panels' sessions (each with its component) and the window-level
// fields; the panels own their handlers and see only their own controls and session. Controls
// carry the names they have in the handlers.
class Form1 : public QWidget, public NetworkControls, public SerialControls
{
    Q_OBJECT

public:
    // Components passed in are adopted; by default the real ones are made.
    explicit Form1(SerialPortComponent *serialPort = nullptr, SocketComponent *socket = nullptr,
        QWidget *parent = nullptr);
    ~Form1() override;

    // Becoming visible for the first time runs the load handler before the window shows.
    void setVisible(bool visible) override;

    static QString CurrentDateText();
    static QString CurrentTimeText();

    QGroupBox *Frame2 = nullptr;
    QGroupBox *Frame4 = nullptr;
    QGroupBox *Frame5 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label1 = nullptr;

    QGroupBox *Frame6 = nullptr;
    QGroupBox *Frame8 = nullptr;
    QGroupBox *Frame9 = nullptr;
    QLabel *LabelTimer = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label2 = nullptr;
    EventLabel *LabelWeb = nullptr;

    PeriodicTimer *Timer1 = nullptr;
    // The sessions' components, under their names in the handlers.
    SerialPortComponent *MSComm1 = nullptr;
    SocketComponent *Winsock1 = nullptr;

    // The counters, as the sessions hold them.
    qint32 TCPTxCount() const;
    qint32 TCPRxCount() const;
    qint32 COMTxCount() const;
    qint32 COMRxCount() const;

    SerialSession *serialSession() const { return m_serialSession; }
    NetworkSession *networkSession() const { return m_networkSession; }
    SerialPanel *serialPanel() const { return m_serialPanel; }
    NetworkPanel *networkPanel() const { return m_networkPanel; }
    // Where both panels' file dialogs start.
    DialogFolders *dialogFolders() const { return m_folders; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void createNetworkPanel();
    void createSerialPanel();
    void chainTabOrder();
    // Ctrl+Tab, with or without Shift: to the other panel's first control.
    void focusOtherPanel();
    void nameControls();
    void describeRepeatedNames();
    void Form_Load();
    void Form_Resize();
    void Form_Unload();
    void Timer1_Timer();
    void LabelWeb_Click();
    void LabelWeb_MouseMove();
    bool sizedByPlatform() const;
    bool sizeRuleHolds() const;
    void holdOuterSize();
    void queueSizeRule();
    void applySizeRule();
    int minimumClientWidth() const;
    int clientHeight() const;

    SerialSession *m_serialSession = nullptr;
    NetworkSession *m_networkSession = nullptr;
    SerialPanel *m_serialPanel = nullptr;
    NetworkPanel *m_networkPanel = nullptr;
    DialogFolders *m_folders = nullptr;
    bool m_loaded = false;
    bool m_centred = false;
    bool m_sizeRuleQueued = false;
    std::optional<QSize> m_sizeBeforeRestore;
    QSize m_frameMargins = { -1, -1 };
    QList<QSize> m_sizesCorrected;
    QList<QSize> m_sizesAsked;
};
