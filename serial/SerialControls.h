#pragma once

#include <QtGlobal>

class EventLabel;
class PanelView;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TextArea;

// What the serial panel's handlers may touch: its own controls, its window-level fields, and the
// view of the parts it shares with the network panel.
struct SerialControls
{
    bool COMPortOn = false;
    PanelView *serialView = nullptr;

    QGroupBox *Frame7 = nullptr;
    TextArea *COMReText = nullptr;
    TextArea *COMSeText = nullptr;
    EventLabel *COMCountTx = nullptr;
    EventLabel *COMCountRx = nullptr;
    QPushButton *ComTest = nullptr;
    QPushButton *COMOpen = nullptr;
    QComboBox *ComPort = nullptr;
    QComboBox *ComBaud = nullptr;
    QCheckBox *COMCheckReHex = nullptr;
    QComboBox *ComVerify = nullptr;
    QCheckBox *COMCheckSeHex = nullptr;
    QCheckBox *COMCheckAuto = nullptr;
    QComboBox *ComData = nullptr;
    QComboBox *ComStop = nullptr;
    QLineEdit *COMTextTimer = nullptr;
    QPushButton *COMSend = nullptr;
};
