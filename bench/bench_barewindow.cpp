// The start-up yardstick: a bare Qt window, shown offscreen; prints once it is exposed.

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 2;
    }
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}
