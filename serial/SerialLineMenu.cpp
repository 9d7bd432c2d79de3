/*
 * Builds a single submenu of line actions and hangs its one menu action in both text boxes, so a
 * tick or text set once shows in either. The actions are public and left unconnected here; other
 * code wires them to the session and keeps their state current. The submenu's show and hide
 * signals are passed on as the object's own, which lets a listener refresh the items before they
 * appear.
 */
#include "serial/SerialLineMenu.h"

#include "widgets/TextArea.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

SerialLineMenu::SerialLineMenu(TextArea *receiveBox, TextArea *sendBox, QObject *parent)
    : QObject(parent)
    , m_menu(new QMenu(QStringLiteral("串口线路(&N)")))
{
    m_menu->setObjectName(QStringLiteral("COMLineMenu"));
    inputLines = m_menu->addAction(QStringLiteral("CTS ○ DSR ○ DCD ○ RI ○"));
    inputLines->setEnabled(false);
    m_menu->addSeparator();
    dtr = m_menu->addAction(QStringLiteral("DTR(&D)"));
    dtr->setCheckable(true);
    rts = m_menu->addAction(QStringLiteral("RTS(&R)"));
    rts->setCheckable(true);
    dtrPulse = m_menu->addAction(QStringLiteral("DTR 复位脉冲(&P)"));
    rtsPulse = m_menu->addAction(QStringLiteral("RTS 复位脉冲(&T)"));
    sendBreak = m_menu->addAction(QStringLiteral("发送 Break(&B)"));
    m_menu->addSeparator();
    // The group is exclusive by default, so checking one flow choice unchecks the other two.
    m_flowControl = new QActionGroup(this);
    noFlowControl = m_menu->addAction(QStringLiteral("无流控(&0)"));
    hardwareFlowControl = m_menu->addAction(QStringLiteral("硬件流控 RTS/CTS(&H)"));
    softwareFlowControl = m_menu->addAction(QStringLiteral("软件流控 XON/XOFF(&X)"));
    for (QAction *choice : { noFlowControl, hardwareFlowControl, softwareFlowControl }) {
        choice->setCheckable(true);
        m_flowControl->addAction(choice);
    }
    noFlowControl->setChecked(true);
    m_menu->addSeparator();
    showLines = m_menu->addAction(QStringLiteral("显示线路状态(&S)"));
    showLines->setCheckable(true);
    portMap = m_menu->addAction(QStringLiteral("端口映射(&M)…"));
    reconnect = m_menu->addAction(QStringLiteral("自动重连(&C)"));
    reconnect->setCheckable(true);
    otherBaud = m_menu->addAction(QStringLiteral("其他波特率(&U)…"));

    connect(m_menu, &QMenu::aboutToShow, this, &SerialLineMenu::aboutToShow);
    connect(m_menu, &QMenu::aboutToHide, this, &SerialLineMenu::aboutToHide);
    receiveBox->addMenuCommands({ m_menu->menuAction() });
    sendBox->addMenuCommands({ m_menu->menuAction() });
}

// The menu has no parent widget: it shows from either box's menu.
SerialLineMenu::~SerialLineMenu()
{
    // The parent given to the constructor owns this object but not the menu, hence the delete; the
    // actions are the menu's children and go with it.
    delete m_menu;
}
