/*
 * Each probe lets the system pick a port and gives it up on return, so the number is not reserved.
 */
#include "tests/support/FreePorts.h"

#include <QTcpServer>
#include <QUdpSocket>

quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any) ? probe.serverPort() : 0;
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress) ? probe.localPort()
                                                                               : 0;
}
