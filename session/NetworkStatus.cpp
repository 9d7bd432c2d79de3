/*
 * Gives each link status its label text and the colour to show it in.
 */
#include "session/NetworkStatus.h"

QString NetworkStatusText(NetworkStatus status)
{
    switch (status) {
    case NetworkStatus::NotConnected:
        return QStringLiteral("未连接");
    case NetworkStatus::Listening:
        return QStringLiteral("侦听中");
    case NetworkStatus::Connected:
        return QStringLiteral("已连接");
    case NetworkStatus::Serving:
        return QStringLiteral("已侦听");
    case NetworkStatus::UdpBound:
        return QStringLiteral("UDP已侦听");
    }
    // The switches name every status and have no default, so a compiler can warn when a new one
    // lacks a case. Reaching this point is undefined behaviour, so a status must be one of the
    // enumerators.
    Q_UNREACHABLE();
    return {};
}

StatusColour NetworkStatusColour(NetworkStatus status)
{
    switch (status) {
    case NetworkStatus::NotConnected:
        return StatusColour::ButtonText;
    case NetworkStatus::Listening:
        return StatusColour::Kept;
    case NetworkStatus::Connected:
    case NetworkStatus::Serving:
    case NetworkStatus::UdpBound:
        return StatusColour::Red;
    }
    Q_UNREACHABLE();
    return StatusColour::Kept;
}
