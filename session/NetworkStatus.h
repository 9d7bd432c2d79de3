#pragma once

#include <QString>

// What the network panel's status says of its link.
enum class NetworkStatus { NotConnected, Listening, Connected, Serving, UdpBound };

// The colour a status is shown in; a listener keeps the one its label had.
enum class StatusColour { ButtonText, Red, Kept };

QString NetworkStatusText(NetworkStatus status);
StatusColour NetworkStatusColour(NetworkStatus status);
