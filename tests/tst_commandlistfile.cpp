/*
 * Checks that command rows survive the trip to JSON and back, in memory and through a file, and
 * that damaged or foreign input is refused with a reason. One fixed list of rows feeds the round
 * trip, the cut-down inputs and the write that must fail. The refusal table pairs input bytes with
 * the start of the expected message, and its test runs each pair through fromJson and then through
 * read, so the two ways in must agree. Tests that touch the disk make their own temporary
 * directory and leave nothing for one another.
 */
#include "session/CommandListFile.h"
#include "tests/support/Files.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The values are ones JSON has to escape or could lose: a real line break beside a typed
// backslash-r, quotes, a tab, Chinese text, and a last row whose fields are empty or false. F12 is
// the highest key that passes; F13 is refused below.
const QList<CommandRow> someRows = {
    { QStringLiteral("复位检查"), QStringLiteral("send AT+RST\\r\\n\nexpect OK within 500"), false,
        QStringLiteral("F1") },
    { QStringLiteral("握手"), QStringLiteral("55 AA 0D"), true, QStringLiteral("F12") },
    { QStringLiteral("多行"), QStringLiteral("第一行\n\"quoted\" \\ tab\t"), false, QString() },
    { QString(), QString(), false, QString() },
};

} // namespace

class tst_CommandListFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void emptyList();
    void refused_data();
    void refused();
    void missingFile();
};

void tst_CommandListFile::roundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.json"));
    QString reason;
    QVERIFY2(CommandListFile::write(path, someRows, &reason), qPrintable(reason));
    const std::optional<QList<CommandRow>> read = CommandListFile::read(path, &reason);
    QVERIFY2(read, qPrintable(reason));
    // List equality covers the order of the rows as well as their fields.
    QCOMPARE(*read, someRows);
    // The file names its format and version for whoever reads it elsewhere.
    const QByteArray json = readFile(path);
    // The space after the colon belongs to the match, so compact JSON would fail here even though
    // the reader takes it.
    QVERIFY(json.contains("\"format\": \"tessaline-command-list\""));
    QVERIFY(json.contains("\"version\": 1"));
}

void tst_CommandListFile::emptyList()
{
    QString reason;
    const std::optional<QList<CommandRow>> read
        = CommandListFile::fromJson(CommandListFile::toJson({}), &reason);
    // An empty list is a success and must come back as a value; an empty optional means refusal.
    QVERIFY(read);
    QVERIFY(read->isEmpty());
}

void tst_CommandListFile::refused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");

    const QByteArray whole = CommandListFile::toJson(someRows);
    const QByteArray row = "{\"format\":\"tessaline-command-list\",\"version\":1,\"rows\":[%1]}";
    // replace() changes the array it is called on, so each call works on a fresh copy and the
    // marker in the template stays.
    const auto withRow
        = [&row](const char *object) { return QByteArray(row).replace("%1", object); };
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("不是有效的 JSON");
    QTest::newRow("not JSON") << QByteArray("name,text\nreset,AT\n")
                              << QStringLiteral("不是有效的 JSON");
    QTest::newRow("truncated") << whole.first(whole.size() / 2)
                               << QStringLiteral("不是有效的 JSON");
    // first(n) keeps n bytes, so taking n as the index of the last brace drops just that brace and
    // what follows it.
    QTest::newRow("cut before the last brace")
        << whole.first(whole.lastIndexOf('}')) << QStringLiteral("不是有效的 JSON");
    QTest::newRow("a bit flipped")
        << QByteArray(whole).replace('{', '(') << QStringLiteral("不是有效的 JSON");
    // Valid JSON, but not an object. The expected text is also how the two format messages below
    // begin, which a comparison of the start allows.
    QTest::newRow("an array") << QByteArray("[]") << QStringLiteral("不是发送列表文件");
    QTest::newRow("no format") << QByteArray("{\"version\":1,\"rows\":[]}")
                               << QStringLiteral(
                                      "不是发送列表文件（格式不是 tessaline-command-list）");
    QTest::newRow("another format")
        << QByteArray("{\"format\":\"something-else\",\"version\":1,\"rows\":[]}")
        << QStringLiteral("不是发送列表文件（格式不是 tessaline-command-list）");
    // A well-formed higher version gets its own message with both numbers, while a missing, zero,
    // textual or fractional one counts as damage.
    QTest::newRow("newer version")
        << QByteArray("{\"format\":\"tessaline-command-list\",\"version\":2,\"rows\":[]}")
        << QStringLiteral("文件来自更新的版本（2），本程序只能读取版本 1");
    QTest::newRow("no version") << QByteArray("{\"format\":\"tessaline-command-list\",\"rows\":[]}")
                                << QStringLiteral("文件已损坏：版本号无效");
    QTest::newRow("version 0") << QByteArray(
        "{\"format\":\"tessaline-command-list\",\"version\":0,\"rows\":[]}")
                               << QStringLiteral("文件已损坏：版本号无效");
    QTest::newRow("version as text")
        << QByteArray("{\"format\":\"tessaline-command-list\",\"version\":\"1\",\"rows\":[]}")
        << QStringLiteral("文件已损坏：版本号无效");
    QTest::newRow("version 1.5") << QByteArray(
        "{\"format\":\"tessaline-command-list\",\"version\":1.5,\"rows\":[]}")
                                 << QStringLiteral("文件已损坏：版本号无效");
    QTest::newRow("no rows") << QByteArray("{\"format\":\"tessaline-command-list\",\"version\":1}")
                             << QStringLiteral("文件已损坏：缺少 rows");
    // Rows are numbered from 1 in messages: the bare 3 is the second array element, so row 2 is
    // named although row 1 is good.
    QTest::newRow("a row that is no object")
        << withRow("{\"name\":\"a\",\"text\":\"b\",\"hex\":false},3")
        << QStringLiteral("文件已损坏：第 2 行无效");
    QTest::newRow("a row without text")
        << withRow("{\"name\":\"a\",\"hex\":false}") << QStringLiteral("文件已损坏：第 1 行无效");
    QTest::newRow("hex as text") << withRow("{\"name\":\"a\",\"text\":\"b\",\"hex\":\"yes\"}")
                                 << QStringLiteral("文件已损坏：第 1 行无效");
    QTest::newRow("a key past F12")
        << withRow("{\"name\":\"a\",\"text\":\"b\",\"hex\":false,\"key\":\"F13\"}")
        << QStringLiteral("文件已损坏：第 1 行无效");
    QTest::newRow("a key as a number")
        << withRow("{\"name\":\"a\",\"text\":\"b\",\"hex\":false,\"key\":1}")
        << QStringLiteral("文件已损坏：第 1 行无效");
}

void tst_CommandListFile::refused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);

    QString told;
    QVERIFY(!CommandListFile::fromJson(json, &told));
    // Only the start is compared, so a message may go on with further detail.
    QVERIFY2(told.startsWith(reason), qPrintable(told));

    // Through a file alike.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.json"));
    QVERIFY(writeFile(path, json));
    // Without this, the message left by fromJson could pass for one from read.
    told.clear();
    QVERIFY(!CommandListFile::read(path, &told));
    QVERIFY2(told.startsWith(reason), qPrintable(told));
    // A refused read must leave the file as it was, byte for byte.
    QCOMPARE(readFile(path), json);
}

void tst_CommandListFile::missingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString reason;
    QVERIFY(!CommandListFile::read(dir.filePath(QStringLiteral("none.json")), &reason));
    QVERIFY(!reason.isEmpty());
    // The parent folders do not exist, and write has to fail instead of creating them.
    QVERIFY(!CommandListFile::write(
        dir.filePath(QStringLiteral("no/such/folder/list.json")), someRows, &reason));
    QVERIFY(!reason.isEmpty());
}

QTEST_GUILESS_MAIN(tst_CommandListFile)

#include "tst_commandlistfile.moc"
