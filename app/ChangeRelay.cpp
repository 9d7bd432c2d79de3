/*
 * Finds a property's notify signal by name at run time and connects it to changed, which takes no
 * arguments and so fits any notify signal.
 */
#include "app/ChangeRelay.h"

#include <QMetaMethod>
#include <QMetaProperty>

bool ChangeRelay::follow(QObject *target, const char *property)
{
    const QMetaObject *meta = target->metaObject();
    const QMetaProperty watched = meta->property(meta->indexOfProperty(property));
    // An unknown name gives an invalid property and ends here too.
    if (!watched.isValid() || !watched.hasNotifySignal()) {
        return false;
    }
    return QObject::connect(
        target, watched.notifySignal(), this, QMetaMethod::fromSignal(&ChangeRelay::changed));
}
