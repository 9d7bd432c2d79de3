#pragma once

#include <QByteArray>
#include <QString>

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);
// Writes the bytes as the file's whole content, making its folder when missing; true when all of
// them went in.
bool writeFile(const QString &path, const QByteArray &content);
