#include "widgets/FramePacer.h"

#include <QTest>
#include <QWidget>

namespace {

// Notes which of its changes the last paint showed.
class Canvas : public QWidget
{
public:
    int changes = 0;
    int painted = -1;
    int paints = 0;

    void change()
    {
        ++changes;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        painted = changes;
        ++paints;
    }
};

} // namespace

class tst_FramePacer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void burstPaintsItsLastChange();
};

// A change per turn of the event loop: far fewer paints than changes, and the last one shows.
void tst_FramePacer::burstPaintsItsLastChange()
{
    Canvas canvas;
    new FramePacer(&canvas);
    canvas.resize(200, 100);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QTRY_COMPARE(canvas.painted, canvas.changes);

    const int before = canvas.paints;
    constexpr int changes = 300;
    for (int i = 0; i < changes; ++i) {
        canvas.change();
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(canvas.painted, canvas.changes);
    QVERIFY(canvas.paints - before < changes / 2);

    // A change after a quiet spell paints without waiting for a frame.
    QTest::qWait(3 * FrameSpacing::FrameMs);
    canvas.change();
    QCoreApplication::processEvents();
    QCOMPARE(canvas.painted, canvas.changes);
}

QTEST_MAIN(tst_FramePacer)
#include "tst_framepacer.moc"
