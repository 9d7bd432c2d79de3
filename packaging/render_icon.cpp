// Renders the window icon at one icon-theme size. Pixels are multiplied by a whole number without
// smoothing, so the large icon shows exactly the pixels of the small one; what the multiple leaves
// of the size stays transparent around it.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fputs("usage: render_icon <icon.xpm> <icon.png> <size>\n", stderr);
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    const int size = QByteArray(argv[3]).toInt();
    if (source.isNull() || size < source.width() || size < source.height()) {
        std::fprintf(stderr, "render_icon: cannot render %s at %s pixels\n", argv[1], argv[3]);
        return 1;
    }
    const int scale = std::min(size / source.width(), size / source.height());
    const QImage scaled
        = source.convertToFormat(QImage::Format_ARGB32)
              .scaled(source.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Parts of the rectangle outside the image come back transparent.
    const QImage icon = scaled.copy(
        QRect(-(size - scaled.width()) / 2, -(size - scaled.height()) / 2, size, size));
    if (!icon.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "render_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
