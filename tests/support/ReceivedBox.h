#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// A receive box worked out the slow way the rules state it, to hold the window's box against.

// The hexadecimal box after the bytes, each appended as its own piece in turn, from box.
QString hexBoxAfter(QByteArrayView bytes, QString box = {});
// The text box after the arrivals, each decoded in turn on one link and appended, from box.
QString textBoxAfter(const QList<QByteArray> &arrivals, QString box = {});
