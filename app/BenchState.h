#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// How the bench is set up in the window: what one run leaves for the next, each value under its
// key in the file (a text as QString, a box as bool, a number as int). A key without a value was
// not kept, or could not be read, and its control stays as the window starts.
using BenchState = QMap<QString, QVariant>;
