// Renders the program's vector icon at one icon-theme size, as a square PNG.
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

// Loads an SVG, paints it over a transparent square and saves the result, exiting with 2 for a
// wrong argument count and 1 when loading, the size or saving fails.
int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fputs("usage: render_icon <icon.svg> <icon.png> <size>\n", stderr);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    // toInt() gives 0 for text that is not a number, so the test below refuses "abc" as well as
    // "-16".
    const int size = QByteArray(argv[3]).toInt();
    if (!renderer.isValid() || size <= 0) {
        std::fprintf(stderr, "render_icon: cannot render %s at %s pixels\n", argv[1], argv[3]);
        return 1;
    }
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!icon.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "render_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
