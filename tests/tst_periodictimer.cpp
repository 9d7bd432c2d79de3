/*
 * Checks when PeriodicTimer ticks, by counting its Timer signals with a QSignalSpy while the event
 * loop runs. A timer is created enabled but without a period, so it stays silent until
 * setInterval() accepts one. A refused period or a disabled timer must leave the last accepted
 * setting in force. Lower bounds on the counts are polled, so a slow machine only makes the tests
 * take longer.
 */
#include "widgets/PeriodicTimer.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

class tst_PeriodicTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdTimerWaitsForAPeriod();
    void refusedPeriodKeepsTheOld_data();
    void refusedPeriodKeepsTheOld();
    void disablingStopsTicks();
};

void tst_PeriodicTimer::createdTimerWaitsForAPeriod()
{
    PeriodicTimer timer;
    QSignalSpy ticks(&timer, &PeriodicTimer::Timer);
    QVERIFY(ticks.isValid());
    QVERIFY(timer.Enabled());
    QCOMPARE(timer.Interval(), 0);
    QTest::qWait(50);
    QCOMPARE(ticks.count(), 0);

    QVERIFY(timer.setInterval(5));
    QTRY_VERIFY(ticks.count() >= 2);
}

void tst_PeriodicTimer::refusedPeriodKeepsTheOld_data()
{
    QTest::addColumn<qint64>("period");
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-1);
    // This is 2147483648, one more than an int holds; it must be refused, not cut down to an int.
    QTest::newRow("past-int") << qint64(std::numeric_limits<int>::max()) + 1;
}

void tst_PeriodicTimer::refusedPeriodKeepsTheOld()
{
    QFETCH(qint64, period);

    PeriodicTimer timer;
    QSignalSpy ticks(&timer, &PeriodicTimer::Timer);
    QVERIFY(ticks.isValid());
    QVERIFY(timer.setInterval(5));
    QVERIFY(!timer.setInterval(period));
    QCOMPARE(timer.Interval(), 5);
    // The clock keeps ticking at the old period.
    QTRY_VERIFY(ticks.count() >= 2);
}

void tst_PeriodicTimer::disablingStopsTicks()
{
    PeriodicTimer timer;
    QSignalSpy ticks(&timer, &PeriodicTimer::Timer);
    QVERIFY(ticks.isValid());
    QVERIFY(timer.setInterval(5));
    QTRY_VERIFY(ticks.count() >= 1);
    timer.setEnabled(false);
    // Lets events already pending be handled before the count is noted, so that a late tick is not
    // blamed on the disabled timer.
    QCoreApplication::processEvents();
    // From here on the count may not grow until the timer is enabled again.
    const auto seen = ticks.count();
    QTest::qWait(50);
    QCOMPARE(ticks.count(), seen);

    // A period set while disabled is kept for when it is enabled again.
    QVERIFY(timer.setInterval(7));
    QCOMPARE(ticks.count(), seen);
    timer.setEnabled(true);
    QCOMPARE(timer.Interval(), 7);
    QTRY_VERIFY(ticks.count() > seen);
}

QTEST_GUILESS_MAIN(tst_PeriodicTimer)
#include "tst_periodictimer.moc"
