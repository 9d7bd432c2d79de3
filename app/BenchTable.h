#pragma once

#include "app/BenchState.h"

#include <QList>
#include <QString>

#include <functional>

class Form1;
class QObject;

// The kept settings, one row each: the one place that says what is kept, under which key, of
// which type, what a file may hold for it, and where in the window it lives. Reading, writing,
// restoring and watching the bench all go through these rows.
class BenchTable
{
public:
    enum class Type { Text, Flag, Number };

    struct Row
    {
        QString key;
        Type type = Type::Text;
        // Whether the file's text may stand for this value; anything else is damage.
        bool (*valid)(const QString &text) = nullptr;
        // The control or object the value belongs to, and its property. A check box comes back
        // by a click and a list by choosing its item, so that their handlers run; a send box
        // through its own text.
        QObject *(*target)(Form1 &form) = nullptr;
        const char *property = nullptr;
        // How a value that the control shows otherwise is shown and read back; none when alike.
        QVariant (*shown)(const QVariant &kept) = nullptr;
        QVariant (*kept)(const QVariant &shown) = nullptr;
        // What of a longer text is written; none to write it whole.
        QString (*fitted)(const QString &text) = nullptr;
        // A key that files written before it came in lack: missing, it is no damage.
        bool newer = false;
    };

    // In the order they are read and restored: the UDP box before the server box, which it
    // switches off when both are kept.
    static const QList<Row> &rows();

    // The value as the file's text gives it, or an invalid one when it may not stand for it.
    static QVariant fromText(const Row &row, const QString &text);

    // Sets the window's controls to the values given; a row without one is left as it is.
    static void apply(Form1 &form, const BenchState &bench);
    // What the window shows, for every row.
    static BenchState shown(Form1 &form);
    // Calls changed, in context, whenever a kept value may have changed.
    static void watch(Form1 &form, QObject *context, const std::function<void()> &changed);
};
