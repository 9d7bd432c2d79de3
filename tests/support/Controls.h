#pragma once

#include <QObject>
#include <QString>
#include <QTest>

// The window's control with that object name and kind, found as a test finds what the user
// sees. A window without it fails the running test, naming the control, and null comes back.
template<class T> T *control(const QObject &window, const QString &name)
{
    T *found = window.findChild<T *>(name);
    if (!found) {
        QTest::qFail(
            qPrintable(QStringLiteral("the window has no control %1 of the kind asked").arg(name)),
            __FILE__, __LINE__);
    }
    return found;
}
