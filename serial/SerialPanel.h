#pragma once

#include "serial/SerialControls.h"
#include "session/SerialSession.h"
#include "widgets/PanelView.h"

#include <QObject>
#include <QPointer>

class PortMapWindow;
class QFileSystemWatcher;
class QMessageBox;
class SerialAdapters;
class SerialLineMenu;
class SerialLinesView;

// The serial panel's handlers: they see the panel's controls and its session, nothing else of the
// window.
class SerialPanel : public QObject
{
    Q_OBJECT
    // The baud list's choice, a rate past its items included; kept with the settings.
    Q_PROPERTY(QString baud READ baud WRITE chooseBaud NOTIFY baudChanged)

public:
    SerialPanel(SerialControls &controls, SerialSession &session, QObject *parent = nullptr);

    // The last step of the window's load; stops at the first value the component refuses.
    bool PrimeComponent();

    void COMOpen_Click();
    void COMSend_Click();
    void ComTest_Click();
    void COMCheckAuto_Click();
    // The port list's tooltip: the selected item's description.
    QString PortToolTip() const;
    // Each port list item's tooltip and accessible description, and the list's own for the
    // item shown: the device the port opens, whether it is there, the adapter it is.
    void describePortItems();
    // Where the port table is, for the port map to write; an edit of it shows at once.
    void setPortTablePath(const QString &path);
    // Opens the port map, or brings it to the front.
    void showPortMap();
    SerialAdapters &adapters() { return *m_adapters; }

    // Whether the send box's bytes are at hand: after a change, a large box is converted between
    // other events, and the tick passes the panel by until then.
    bool SendBoxReady();
    // Run by the send button and by the window's tick.
    void SendSerialBox();
    // The component's event for a port that closed itself, as the session tells it; what the
    // port receives the view shows from the session's traffic.
    void MSComm1_OnComm();
    // The lost port opened again by itself: the panel is as an open click leaves it.
    void MSComm1_PortBack();
    // "自动重连": a lost port opens again once its device is back.
    void LineReconnect_Toggled(bool on);
    // "其他波特率…": asks for a rate and runs the port at it.
    void LineOtherBaud_Click();

    QString baud() const;
    // Selects the rate in the baud list; one past the list's items is added after them while
    // it is chosen. A text that is no rate changes nothing.
    void chooseBaud(const QString &rate);

    PanelView &view() { return m_view; }
    SerialLineMenu &lineMenu() { return *m_lines; }

Q_SIGNALS:
    void baudChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString composedSettings() const;
    void showOpenState();
    void showClosedState();
    void showSettingsInForce();
    void showOpenFailure();
    void showSharedNotice();
    void showPortLost();
    // A click's own box: answered before the click's handler goes on.
    void showRateRefused(const QString &rate);
    void dropUnchosenBauds();

    SerialControls &m_controls;
    SerialSession &m_session;
    SerialPortComponent &m_port;
    PanelView &m_view;
    SerialLineMenu *m_lines = nullptr;
    QPointer<QMessageBox> m_sharedNotice;
    SerialAdapters *m_adapters = nullptr;
    QString m_portTablePath;
    QFileSystemWatcher *m_tableWatcher = nullptr;
    QPointer<PortMapWindow> m_portMap;
    SerialLinesView *m_lineView = nullptr;
};
