/*
 * Holds back a window's UpdateRequest events and hands them on through paint(), at once when
 * m_spacing allows it, or else from the one-shot timer when the wait is over.
 */
#include "widgets/FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

FramePacer::FramePacer(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &FramePacer::paintNow);
    window->installEventFilter(this);
}

bool FramePacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest || m_passing) {
        return QObject::eventFilter(watched, event);
    }
    const qint64 wait = m_spacing.wait();
    if (wait <= 0) {
        paint(event);
        return true;
    }
    // Qt asks once until it has painted, so the request held back must be made again later.
    if (!m_frame.isActive()) {
        m_frame.start(int(wait));
    }
    return true;
}

void FramePacer::paintNow()
{
    QEvent request(QEvent::UpdateRequest);
    paint(&request);
}

void FramePacer::paint(QEvent *request)
{
    if (!m_window) {
        return;
    }
    m_frame.stop();
    m_spacing.turnStarts();
    // The request sent here comes back through eventFilter(); m_passing lets it by, or it would be
    // held back again and the window would never paint.
    m_passing = true;
    QCoreApplication::sendEvent(m_window, request);
    m_passing = false;
    m_spacing.turnEnds();
}
