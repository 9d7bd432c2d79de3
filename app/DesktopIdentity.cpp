#include "app/DesktopIdentity.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

#include <xcb/xcb.h>

QIcon ProgramIcon()
{
    // Drawn here rather than by Qt's SVG icon plugin, which the package could lack and which
    // gives a window only four sizes.
    QSvgRenderer drawing(QStringLiteral(":/icons/tessaline.svg"));
    QIcon icon;
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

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
