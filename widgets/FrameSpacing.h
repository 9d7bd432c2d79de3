#pragma once

#include <QElapsedTimer>

// When the next turn of some recurring work of the window may start: at most once per screen
// frame, and spaced out further when a turn costs more than an eighth of a frame. The receive
// boxes' showing and the window's painting each keep to that, so a flood keeps three quarters
// of the time for the line.
class FrameSpacing
{
public:
    static constexpr int FrameMs = 16;
    static constexpr int ShareOfTime = 8;

    // Milliseconds until the next turn may start; none is due before the first.
    qint64 wait() const;
    void turnStarts();
    void turnEnds();

private:
    QElapsedTimer m_sinceStart;
    qint64 m_costMs = 0;
};
