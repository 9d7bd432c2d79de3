#pragma once

#include "components/SocketComponent.h"

#include <QStringList>

// A socket component that passes every call to a real one and writes each send it was asked
// for into a journal, so a test can see what went out and in which order with other parts. It
// also keeps what each arrival handed over and how many bytes the real one took to send.
class WatchedSocket : public SocketComponent
{
    Q_OBJECT

public:
    // Adopts the real component; sends are journalled as "socket <hex bytes>" when a journal
    // is given.
    WatchedSocket(SocketComponent *real, QStringList *journal, QObject *parent = nullptr);

    // What each arrival event carried, in order.
    QList<QByteArray> arrivals;
    // Bytes of the sends the real component accepted.
    qint64 acceptedBytes = 0;

    int Protocol() const override { return m_real->Protocol(); }
    bool setProtocol(int protocol) override { return m_real->setProtocol(protocol); }
    QString RemoteHost() const override { return m_real->RemoteHost(); }
    bool setRemoteHost(const QString &host) override { return m_real->setRemoteHost(host); }
    int RemotePort() const override { return m_real->RemotePort(); }
    bool setRemotePort(int port) override { return m_real->setRemotePort(port); }
    int LocalPort() const override { return m_real->LocalPort(); }
    bool setLocalPort(int port) override { return m_real->setLocalPort(port); }

    bool Close() override { return m_real->Close(); }
    bool Connect() override { return m_real->Connect(); }
    bool Listen() override { return m_real->Listen(); }
    bool Accept(qint32 requestID) override { return m_real->Accept(requestID); }
    bool Bind(const QString &localPort) override { return m_real->Bind(localPort); }

    bool SendData(const QByteArray &bytes) override;
    bool SendData(const QString &text) override;
    bool GetData(QByteArray &bytes) override { return m_real->GetData(bytes); }
    bool GetData(QString &text) override { return m_real->GetData(text); }

    State state() const override { return m_real->state(); }
    void HoldArrivals(bool hold) override { m_real->HoldArrivals(hold); }

private:
    SocketComponent *m_real;
    QStringList *m_journal;
};
