#pragma once

#include <QObject>
#include <QTimer>

// The window's one timer: an enabled flag and a period, ticking only when both allow. A period
// below 1 ms or beyond what QTimer holds is refused, so the clock never stops and no period can
// spin the event loop.
class PeriodicTimer : public QObject
{
    Q_OBJECT

public:
    explicit PeriodicTimer(QObject *parent = nullptr);

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int Interval() const { return m_interval; }
    bool setInterval(qint64 milliseconds);

Q_SIGNALS:
    void Timer();

private:
    void apply();

    QTimer m_timer;
    bool m_enabled = true;
    int m_interval = 0;
};
