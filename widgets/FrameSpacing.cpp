#include "widgets/FrameSpacing.h"

#include <QtGlobal>

qint64 FrameSpacing::wait() const
{
    if (!m_sinceStart.isValid()) {
        return 0;
    }
    // Counted from the start of the last turn, so the gap includes its cost.
    const qint64 gap = qMax<qint64>(FrameMs, m_costMs * ShareOfTime);
    return gap - m_sinceStart.elapsed();
}

void FrameSpacing::turnStarts()
{
    m_sinceStart.start();
}

void FrameSpacing::turnEnds()
{
    m_costMs = m_sinceStart.elapsed();
}
