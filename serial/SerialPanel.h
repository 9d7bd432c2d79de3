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

    PanelView &view() { return m_view; }
    SerialLineMenu &lineMenu() { return *m_lines; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString composedSettings() const;
    void showOpenState();
    void showClosedState();
    void showSettingsInForce();
    void showOpenFailure();
    void showSharedNotice();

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
