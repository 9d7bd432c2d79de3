#pragma once

#include "components/SerialAdapters.h"

#include <QString>

#include <optional>

// What a port list item tells of its port: the device the table names for it, whether that
// device is there, and the adapter it is when one is known, one fact a line.
QString PortDescription(const QString &item, const QString &device, bool present,
    const std::optional<SerialAdapter> &adapter);
// An adapter's vendor and product id as lsusb shows them ("0403:6001"); empty when unknown.
QString UsbIdText(const SerialAdapter &adapter);
