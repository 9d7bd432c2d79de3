/*
 * Stands in front of a real serial component: calls go on to it, and its signals are emitted again
 * from here, so listeners connect to this object alone. Requests are noted before they are
 * forwarded and so include refused ones, while acceptedBytes grows only after the real port has
 * said yes.
 */
#include "tests/support/WatchedPort.h"

#include "payload/NarrowCodec.h"

WatchedPort::WatchedPort(SerialPortComponent *real, QObject *parent)
    : SerialPortComponent(parent)
    , m_real(real)
{
    m_real->setParent(this);
    connect(m_real, &SerialPortComponent::Sent, this, &SerialPortComponent::Sent);
    connect(m_real, &SerialPortComponent::Unsent, this, [this](qint64 bytes) {
        // Added before the signal goes on, so a slot reading the total already finds these bytes
        // in it.
        unsentBytes += bytes;
        Q_EMIT Unsent(bytes);
    });
    connect(m_real, &SerialPortComponent::LinkEvent, this, &SerialPortComponent::LinkEvent);
    connect(
        m_real, &SerialPortComponent::OnComm, this, [this](int commEvent, const QByteArray &input) {
            if (commEvent == CommEventReceive && keepArrivals) {
                arrivals << input;
            }
            Q_EMIT OnComm(commEvent, input);
        });
}

bool WatchedPort::setCommPort(int port)
{
    commPorts << port;
    return m_real->setCommPort(port);
}

bool WatchedPort::setSettings(const QString &text)
{
    settings << text;
    return m_real->setSettings(text);
}

bool WatchedPort::Output(const QString &text)
{
    if (journal) {
        *journal << QStringLiteral("port text ") + text;
    }
    const bool accepted = m_real->Output(text);
    if (accepted) {
        // Measured by the codec, since the QChar count of a text need not be its byte count.
        acceptedBytes += NarrowCodec::length(text);
    }
    return accepted;
}

bool WatchedPort::Output(const QByteArray &bytes)
{
    if (journal) {
        *journal << QStringLiteral("port ") + QString::fromLatin1(bytes.toHex(' '));
    }
    const bool accepted = m_real->Output(bytes);
    if (accepted) {
        acceptedBytes += bytes.size();
    }
    return accepted;
}
