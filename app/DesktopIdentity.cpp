#include "app/DesktopIdentity.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

void AnnounceDesktopId(QWidget &window)
{
    QString id = QGuiApplication::desktopFileName();
    if (id.endsWith(QLatin1String(".desktop"))) {
        id.chop(8);
    }
    // The offscreen platform answers as an X11 one too, without a connection.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (id.isEmpty() || !x11 || !x11->connection() || !window.isWindow()
        || QGuiApplication::platformName() != u"xcb") {
        return;
    }
    // Qt names the class after the application, so it is replaced before the window is mapped,
    // when the window manager reads it. Instance and class alike: docks look at either.
    const QByteArray name = id.toLocal8Bit();
    const QByteArray wmClass = name + '\0' + name + '\0';
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE,
        static_cast<xcb_window_t>(window.winId()), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
        static_cast<uint32_t>(wmClass.size()), wmClass.constData());
    xcb_flush(x11->connection());
}
