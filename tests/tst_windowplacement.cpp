/*
 * Checks PlaceWindow with plain numbers: a window is centred in the available area on each axis by
 * itself, and an axis on which it is too large starts at the area's left or top edge.
 */
#include "app/WindowPlacement.h"

#include <QTest>

class tst_WindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeWindow_data();
    void placeWindow();
};

void tst_WindowPlacement::placeWindow_data()
{
    QTest::addColumn<QSize>("outerSize");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("topLeft");

    const QRect fullHd(0, 0, 1920, 1080);
    // A second screen to the right, below a panel 28 pixels high.
    const QRect offset(1920, 28, 1280, 772);
    // Half the spare room goes before the window: (1920 - 1000) / 2 = 460 and (1080 - 600) / 2 =
    // 240.
    QTest::newRow("fits") << QSize(1000, 600) << fullHd << QPoint(460, 240);
    QTest::newRow("exactly") << QSize(1920, 1080) << fullHd << QPoint(0, 0);
    // The window at a scale factor of 2.
    QTest::newRow("taller") << QSize(946, 1182) << fullHd << QPoint(487, 0);
    QTest::newRow("wider") << QSize(2000, 600) << fullHd << QPoint(0, 240);
    QTest::newRow("both") << QSize(2000, 1200) << fullHd << QPoint(0, 0);
    // The area's own origin is added: 1920 + 280 / 2 = 2060 and 28 + 172 / 2 = 114.
    QTest::newRow("offset-fits") << QSize(1000, 600) << offset << QPoint(2060, 114);
    QTest::newRow("offset-taller") << QSize(1000, 1182) << offset << QPoint(2060, 28);
    QTest::newRow("offset-wider") << QSize(1400, 600) << offset << QPoint(1920, 114);
    QTest::newRow("offset-both") << QSize(1400, 1182) << offset << QPoint(1920, 28);
}

void tst_WindowPlacement::placeWindow()
{
    QFETCH(QSize, outerSize);
    QFETCH(QRect, available);
    QFETCH(QPoint, topLeft);

    QCOMPARE(PlaceWindow(outerSize, available), topLeft);
}

QTEST_APPLESS_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
