/*
 * Turns a panel's reply rules and its two message settings into JSON and back, leaving the format
 * and version header and the disk to JsonFile. Reading goes from JsonFile::read() to fromJson(),
 * which checks the settings first and then each rule through ruleFrom(). The first invalid value
 * ends the reading with a reason, and the rules read so far are dropped.
 */
#include "session/ReplyRuleFile.h"

#include "session/JsonFile.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Match = ReplyRule::Match;

// Serves both directions. Files hold these names, so renaming one makes rules saved under the old
// name invalid. A new kind of match needs a row here, or it is written as a null string and
// refused when read back.
const std::pair<Match, const char16_t *> matchNames[] = {
    { Match::Equals, u"equals" },
    { Match::StartsWith, u"startsWith" },
    { Match::Contains, u"contains" },
    { Match::EndsWith, u"endsWith" },
    { Match::Regex, u"regex" },
};

std::optional<ReplyRuleFile::Contents> refuse(QString *reason, const QString &why)
{
    if (reason) {
        *reason = why;
    }
    return std::nullopt;
}

// A whole number from low to high, or nothing.
std::optional<int> wholeNumber(const QJsonValue &value, int low, int high)
{
    // The fallback only fills in for a value that is not a number, which isDouble() refuses
    // anyway. The cast drops any fraction: 20 stays equal to itself, while 20.5 becomes 20,
    // differs and is refused. Both bounds are allowed.
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number != double(qint64(number)) || number < low || number > high) {
        return std::nullopt;
    }
    return int(number);
}

// A flag that may be left out.
std::optional<bool> flag(const QJsonValue &value)
{
    // Only a missing key counts as false. A JSON null, a 1 or the string "true" is present but not
    // a boolean, so it is refused.
    if (value.isUndefined()) {
        return false;
    }
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<ReplyRule> ruleFrom(const QJsonValue &value)
{
    // A value that is no object gives an empty one here, so the lookups below are harmless and the
    // isObject() test refuses it afterwards.
    const QJsonObject object = value.toObject();
    const QJsonValue pattern = object.value(QStringLiteral("pattern"));
    const QJsonValue reply = object.value(QStringLiteral("reply"));
    const std::optional<Match> match
        = ReplyRuleFile::matchFromName(object.value(QStringLiteral("match")).toString());
    const std::optional<bool> enabled = flag(object.value(QStringLiteral("enabled")));
    const std::optional<bool> patternHex = flag(object.value(QStringLiteral("patternHex")));
    const std::optional<bool> replyHex = flag(object.value(QStringLiteral("replyHex")));
    const QJsonValue delayValue = object.value(QStringLiteral("delayMs"));
    // A missing delay has to be caught first, since wholeNumber() refuses an undefined value. The
    // upper bound, 86,400,000 ms, still fits an int.
    const std::optional<int> delay
        = delayValue.isUndefined() ? 0 : wholeNumber(delayValue, 0, ReplyRuleFile::LongestDelayMs);
    if (!value.isObject() || !pattern.isString() || !reply.isString() || !match || !enabled
        || !patternHex || !replyHex || !delay) {
        return std::nullopt;
    }
    ReplyRule rule;
    rule.enabled = *enabled;
    rule.pattern = pattern.toString();
    rule.patternHex = *patternHex;
    rule.match = *match;
    rule.reply = reply.toString();
    rule.replyHex = *replyHex;
    rule.delayMs = *delay;
    return rule;
}

JsonFile::Kind kind()
{
    return { ReplyRuleFile::formatName(), ReplyRuleFile::Version, QStringLiteral("自动应答文件") };
}

} // namespace

QString ReplyRuleFile::formatName()
{
    return QStringLiteral("tessaline-reply-rules");
}

QString ReplyRuleFile::matchName(ReplyRule::Match match)
{
    for (const auto &[kind, name] : matchNames) {
        if (kind == match) {
            return QString::fromUtf16(name);
        }
    }
    return {};
}

std::optional<ReplyRule::Match> ReplyRuleFile::matchFromName(const QString &name)
{
    for (const auto &[kind, text] : matchNames) {
        if (name == QStringView(text)) {
            return kind;
        }
    }
    return std::nullopt;
}

QByteArray ReplyRuleFile::toJson(const Contents &contents)
{
    QJsonArray array;
    for (const ReplyRule &rule : contents.rules) {
        array.append(QJsonObject { { QStringLiteral("enabled"), rule.enabled },
            { QStringLiteral("pattern"), rule.pattern },
            { QStringLiteral("patternHex"), rule.patternHex },
            { QStringLiteral("match"), matchName(rule.match) },
            { QStringLiteral("reply"), rule.reply }, { QStringLiteral("replyHex"), rule.replyHex },
            { QStringLiteral("delayMs"), rule.delayMs } });
    }
    return JsonFile::toJson(kind(),
        { { QStringLiteral("gapMs"), contents.gapMs },
            { QStringLiteral("byLine"), contents.byLine }, { QStringLiteral("rules"), array } });
}

std::optional<ReplyRuleFile::Contents> ReplyRuleFile::fromJson(
    const QByteArray &json, QString *reason)
{
    const std::optional<QJsonObject> opened = JsonFile::open(json, kind(), reason);
    if (!opened) {
        return std::nullopt;
    }
    const QJsonObject &root = *opened;
    // Starts with the defaults, so a file without gapMs keeps 20.
    Contents contents;
    const QJsonValue gap = root.value(QStringLiteral("gapMs"));
    if (!gap.isUndefined()) {
        const std::optional<int> ms = wholeNumber(gap, 0, LongestGapMs);
        if (!ms) {
            return refuse(reason, QStringLiteral("文件已损坏：gapMs 无效"));
        }
        contents.gapMs = *ms;
    }
    const std::optional<bool> byLine = flag(root.value(QStringLiteral("byLine")));
    if (!byLine) {
        return refuse(reason, QStringLiteral("文件已损坏：byLine 无效"));
    }
    contents.byLine = *byLine;
    const QJsonValue rulesValue = root.value(QStringLiteral("rules"));
    // Unlike the settings, the rules may not be left out; an empty array is accepted and gives no
    // rules.
    if (!rulesValue.isArray()) {
        return refuse(reason, QStringLiteral("文件已损坏：缺少 rules"));
    }
    const QJsonArray array = rulesValue.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const std::optional<ReplyRule> rule = ruleFrom(array.at(i));
        if (!rule) {
            // Rules are counted from 1 for the reader: a bad array.at(0) is reported as rule 1.
            return refuse(reason, QStringLiteral("文件已损坏：第 %1 条规则无效").arg(i + 1));
        }
        contents.rules << *rule;
    }
    return contents;
}

bool ReplyRuleFile::write(const QString &path, const Contents &contents, QString *reason)
{
    return JsonFile::write(path, toJson(contents), reason);
}

std::optional<ReplyRuleFile::Contents> ReplyRuleFile::read(const QString &path, QString *reason)
{
    // Both stages get the same reason pointer, so the caller learns why whether the file could not
    // be read or its content was refused.
    const std::optional<QByteArray> json = JsonFile::read(path, kind(), reason);
    if (!json) {
        return std::nullopt;
    }
    return fromJson(*json, reason);
}
