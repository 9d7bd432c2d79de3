#pragma once

#include <QObject>

#include <functional>

// Hands any notify signal on to a function, for a kept value whose owner has no signal of a
// type the bench knows.
class ChangeRelay : public QObject
{
    Q_OBJECT

public:
    ChangeRelay(std::function<void()> changed, QObject *parent);

    // Connects the notify signal of target's property to this relay; false when it has none.
    bool follow(QObject *target, const char *property);

    Q_INVOKABLE void relay();

private:
    std::function<void()> m_changed;
};
