// The start-up yardsticks, shown offscreen; each prints once it is exposed. Bare: a Qt window
// that draws no text. With "label": the same with one caption in the window's typeface, which
// is what drawing any text at all costs: the font database, fontconfig and a first glyph.

#include "widgets/SongFont.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    if (argc > 1 && std::strcmp(argv[1], "label") == 0) {
        auto *caption = new QLabel(QStringLiteral("TCP/UDP测试"), &window);
        caption->setFont(SongFont(9));
        caption->move(8, 8);
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 2;
    }
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}
