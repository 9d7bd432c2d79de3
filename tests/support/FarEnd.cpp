/*
 * Plays the far side of one link, over the pty or over TCP. bringUp() comes first: for the network
 * kinds it sets m_peer, and write() and received() use the pty as long as that is null. Waiting
 * runs the event loop, so the window keeps working in the same thread.
 */
#include "tests/support/FarEnd.h"

#include "app/Form1.h"
#include "components/SerialPortComponent.h"
#include "tests/support/FreePorts.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"

#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

FarEnd::FarEnd(SerialWindow &window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{ }

// Defined here, where QTcpServer is a complete type, as the unique_ptr needs to delete it.
FarEnd::~FarEnd() = default;

bool FarEnd::bringUp(Kind kind)
{
    Form1 &form = m_window.form();
    switch (kind) {
    case Kind::Device:
        click(form.COMOpen);
        return form.MSComm1->PortOpen();
    case Kind::ClientOfPanel: {
        const quint16 port = freeTcpPort();
        if (port == 0 || !listenPanel(form, port)) {
            return false;
        }
        m_peer = LoopbackPeer::connectTo(port, this);
        // The client's side can be connected before the panel has noticed, so the status must also
        // move on from 侦听中.
        return QTest::qWaitFor([this] { return m_peer->isConnected(); })
            && QTest::qWaitFor([&form] { return form.TCPStatus->text() == u"已侦听"; });
    }
    case Kind::ServerOfPanel:
        m_server = std::make_unique<QTcpServer>();
        if (!m_server->listen(QHostAddress::LocalHost)
            || !connectPanel(form, m_server->serverPort())
            || !QTest::qWaitFor([this] { return m_server->hasPendingConnections(); })) {
            return false;
        }
        // The server is the socket's first parent; the peer takes it over, so it does not die with
        // m_server.
        m_peer = new LoopbackPeer(m_server->nextPendingConnection(), this);
        return true;
    }
    return false;
}

bool FarEnd::write(const QByteArray &bytes)
{
    if (!m_peer) {
        return m_window.pty().write(bytes);
    }
    return m_peer->socket()->write(bytes) == bytes.size() && m_peer->socket()->flush();
}

QByteArray FarEnd::received(qsizetype count)
{
    if (!m_peer) {
        return m_window.pty().read(count);
    }
    (void)QTest::qWaitFor([this, count] { return m_peer->received().size() >= count; });
    // A wait that ran out still returns what came, so the result may be shorter than count, or
    // longer.
    const QByteArray received = m_peer->received();
    m_peer->clearReceived();
    return received;
}
