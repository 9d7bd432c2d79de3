#pragma once

#include <QObject>

class PanelView;
class SerialLineMenu;
class SerialSession;
class QWidget;

// The control lines of the serial session as its line submenu and the receive frame's caption
// show them: DTR, RTS, pulses, break and flow control call the session, the items follow what it
// reports, and a port without modem lines says so once per open.
class SerialLinesView : public QObject
{
    Q_OBJECT

public:
    SerialLinesView(
        SerialLineMenu &menu, SerialSession &session, PanelView &view, QObject *parent = nullptr);

    // The input lines as the menu's top line shows them: "CTS ● DSR ○ DCD ○ RI ○".
    static QString inputLinesText(int lines);
    // What follows the caption: the input lines that are on, after two blanks; empty for none.
    static QString linesMark(int lines);

private:
    void showLines();
    void showRefusal(const QString &device, const QString &reason);

    SerialLineMenu &m_menu;
    SerialSession &m_session;
    PanelView &m_view;
};
