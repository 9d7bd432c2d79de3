#pragma once

class EventLabel;
class PanelView;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TextArea;

// What the network panel's handlers may touch: its own controls, and the view of the parts it
// shares with the serial panel.
struct NetworkControls
{
    PanelView *networkView = nullptr;

    QGroupBox *Frame3 = nullptr;
    TextArea *TCPReText = nullptr;
    TextArea *TCPSeText = nullptr;
    EventLabel *TCPCountTx = nullptr;
    EventLabel *TCPCountRx = nullptr;
    QLineEdit *TCPIP = nullptr;
    QLineEdit *TCPPort = nullptr;
    QLabel *TCPStatus = nullptr;
    QCheckBox *TCPCheckUDP = nullptr;
    QPushButton *TCPUDPServer = nullptr;
    QCheckBox *TCPCheckServer = nullptr;
    QCheckBox *TCPCheckReHex = nullptr;
    QPushButton *TCPConnect = nullptr;
    QCheckBox *TCPCheckSeHex = nullptr;
    QPushButton *TCPClose = nullptr;
    QCheckBox *TCPCheckAuto = nullptr;
    QLineEdit *TCPTextTimer = nullptr;
    QPushButton *TCPSend = nullptr;
};
