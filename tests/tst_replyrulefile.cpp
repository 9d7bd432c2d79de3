/*
 * Checks the JSON form of the auto-reply rules from three sides: a trip to a file and back, texts
 * that must be refused, and the way AutoReplier takes such a text in. someContents() supplies the
 * sample for the round trip, the refusals and the replier tests, so a change to it reaches them
 * all. Failures are judged by the reason text handed back through a pointer, which makes those
 * messages part of what is pinned here. The replier is reached through a NetworkSession and has to
 * take a text whole or not at all.
 */
#include "components/Winsock.h"
#include "session/AutoReplier.h"
#include "session/NetworkSession.h"
#include "session/ReplyRuleFile.h"
#include "tests/support/Files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Match = ReplyRule::Match;

// Fields that are not parameters, such as patternHex and delayMs, stay as ReplyRule sets them.
// leftOutTakesDefaults() leans on that when it compares a sparse JSON rule with one made here.
ReplyRule rule(Match match, const QString &pattern, const QString &reply, bool enabled = true)
{
    ReplyRule made;
    made.enabled = enabled;
    made.match = match;
    made.pattern = pattern;
    made.reply = reply;
    return made;
}

// The rules differ in match kind and bring in what a writer could lose: hex flags, a delay, a line
// break and quotes that JSON must escape, Chinese text, a disabled rule and an empty reply. The
// doubled backslashes put a backslash and a letter into the text, not a control character.
ReplyRuleFile::Contents someContents()
{
    ReplyRule hex = rule(Match::StartsWith, QStringLiteral("55 AA"), QStringLiteral("0D 0A"));
    hex.patternHex = true;
    hex.replyHex = true;
    hex.delayMs = 250;
    return {
        { rule(Match::Equals, QStringLiteral("AT\\r\\n"), QStringLiteral("OK\\r\\n")), hex,
            rule(Match::Contains, QStringLiteral("第一行\n\"引号\""), QStringLiteral("好"), false),
            rule(Match::EndsWith, QStringLiteral("END"), QString()),
            rule(Match::Regex, QStringLiteral("^ID=(\\d+)$"), QStringLiteral("ACK \\1")) },
        50, true
    };
}

} // namespace

// Qt Test runs the slots in the order declared. refused_data() fills the table and refused() then
// runs once for each of its rows.
class tst_ReplyRuleFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void leftOutTakesDefaults();
    void refused_data();
    void refused();
    void missingFile();
    void replierTakesTheFile();
    void replierKeepsAllOnARefusedText();
};

void tst_ReplyRuleFile::roundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rules.json"));
    QString reason;
    QVERIFY2(ReplyRuleFile::write(path, someContents(), &reason), qPrintable(reason));
    const std::optional<ReplyRuleFile::Contents> read = ReplyRuleFile::read(path, &reason);
    QVERIFY2(read, qPrintable(reason));
    QCOMPARE(*read, someContents());
    // Comparing values alone would still pass if writer and reader agreed on a changed key or
    // name. These literal texts hold the format on disk still; the space after the colon belongs
    // to them, so compact output would fail.
    const QByteArray json = readFile(path);
    QVERIFY(json.contains("\"format\": \"tessaline-reply-rules\""));
    QVERIFY(json.contains("\"version\": 1"));
    QVERIFY(json.contains("\"match\": \"startsWith\""));
}

void tst_ReplyRuleFile::leftOutTakesDefaults()
{
    QString reason;
    const std::optional<ReplyRuleFile::Contents> read = ReplyRuleFile::fromJson(
        "{\"format\":\"tessaline-reply-rules\",\"version\":1,\"rules\":[{\"pattern\":\"A\","
        "\"match\":\"contains\",\"reply\":\"B\"}]}",
        &reason);
    QVERIFY2(read, qPrintable(reason));
    QCOMPARE(read->gapMs, AutoReplier::DefaultGapMs);
    QCOMPARE(read->byLine, false);
    // The rule in the text does not mention being enabled and is expected to come back switched
    // off.
    QCOMPARE(read->rules, QList<ReplyRule> { rule(Match::Contains, "A", "B", false) });
}

// The reason column holds the beginning of the expected message, as refused() compares with
// startsWith().
void tst_ReplyRuleFile::refused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");

    const QByteArray whole = ReplyRuleFile::toJson(someContents());
    // Ends in a comma so that a row can append further keys. A row that adds none has to chop it
    // off first, as "no rules" does.
    const QByteArray head = "{\"format\":\"tessaline-reply-rules\",\"version\":1,";
    const auto withRule
        = [&head](const char *object) { return head + "\"rules\":[" + object + "]}"; };
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("不是有效的 JSON");
    QTest::newRow("not JSON") << QByteArray("pattern,reply\nAT,OK\n")
                              << QStringLiteral("不是有效的 JSON");
    // Half of a good file stands for a write that was cut short: it must fail as JSON, not yield
    // the first few rules.
    QTest::newRow("truncated") << whole.first(whole.size() / 2)
                               << QStringLiteral("不是有效的 JSON");
    QTest::newRow("an array") << QByteArray("[]") << QStringLiteral("不是自动应答文件");
    QTest::newRow("a command list")
        << QByteArray("{\"format\":\"tessaline-command-list\",\"version\":1,\"rows\":[]}")
        << QStringLiteral("不是自动应答文件（格式不是 tessaline-reply-rules）");
    QTest::newRow("no format") << QByteArray("{\"version\":1,\"rules\":[]}")
                               << QStringLiteral(
                                      "不是自动应答文件（格式不是 tessaline-reply-rules）");
    QTest::newRow("newer version")
        << QByteArray("{\"format\":\"tessaline-reply-rules\",\"version\":2,\"rules\":[]}")
        << QStringLiteral("文件来自更新的版本（2），本程序只能读取版本 1");
    // A fraction is neither rounded down to the readable version 1 nor reported as a newer
    // version.
    QTest::newRow("version 1.5") << QByteArray(
        "{\"format\":\"tessaline-reply-rules\",\"version\":1.5,\"rules\":[]}")
                                 << QStringLiteral("文件已损坏：版本号无效");
    QTest::newRow("no rules") << head.chopped(1) + "}" << QStringLiteral("文件已损坏：缺少 rules");
    QTest::newRow("a negative gap")
        << head + "\"gapMs\":-1,\"rules\":[]}" << QStringLiteral("文件已损坏：gapMs 无效");
    QTest::newRow("byLine as text")
        << head + "\"byLine\":\"yes\",\"rules\":[]}" << QStringLiteral("文件已损坏：byLine 无效");
    // The first rule is good and the bare 3 is the second entry, so the message says 2: rules are
    // counted from one, and one bad rule refuses the whole text.
    QTest::newRow("a rule that is no object")
        << withRule("{\"pattern\":\"A\",\"match\":\"contains\",\"reply\":\"B\"},3")
        << QStringLiteral("文件已损坏：第 2 条规则无效");
    QTest::newRow("an unknown match")
        << withRule("{\"pattern\":\"A\",\"match\":\"like\",\"reply\":\"B\"}")
        << QStringLiteral("文件已损坏：第 1 条规则无效");
    QTest::newRow("a rule without reply") << withRule("{\"pattern\":\"A\",\"match\":\"equals\"}")
                                          << QStringLiteral("文件已损坏：第 1 条规则无效");
    QTest::newRow("a negative delay")
        << withRule("{\"pattern\":\"A\",\"match\":\"equals\",\"reply\":\"B\",\"delayMs\":-5}")
        << QStringLiteral("文件已损坏：第 1 条规则无效");
    // The number 1 does not pass for true.
    QTest::newRow("hex as a number")
        << withRule("{\"pattern\":\"A\",\"match\":\"equals\",\"reply\":\"B\",\"replyHex\":1}")
        << QStringLiteral("文件已损坏：第 1 条规则无效");
}

// Puts the same bytes through fromJson() and then through read() from a file, and expects the same
// opening of the reason from both.
void tst_ReplyRuleFile::refused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);

    QString told;
    QVERIFY(!ReplyRuleFile::fromJson(json, &told));
    QVERIFY2(told.startsWith(reason), qPrintable(told));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rules.json"));
    QVERIFY(writeFile(path, json));
    // Cleared so that the second check cannot pass on the message left by the first.
    told.clear();
    QVERIFY(!ReplyRuleFile::read(path, &told));
    QVERIFY2(told.startsWith(reason), qPrintable(told));
    // Reading a refused file must leave its bytes as they were.
    QCOMPARE(readFile(path), json);
}

void tst_ReplyRuleFile::missingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString reason;
    QVERIFY(!ReplyRuleFile::read(dir.filePath(QStringLiteral("none.json")), &reason));
    QVERIFY(!reason.isEmpty());
    reason.clear();
    // The folders do not exist, and write() is expected to fail with a reason rather than create
    // them.
    QVERIFY(!ReplyRuleFile::write(
        dir.filePath(QStringLiteral("no/such/folder/rules.json")), someContents(), &reason));
    QVERIFY(!reason.isEmpty());
}

// What the settings keep and an import reads: the rules and both settings, a rule that cannot
// answer kept but not enabled.
void tst_ReplyRuleFile::replierTakesTheFile()
{
    NetworkSession session(std::make_unique<Winsock>());
    AutoReplier &replies = session.replies();
    QSignalSpy kept(&replies, &AutoReplier::rulesJsonChanged);
    QVERIFY(kept.isValid());
    ReplyRuleFile::Contents contents = someContents();
    // A sixth rule, at index 5, whose pattern does not compile. It goes in enabled.
    contents.rules << rule(Match::Regex, QStringLiteral("(unclosed"), QStringLiteral("x"));
    replies.setRulesJson(QString::fromUtf8(ReplyRuleFile::toJson(contents)));
    QVERIFY(kept.count() >= 1);

    QCOMPARE(replies.gapMs(), 50);
    QVERIFY(replies.byLine());
    // Turns the input into the expected result: the broken rule comes back with its text intact
    // but switched off.
    contents.rules.last().enabled = false;
    QCOMPARE(replies.rules(), contents.rules);
    QVERIFY(replies.state(5).error.contains(QStringLiteral("missing closing parenthesis")));
    // Taking in enabled rules does not switch the replier itself on.
    QVERIFY(!replies.isEnabled());

    QString reason;
    const std::optional<ReplyRuleFile::Contents> back
        = ReplyRuleFile::fromJson(replies.rulesJson().toUtf8(), &reason);
    QVERIFY2(back, qPrintable(reason));
    QCOMPARE(*back, contents);
}

void tst_ReplyRuleFile::replierKeepsAllOnARefusedText()
{
    NetworkSession session(std::make_unique<Winsock>());
    AutoReplier &replies = session.replies();
    // Set before the spy exists, so that the signals of this first change are not counted below.
    replies.setContents(someContents());
    const QString before = replies.rulesJson();
    QSignalSpy changed(&replies, &AutoReplier::rulesJsonChanged);
    QVERIFY(changed.isValid());
    // Three ways to be refused: no text, broken JSON, and sound JSON of a version too new. None
    // may alter the rules or emit a change.
    for (const QString &text :
        { QString(), QStringLiteral("{"),
            QStringLiteral("{\"format\":\"tessaline-reply-rules\",\"version\":9,\"rules\":[]}") }) {
        replies.setRulesJson(text);
        QCOMPARE(replies.rulesJson(), before);
    }
    QCOMPARE(changed.count(), 0);
}

QTEST_GUILESS_MAIN(tst_ReplyRuleFile)

#include "tst_replyrulefile.moc"
