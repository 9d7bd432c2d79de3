#include "components/FileSource.h"
#include "tests/support/Files.h"
#include "tests/support/PermissionsEnforced.h"
#include "tests/support/RandomBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

} // namespace

class tst_FileSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendsTheFileAsItIs_data();
    void sendsTheFileAsItIs();
    void partlyTakenPiecesLoseNothing_data();
    void partlyTakenPiecesLoseNothing();
    void openRefused_data();
    void openRefused();
    void fileCutShortMidwayIsAnError();
    void fileGrownMidwaySendsItsSizeAtOpen();
    void openAgainStartsOver();

private:
    QTemporaryDir m_dir;
};

void tst_FileSource::sendsTheFileAsItIs_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("piece");

    QTest::newRow("empty") << qint64(0) << FileSource::DatagramPieceSize;
    QTest::newRow("one-byte") << qint64(1) << FileSource::DatagramPieceSize;
    QTest::newRow("one-piece") << FileSource::DatagramPieceSize << FileSource::DatagramPieceSize;
    QTest::newRow("a-piece-and-a-byte")
        << FileSource::DatagramPieceSize + 1 << FileSource::DatagramPieceSize;
    QTest::newRow("not-a-multiple-of-the-piece")
        << qint64(1000003) << FileSource::DatagramPieceSize;
    QTest::newRow("pieces-larger-than-the-file") << qint64(1000) << MiB;
    QTest::newRow("pieces-larger-than-a-read") << 3 * MiB + 17 << 700 * KiB;
    QTest::newRow("byte-by-byte") << qint64(5000) << qint64(1);
}

// Each piece is the next part of the file, no larger than asked; the progress follows the bytes
// taken and ends at 100.
void tst_FileSource::sendsTheFileAsItIs()
{
    QFETCH(qint64, size);
    QFETCH(qint64, piece);
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("send.bin"));
    const QByteArray content = randomBytes(size, 11);
    QVERIFY(writeFile(path, content));

    FileSource source;
    QString reason;
    QVERIFY2(source.open(path, &reason), qPrintable(reason));
    QVERIFY(source.isOpen());
    QCOMPARE(source.size(), size);
    QCOMPARE(source.sent(), 0);
    QCOMPARE(source.atEnd(), size == 0);

    QByteArray sent;
    for (qint64 round = 0; !source.atEnd() && round <= size; ++round) {
        const QByteArray next = source.peek(piece);
        QVERIFY(!next.isEmpty());
        QVERIFY(next.size() <= piece);
        source.consume(next.size());
        sent += next;
        QCOMPARE(source.sent(), sent.size());
        QCOMPARE(source.percent(), static_cast<int>(sent.size() * 100 / size));
    }
    QVERIFY(source.atEnd());
    QVERIFY(!source.hasError());
    QCOMPARE(source.percent(), 100);
    QVERIFY(source.peek(piece).isEmpty());
    QCOMPARE(sent.size(), content.size());
    QVERIFY(sent == content);
}

void tst_FileSource::partlyTakenPiecesLoseNothing_data()
{
    QTest::addColumn<qint64>("piece");
    // The sink takes these shares of each piece in turn, in per mille: 0 refuses it.
    QTest::addColumn<QList<int>>("takes");

    QTest::newRow("refused-then-taken") << FileSource::DatagramPieceSize << QList<int> { 0, 1000 };
    QTest::newRow("halves") << 64 * KiB << QList<int> { 500 };
    QTest::newRow("a-byte-of-each") << 64 * KiB << QList<int> { 1 };
    QTest::newRow("mixed") << 300 * KiB << QList<int> { 0, 999, 1000, 3, 0, 0, 250, 1000 };
}

void tst_FileSource::partlyTakenPiecesLoseNothing()
{
    QFETCH(qint64, piece);
    QFETCH(QList<int>, takes);
    const QString path = m_dir.filePath(QStringLiteral("partly.bin"));
    const QByteArray content = randomBytes(2 * MiB + 5, 12);
    QVERIFY(writeFile(path, content));

    FileSource source;
    QVERIFY(source.open(path));
    QByteArray sent;
    QByteArray refused;
    for (qint64 round = 0; !source.atEnd() && round < 1000000; ++round) {
        const QByteArray next = source.peek(piece);
        QVERIFY(!next.isEmpty());
        // What was not taken is offered again, first.
        QVERIFY(next.startsWith(refused));
        const int share = takes.at(round % takes.size());
        const qint64 taken = qMax<qint64>(share > 0 ? 1 : 0, next.size() * share / 1000);
        source.consume(taken);
        sent += next.first(taken);
        refused = next.sliced(taken);
        QCOMPARE(source.sent(), sent.size());
    }
    QVERIFY(source.atEnd());
    QVERIFY(sent == content);
}

void tst_FileSource::openRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << QStringLiteral("missing.bin") << qt_error_string(ENOENT);
    QTest::newRow("directory") << QStringLiteral("folder") << qt_error_string(EISDIR);
    QTest::newRow("no-permission") << QStringLiteral("locked.bin") << qt_error_string(EACCES);
    QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("不是普通文件");
}

void tst_FileSource::openRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString locked = dir.filePath(QStringLiteral("locked.bin"));
    QVERIFY(writeFile(locked, "secret"));
    QVERIFY(QFile::setPermissions(locked, {}));
    QCOMPARE(
        ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);

    // Root reads anything unless its overriding capabilities are set aside.
    const PermissionsEnforced permissions;
    QVERIFY(permissions.isValid());
    FileSource source;
    QString given;
    QVERIFY(!source.open(dir.filePath(name), &given));
    QCOMPARE(given, reason);
    QVERIFY(!source.isOpen());
    QVERIFY(!source.atEnd());
    QVERIFY(source.peek(FileSource::DatagramPieceSize).isEmpty());
}

// A file cut short while it is sent cannot give what it promised: reading stops with a reason
// and the bytes handed out so far are the file's.
void tst_FileSource::fileCutShortMidwayIsAnError()
{
    const QString path = m_dir.filePath(QStringLiteral("cut.bin"));
    const QByteArray content = randomBytes(4 * MiB, 13);
    QVERIFY(writeFile(path, content));

    FileSource source;
    QVERIFY(source.open(path));
    QByteArray sent = source.peek(64 * KiB);
    source.consume(sent.size());
    QVERIFY(QFile::resize(path, MiB));

    for (int round = 0; !source.hasError() && round < 100; ++round) {
        const QByteArray next = source.peek(64 * KiB);
        source.consume(next.size());
        sent += next;
    }
    QVERIFY(source.hasError());
    QCOMPARE(source.errorString(),
        QStringLiteral("文件读到 %1 字节就结束了，打开时有 %2 字节").arg(MiB).arg(4 * MiB));
    QVERIFY(!source.atEnd());
    QVERIFY(source.peek(64 * KiB).isEmpty());
    QCOMPARE(source.sent(), sent.size());
    QVERIFY(source.sent() <= MiB);
    QVERIFY(sent == content.first(sent.size()));
}

void tst_FileSource::fileGrownMidwaySendsItsSizeAtOpen()
{
    const QString path = m_dir.filePath(QStringLiteral("grown.bin"));
    const QByteArray content = randomBytes(100000, 14);
    QVERIFY(writeFile(path, content));

    FileSource source;
    QVERIFY(source.open(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(randomBytes(50000, 15)), 50000);
    file.close();

    QByteArray sent;
    for (int round = 0; !source.atEnd() && round < 1000; ++round) {
        const QByteArray next = source.peek(FileSource::DatagramPieceSize);
        source.consume(next.size());
        sent += next;
    }
    QVERIFY(!source.hasError());
    QCOMPARE(source.percent(), 100);
    QVERIFY(sent == content);
}

void tst_FileSource::openAgainStartsOver()
{
    const QString first = m_dir.filePath(QStringLiteral("first.bin"));
    const QString second = m_dir.filePath(QStringLiteral("second.bin"));
    QVERIFY(writeFile(first, randomBytes(10000, 16)));
    const QByteArray content = randomBytes(3000, 17);
    QVERIFY(writeFile(second, content));

    FileSource source;
    QVERIFY(source.open(first));
    source.consume(source.peek(4000).size());
    QVERIFY(source.open(second));
    QCOMPARE(source.size(), content.size());
    QCOMPARE(source.sent(), 0);
    QCOMPARE(source.percent(), 0);
    QVERIFY(source.peek(MiB) == content);

    QVERIFY(!source.open(m_dir.filePath(QStringLiteral("missing.bin"))));
    QVERIFY(!source.isOpen());
    QCOMPARE(source.size(), 0);
    QCOMPARE(source.sent(), 0);
}

QTEST_GUILESS_MAIN(tst_FileSource)
#include "tst_filesource.moc"
