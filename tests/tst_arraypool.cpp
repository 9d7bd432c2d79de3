#include "payload/ArrayPool.h"

#include <QTest>

#include <cstring>
#include <thread>

namespace {

constexpr qsizetype capacity = 4096;

// Fills with `size` copies of `byte`, as a read of that many bytes would.
QByteArray fill(ArrayPool &pool, qsizetype size, char byte)
{
    return pool.filled(size, [byte](char *data, qint64 wanted) {
        std::memset(data, byte, static_cast<size_t>(wanted));
        return wanted;
    });
}

} // namespace

class tst_ArrayPool : public QObject
{
    Q_OBJECT

private slots:
    void heldArraysKeepTheirBytes_data();
    void heldArraysKeepTheirBytes();
    void primedArraysAreFilledFirst();
    void arraysLetGoOnAnotherThreadAreReused();
    void failedFillGivesAnEmptyArray();
};

void tst_ArrayPool::heldArraysKeepTheirBytes_data()
{
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("held");

    QTest::newRow("fewer-held-than-kept") << 4 << 3;
    QTest::newRow("as-many-held-as-kept") << 4 << 4;
    // The pool is full and every array is held: the rest are new and not kept.
    QTest::newRow("more-held-than-kept") << 4 << 12;
}

// Arrays someone still holds are never handed out again, whatever is filled meanwhile; those
// let go are, without growing the pool.
void tst_ArrayPool::heldArraysKeepTheirBytes()
{
    QFETCH(int, kept);
    QFETCH(int, held);
    ArrayPool pool(capacity, kept);
    QList<QByteArray> holding;
    for (int i = 0; i < held; ++i) {
        holding.append(fill(pool, capacity - i, char('a' + i)));
    }
    QCOMPARE(pool.kept(), qMin(kept, held));
    for (int round = 0; round < 3; ++round) {
        const QByteArray passing = fill(pool, capacity, 'z');
        QCOMPARE(passing, QByteArray(capacity, 'z'));
    }
    for (int i = 0; i < held; ++i) {
        QCOMPARE(holding.at(i), QByteArray(capacity - i, char('a' + i)));
    }

    const char *const firstMemory = holding.first().constData();
    holding.clear();
    const QByteArray again = fill(pool, 10, 'y');
    QCOMPARE(again, QByteArray(10, 'y'));
    QCOMPARE(again.constData(), firstMemory);
    QVERIFY(pool.kept() <= kept);
}

void tst_ArrayPool::primedArraysAreFilledFirst()
{
    ArrayPool pool(capacity, 4);
    pool.prime(2);
    QCOMPARE(pool.kept(), 2);
    const QByteArray first = fill(pool, 100, 'a');
    const QByteArray second = fill(pool, 100, 'b');
    QCOMPARE(pool.kept(), 2);
    QCOMPARE(first, QByteArray(100, 'a'));
    QCOMPARE(second, QByteArray(100, 'b'));
    // Never past what the pool keeps.
    pool.prime(10);
    QCOMPARE(pool.kept(), 4);
}

void tst_ArrayPool::arraysLetGoOnAnotherThreadAreReused()
{
    ArrayPool pool(capacity, 2);
    QByteArray handed = fill(pool, capacity, 'a');
    const char *const memory = handed.constData();
    qsizetype counted = 0;
    std::thread reader([array = std::move(handed), &counted]() mutable {
        counted = array.count('a');
        array = QByteArray();
    });
    reader.join();
    QCOMPARE(counted, capacity);
    const QByteArray next = fill(pool, capacity, 'b');
    QCOMPARE(next.constData(), memory);
    QCOMPARE(next, QByteArray(capacity, 'b'));
    QCOMPARE(pool.kept(), 1);
}

void tst_ArrayPool::failedFillGivesAnEmptyArray()
{
    ArrayPool pool(capacity, 2);
    const QByteArray failed = pool.filled(capacity, [](char *, qint64) { return qint64(-1); });
    QVERIFY(failed.isEmpty());
    const QByteArray shorter = pool.filled(capacity, [](char *data, qint64) {
        data[0] = 'q';
        return qint64(1);
    });
    QCOMPARE(shorter, QByteArray("q"));
}

QTEST_APPLESS_MAIN(tst_ArrayPool)

#include "tst_arraypool.moc"
