#pragma once

#include "tests/support/PtyPair.h"
#include "tests/support/TempHome.h"

#include <QMap>
#include <QString>

#include <memory>

class Form1;
class SocketComponent;
class WatchedPort;

// Writes the program's port table in the data home, each COM number with its device; the next
// open reads it.
bool writePortTable(const QMap<int, QString> &devices);

// The shown window in a throw-away data home whose port table points COM1 at a pseudo-terminal;
// the test plays the device on the pty's master side.
class SerialWindow
{
public:
    // The window adopts the socket component when one is given.
    explicit SerialWindow(SocketComponent *socket = nullptr);
    ~SerialWindow();
    SerialWindow(const SerialWindow &) = delete;
    SerialWindow &operator=(const SerialWindow &) = delete;

    bool isValid() const;
    Form1 &form() const { return *m_form; }
    PtyPair &pty() { return *m_pty; }
    // The window's serial component, with what it was asked.
    WatchedPort &port() const { return *m_port; }
    QString programFolder() const { return m_home.programFolder(); }
    QString documentsFolder() const { return m_home.documentsFolder(); }

    // Rewrites the port table with COM<port> pointing at device; the next open reads it.
    bool pointPort(int port, const QString &device);
    // A fresh pty in place of the old one, at the same COM number; the old one goes.
    bool replacePty(int port = 1);

private:
    TempHome m_home;
    std::unique_ptr<PtyPair> m_pty;
    QMap<int, QString> m_table;
    std::unique_ptr<Form1> m_form;
    WatchedPort *m_port = nullptr;
    bool m_valid = false;
};
