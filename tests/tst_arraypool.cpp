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
    void arraysGivenBackOnAnotherThreadAreReused();
    void sharedArrayGivenBackKeepsItsBytes();
    void foreignArraysAreNotTaken();
    void arraysOutliveTheirPool();
    void failedFillGivesAnEmptyArray();
};

void tst_ArrayPool::heldArraysKeepTheirBytes_data()
{
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("held");

    QTest::newRow("fewer-held-than-kept") << 4 << 3;
    QTest::newRow("as-many-held-as-kept") << 4 << 4;
    // More held than the pool remembers: the oldest are forgotten, and still keep their bytes.
    QTest::newRow("more-held-than-kept") << 4 << 12;
}

// Arrays someone holds are never handed out again, whatever is filled meanwhile; those given
// back are, without growing the pool.
void tst_ArrayPool::heldArraysKeepTheirBytes()
{
    QFETCH(int, kept);
    QFETCH(int, held);
    ArrayPool pool(capacity, kept);
    QList<QByteArray> holding;
    for (int i = 0; i < held; ++i) {
        holding.append(fill(pool, capacity - i, char('a' + i)));
    }
    QCOMPARE(pool.out(), qMin(kept, held));
    for (int round = 0; round < 3; ++round) {
        QByteArray passing = fill(pool, capacity, 'z');
        QCOMPARE(passing, QByteArray(capacity, 'z'));
        for (const QByteArray &array : std::as_const(holding)) {
            QVERIFY(passing.constData() != array.constData());
        }
        ArrayPool::giveBack(std::move(passing));
    }
    for (int i = 0; i < held; ++i) {
        QCOMPARE(holding.at(i), QByteArray(capacity - i, char('a' + i)));
    }
    // Each round handed back what it filled, which the next one filled again.
    QCOMPARE(pool.ready(), 1);

    // The newest one held, which the pool still remembers, comes back and is filled first.
    const char *const lastMemory = holding.last().constData();
    ArrayPool::giveBack(holding.takeLast());
    QCOMPARE(pool.ready(), 2);
    const QByteArray again = fill(pool, 10, 'y');
    QCOMPARE(again, QByteArray(10, 'y'));
    QCOMPARE(again.constData(), lastMemory);
    for (QByteArray &array : holding) {
        ArrayPool::giveBack(std::move(array));
    }
    QVERIFY(pool.ready() <= kept);
    QVERIFY(pool.out() <= kept);
}

void tst_ArrayPool::primedArraysAreFilledFirst()
{
    ArrayPool pool(capacity, 4);
    pool.prime(2);
    QCOMPARE(pool.ready(), 2);
    const QByteArray first = fill(pool, 100, 'a');
    const QByteArray second = fill(pool, 100, 'b');
    QCOMPARE(pool.ready(), 0);
    QCOMPARE(pool.out(), 2);
    QCOMPARE(first, QByteArray(100, 'a'));
    QCOMPARE(second, QByteArray(100, 'b'));
    // Never past what the pool keeps.
    pool.prime(10);
    QCOMPARE(pool.ready(), 4);
}

// The writer gives arrays back on its own thread once it has read them.
void tst_ArrayPool::arraysGivenBackOnAnotherThreadAreReused()
{
    ArrayPool pool(capacity, 2);
    QByteArray handed = fill(pool, capacity, 'a');
    const char *const memory = handed.constData();
    qsizetype counted = 0;
    std::thread reader([array = std::move(handed), &counted]() mutable {
        counted = array.count('a');
        ArrayPool::giveBack(std::move(array));
    });
    reader.join();
    QCOMPARE(counted, capacity);
    const QByteArray next = fill(pool, capacity, 'b');
    QCOMPARE(next.constData(), memory);
    QCOMPARE(next, QByteArray(capacity, 'b'));
    QCOMPARE(pool.ready(), 0);
}

// A holder that gives back an array someone else still reads does not change that one's bytes.
void tst_ArrayPool::sharedArrayGivenBackKeepsItsBytes()
{
    ArrayPool pool(capacity, 2);
    const QByteArray kept = fill(pool, capacity, 'a');
    QByteArray copy = kept;
    ArrayPool::giveBack(std::move(copy));
    const QByteArray next = fill(pool, capacity, 'b');
    QCOMPARE(kept, QByteArray(capacity, 'a'));
    QCOMPARE(next, QByteArray(capacity, 'b'));
}

void tst_ArrayPool::foreignArraysAreNotTaken()
{
    ArrayPool pool(capacity, 2);
    ArrayPool::giveBack(QByteArray(capacity, 'x'));
    QCOMPARE(pool.ready(), 0);
    // Nor one of its own twice.
    QByteArray handed = fill(pool, capacity, 'a');
    QByteArray twice = handed;
    ArrayPool::giveBack(std::move(handed));
    ArrayPool::giveBack(std::move(twice));
    QCOMPARE(pool.ready(), 1);
}

// A recording may write an arrival after the link that filled it is gone.
void tst_ArrayPool::arraysOutliveTheirPool()
{
    QByteArray handed;
    {
        ArrayPool pool(capacity, 2);
        handed = fill(pool, capacity, 'a');
    }
    QCOMPARE(handed, QByteArray(capacity, 'a'));
    ArrayPool::giveBack(std::move(handed));
    ArrayPool other(capacity, 2);
    QCOMPARE(other.ready(), 0);
}

void tst_ArrayPool::failedFillGivesAnEmptyArray()
{
    ArrayPool pool(capacity, 2);
    const QByteArray failed = pool.filled(capacity, [](char *, qint64) { return qint64(-1); });
    QVERIFY(failed.isEmpty());
    QCOMPARE(pool.out(), 0);
    const QByteArray shorter = pool.filled(capacity, [](char *data, qint64) {
        data[0] = 'q';
        return qint64(1);
    });
    QCOMPARE(shorter, QByteArray("q"));
}

QTEST_APPLESS_MAIN(tst_ArrayPool)

#include "tst_arraypool.moc"
