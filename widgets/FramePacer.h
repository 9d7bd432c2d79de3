#pragma once

#include "widgets/FrameSpacing.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Paints a top-level window at most once per screen frame. Qt repaints a window as soon as the
// event loop is idle after any change, so a flood of arrivals that each change a counter label
// would repaint the window once per arrival; here the window's repaint request waits for the
// next frame instead, and everything changed meanwhile is painted in that one pass.
class FramePacer : public QObject
{
    Q_OBJECT

public:
    // Watches window's repaint requests; lives as the window's child.
    explicit FramePacer(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintNow();
    void paint(QEvent *request);

    QPointer<QWidget> m_window;
    QTimer m_frame;
    FrameSpacing m_spacing;
    bool m_passing = false;
};
