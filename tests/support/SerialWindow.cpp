/*
 * Shows the program's window with COM1 leading to a pseudo-terminal by way of a port table file.
 * Each change of a port goes through m_table and rewrites the whole file, so the other entries
 * stay.
 */
#include "tests/support/SerialWindow.h"

#include "app/Form1.h"
#include "app/Module1.h"
#include "components/MSComm.h"
#include "tests/support/WatchedPort.h"

#include <QFile>
#include <QTest>

bool writePortTable(const QMap<int, QString> &devices)
{
    QByteArray text;
    for (auto entry = devices.cbegin(); entry != devices.cend(); ++entry) {
        text += "COM" + QByteArray::number(entry.key()) + ' ' + QFile::encodeName(entry.value())
            + '\n';
    }
    QFile file(PortTablePath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

SerialWindow::SerialWindow(SocketComponent *socket)
    : m_pty(std::make_unique<PtyPair>())
{
    m_valid = m_home.isValid() && pointPort(1, m_pty->slavePath());
    m_port = new WatchedPort(new MSComm(PortTablePath()));
    m_form = std::make_unique<Form1>(m_port, socket);
    m_form->show();
    // The wait stands first in the condition so that it runs even when an earlier step failed.
    m_valid = QTest::qWaitForWindowExposed(m_form.get()) && m_valid;
}

SerialWindow::~SerialWindow() = default;

bool SerialWindow::isValid() const
{
    return m_valid && m_pty->isValid();
}

bool SerialWindow::pointPort(int port, const QString &device)
{
    m_table[port] = device;
    return writePortTable(m_table);
}

bool SerialWindow::replacePty(int port)
{
    // The new pair opens before the old one closes, so it cannot be given the old slave's path.
    m_pty = std::make_unique<PtyPair>();
    return m_pty->isValid() && pointPort(port, m_pty->slavePath());
}
