#pragma once

#include <QObject>

class QAction;
class QActionGroup;
class QMenu;
class TextArea;

// The serial panel's "串口线路" submenu, in both COM boxes' right-click menus: the port's control
// lines, flow control, break, the port map, reconnecting and other baud rates. It holds the
// commands; the panel gives them their work.
class SerialLineMenu : public QObject
{
    Q_OBJECT

public:
    // Adds the submenu to each box's menu, after the box's own commands.
    SerialLineMenu(TextArea *receiveBox, TextArea *sendBox, QObject *parent = nullptr);
    ~SerialLineMenu() override;

    QMenu *menu() const { return m_menu; }

    // The input lines as they stand, shown and never chosen.
    QAction *inputLines = nullptr;
    QAction *dtr = nullptr;
    QAction *rts = nullptr;
    QAction *dtrPulse = nullptr;
    QAction *rtsPulse = nullptr;
    QAction *sendBreak = nullptr;
    QAction *noFlowControl = nullptr;
    QAction *hardwareFlowControl = nullptr;
    QAction *softwareFlowControl = nullptr;
    QAction *showLines = nullptr;
    QAction *portMap = nullptr;
    QAction *reconnect = nullptr;
    QAction *otherBaud = nullptr;

Q_SIGNALS:
    // The submenu is about to show; its items may be brought up to date.
    void aboutToShow();
    void aboutToHide();

private:
    QMenu *m_menu = nullptr;
    QActionGroup *m_flowControl = nullptr;
};
