#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class EventLabel;
class NetworkPanel;
class PeriodicTimer;
class SerialPanel;
class SerialPortComponent;
class SocketComponent;
class TextArea;

// The program's one window: the network panel above, the serial panel below. It owns every
// control, the timer, both components and the window-level fields; the panels own their
// handlers. Controls carry the names they have in the handlers.
class Form1 : public QWidget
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

    bool COMPortOn = false;
    qint32 TCPTxCount = 0;
    qint32 TCPRxCount = 0;
    qint32 COMTxCount = 0;
    qint32 COMRxCount = 0;

    QGroupBox *Frame2 = nullptr;
    QGroupBox *Frame3 = nullptr;
    TextArea *TCPReText = nullptr;
    QGroupBox *Frame4 = nullptr;
    TextArea *TCPSeText = nullptr;
    EventLabel *TCPCountTx = nullptr;
    EventLabel *TCPCountRx = nullptr;
    QGroupBox *Frame5 = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *TCPIP = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *TCPPort = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *TCPStatus = nullptr;
    QCheckBox *TCPCheckUDP = nullptr;
    QPushButton *TCPUDPServer = nullptr;
    QCheckBox *TCPCheckServer = nullptr;
    QCheckBox *TCPCheckReHex = nullptr;
    QPushButton *TCPConnect = nullptr;
    QCheckBox *TCPCheckSeHex = nullptr;
    QPushButton *TCPClose = nullptr;
    QCheckBox *TCPCheckAuto = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *TCPTextTimer = nullptr;
    QPushButton *TCPSend = nullptr;

    QGroupBox *Frame6 = nullptr;
    QGroupBox *Frame7 = nullptr;
    TextArea *COMReText = nullptr;
    QGroupBox *Frame8 = nullptr;
    TextArea *COMSeText = nullptr;
    EventLabel *COMCountTx = nullptr;
    EventLabel *COMCountRx = nullptr;
    QGroupBox *Frame9 = nullptr;
    QPushButton *ComTest = nullptr;
    QPushButton *COMOpen = nullptr;
    QLabel *LabelTimer = nullptr;
    QComboBox *ComPort = nullptr;
    QLabel *Label3 = nullptr;
    QComboBox *ComBaud = nullptr;
    QCheckBox *COMCheckReHex = nullptr;
    QComboBox *ComVerify = nullptr;
    QCheckBox *COMCheckSeHex = nullptr;
    QCheckBox *COMCheckAuto = nullptr;
    QComboBox *ComData = nullptr;
    QComboBox *ComStop = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *COMTextTimer = nullptr;
    QPushButton *COMSend = nullptr;
    EventLabel *LabelWeb = nullptr;

    PeriodicTimer *Timer1 = nullptr;
    SerialPortComponent *MSComm1 = nullptr;
    SocketComponent *Winsock1 = nullptr;

    SerialPanel *serialPanel() const { return m_serialPanel; }
    NetworkPanel *networkPanel() const { return m_networkPanel; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void createNetworkPanel();
    void createSerialPanel();
    void Form_Load();
    void Form_Resize();
    void Form_Unload();
    void LabelWeb_Click();
    void LabelWeb_MouseMove();
    void holdOuterSize();

    SerialPanel *m_serialPanel = nullptr;
    NetworkPanel *m_networkPanel = nullptr;
    bool m_loaded = false;
    bool m_centred = false;
    QSize m_frameMargins;
};
