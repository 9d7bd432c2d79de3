/*
 * Blocks in a nested event loop until a precise single-shot timer quits it.
 */
#include "tests/support/ServeEvents.h"

#include <QEventLoop>
#include <QTimer>

void serveEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
