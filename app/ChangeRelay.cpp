#include "app/ChangeRelay.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <utility>

ChangeRelay::ChangeRelay(std::function<void()> changed, QObject *parent)
    : QObject(parent)
    , m_changed(std::move(changed))
{ }

bool ChangeRelay::follow(QObject *target, const char *property)
{
    const QMetaObject *meta = target->metaObject();
    const int index = meta->indexOfProperty(property);
    if (index < 0 || !meta->property(index).hasNotifySignal()) {
        return false;
    }
    const QMetaMethod relayMethod
        = staticMetaObject.method(staticMetaObject.indexOfMethod("relay()"));
    return QObject::connect(target, meta->property(index).notifySignal(), this, relayMethod);
}

void ChangeRelay::relay()
{
    m_changed();
}
