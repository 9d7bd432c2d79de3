#pragma once

#include "components/SocketComponent.h"
#include "session/LinkSession.h"
#include "session/NetworkStatus.h"

#include <memory>

// The network panel's link: the socket component and the status its handlers set.
class NetworkSession : public LinkSession
{
    Q_OBJECT

public:
    explicit NetworkSession(std::unique_ptr<SocketComponent> socket, QObject *parent = nullptr);
    ~NetworkSession() override;

    SocketComponent &Winsock1() { return *m_socket; }

    NetworkStatus status() const { return m_status; }
    void setStatus(NetworkStatus status);

    // Any status but "未连接" stands for a link, a listener without a peer too.
    bool linkUp() const override;

Q_SIGNALS:
    void statusChanged(NetworkStatus status);

private:
    NetworkStatus m_status = NetworkStatus::NotConnected;
    // Last, so it goes first: what its closing tells still finds the counters.
    std::unique_ptr<SocketComponent> m_socket;
};
