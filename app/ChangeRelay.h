#pragma once

#include <QObject>

// Tells when a property changes, through the property's own notify signal: for a kept value
// whose owner has no signal of a type the bench knows.
class ChangeRelay : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Follows the notify signal of target's property; false when it has none.
    bool follow(QObject *target, const char *property);

Q_SIGNALS:
    void changed();
};
