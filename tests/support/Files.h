#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);
// Writes the bytes as the file's whole content, making its folder when missing; true when all of
// them went in.
bool writeFile(const QString &path, const QByteArray &content);
// The traffic lines of a recording's log, "RX 5" or "TX 7", and its events without their "-- ",
// in order.
QStringList logSummary(const QString &path);
