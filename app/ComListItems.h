#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The items of the serial panel's five lists, in list order: what load fills them with, and what
// a kept setting may name.

constexpr int ComPortCount = 16;

// "COM" followed by the port number, 1 to ComPortCount.
QString ComPortItem(int port);
// The number of a port item; none for any other text.
std::optional<int> ComPortNumber(const QString &item);

QStringList ComPortItems();
QStringList ComBaudItems();
QStringList ComDataItems();
QStringList ComVerifyItems();
QStringList ComStopItems();
