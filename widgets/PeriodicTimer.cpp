#include "widgets/PeriodicTimer.h"

#include <limits>

PeriodicTimer::PeriodicTimer(QObject *parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PeriodicTimer::Timer);
}

void PeriodicTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    apply();
}

bool PeriodicTimer::setInterval(qint64 milliseconds)
{
    if (milliseconds < 1 || milliseconds > std::numeric_limits<int>::max()) {
        return false;
    }
    m_interval = int(milliseconds);
    apply();
    return true;
}

void PeriodicTimer::apply()
{
    // A period of 0 is the created state: enabled but not ticking until a period is set.
    if (m_enabled && m_interval > 0) {
        if (!m_timer.isActive() || m_timer.interval() != m_interval) {
            m_timer.start(m_interval);
        }
    } else {
        m_timer.stop();
    }
}
