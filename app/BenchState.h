#pragma once

#include <QString>

#include <optional>

// How the bench is set up in the window: what one run leaves for the next. A field without a
// value was not kept, or could not be read, and stays as the window starts.
struct BenchState
{
    // The settings both panels have alike.
    struct Panel
    {
        std::optional<bool> sendHex;
        std::optional<bool> showHex;
        std::optional<QString> period;
        std::optional<QString> sendText;

        bool operator==(const Panel &) const = default;
    };

    std::optional<QString> address;
    std::optional<QString> port;
    std::optional<bool> udpMode;
    std::optional<bool> serverMode;
    Panel network;

    std::optional<int> comPort;
    std::optional<QString> baud;
    std::optional<QString> parity;
    std::optional<QString> dataBits;
    std::optional<QString> stopBits;
    Panel serial;

    bool operator==(const BenchState &) const = default;
};
