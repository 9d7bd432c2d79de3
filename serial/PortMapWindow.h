#pragma once

#include "components/SerialAdapters.h"

#include <QWidget>

class QPushButton;
class QTableWidget;
class SerialPortComponent;

// The port map: COM1..COM16 with the device each opens and whether it is there, the adapters
// found, and a command that points the chosen port at the chosen adapter in the port table.
// A window of its own that blocks nothing, following adapters as they come and go.
class PortMapWindow : public QWidget
{
    Q_OBJECT

public:
    PortMapWindow(SerialAdapters &adapters, const SerialPortComponent &port, QString tablePath,
        QWidget *parent = nullptr);

    // Writes the chosen port's line with the chosen adapter, by its by-id link when it has one.
    void mapSelected();
    // Each port's device and presence looked at again, as after an edit of the port table.
    void showPorts();

Q_SIGNALS:
    // The port table now names another device for a port.
    void tableWritten();

private:
    void showAdapters();
    void updateMapButton();
    void showWriteFailure(const QString &reason);

    SerialAdapters &m_adapters;
    const SerialPortComponent &m_port;
    QString m_tablePath;
    QList<SerialAdapter> m_shown;
    QTableWidget *m_ports = nullptr;
    QTableWidget *m_adapterTable = nullptr;
    QPushButton *m_map = nullptr;
    QPushButton *m_close = nullptr;
};
