/*
 * Checks the arithmetic that turns a client width into frame and box sizes, as plain numbers in
 * twips without building a window, so an error here points at the formula and not at the widgets.
 */
#include "app/FormLayout.h"

#include <QTest>

class tst_FormLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forClientWidth_data();
    void forClientWidth();
};

void tst_FormLayout::forClientWidth_data()
{
    QTest::addColumn<float>("clientWidth");
    QTest::addColumn<float>("optionFramesLeft");
    QTest::addColumn<float>("panelFrameWidth");
    QTest::addColumn<float>("boxFrameWidth");
    QTest::addColumn<float>("boxWidth");

    // The option frames keep 2875 twips to the right edge; the boxes take the rest.
    QTest::newRow("created-7080") << 7080.f << 4205.f << 7060.f << 3945.f << 3695.f;
    QTest::newRow("narrowest-7095") << 7095.f << 4220.f << 7075.f << 3960.f << 3710.f;
    // Traced: 9000 - 2875 = 6125, 9000 - 20 = 8980, 9000 - 3135 = 5865, and 5865 - 250 = 5615.
    QTest::newRow("wide-9000") << 9000.f << 6125.f << 8980.f << 5865.f << 5615.f;
}

void tst_FormLayout::forClientWidth()
{
    QFETCH(float, clientWidth);
    QFETCH(float, optionFramesLeft);
    QFETCH(float, panelFrameWidth);
    QFETCH(float, boxFrameWidth);
    QFETCH(float, boxWidth);

    const FormLayout layout = FormLayout::forClientWidth(clientWidth);
    QCOMPARE(layout.optionFramesLeft, optionFramesLeft);
    QCOMPARE(layout.panelFrameWidth, panelFrameWidth);
    QCOMPARE(layout.boxFrameWidth, boxFrameWidth);
    QCOMPARE(layout.boxWidth, boxWidth);
}

// Runs without an application object, which a pure calculation does not need.
QTEST_APPLESS_MAIN(tst_FormLayout)
#include "tst_formlayout.moc"
