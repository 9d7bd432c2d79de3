/*
 * Reads a command row's text into either one payload or a list of steps. parse() splits the text
 * into lines, lets isSequence() choose the form, and then hands each line to hexBytes() or
 * parseStep(), while a plain text payload is encoded whole and cannot fail. The helpers report
 * trouble through a Failure whose message is empty on success; the first message stops the parse
 * and empties the result. The two public converters run the same helpers, so text checked through
 * them is judged as parse() judges it.
 */
#include "payload/CommandScript.h"

#include "payload/NarrowCodec.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

using Step = CommandScript::Step;

// Decides only whether a row is a sequence. parseStep() tests the words by itself, so a new word
// has to be added in both places.
const QStringList stepWords = { QStringLiteral("send"), QStringLiteral("hex"),
    QStringLiteral("wait"), QStringLiteral("expect"), QStringLiteral("expecthex") };

bool skipped(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(u'#');
}

// The word a line starts with, and what follows it past the white space after it.
struct Words
{
    QStringView word;
    QStringView rest;
};

// Both parts are views into the line given, which must outlive them. "  wait  100 " gives "wait"
// and "100"; a word alone leaves rest empty.
Words splitWord(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && !trimmed[end].isSpace()) {
        ++end;
    }
    qsizetype rest = end;
    while (rest < trimmed.size() && trimmed[rest].isSpace()) {
        ++rest;
    }
    return { trimmed.first(end), trimmed.sliced(rest) };
}

QStringList lines(QStringView text)
{
    QString joined = text.toString();
    // CR LF has to go first: replacing lone CRs before it would turn each CR LF into two breaks
    // and add an empty line, putting the line numbers in messages out.
    joined.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return joined.split(u'\n');
}

// An error message, or the value.
struct Failure
{
    QString message;
};

// ASCII only, unlike QChar::isDigit(), which also accepts the digits of other scripts.
bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

std::optional<quint8> hexByte(QStringView token)
{
    // The prefix goes before the length is checked, so "0x4F" and "F" pass, while "0x" alone and
    // "4F4B" do not.
    if (token.startsWith(u"0x", Qt::CaseInsensitive)) {
        token = token.sliced(2);
    }
    if (token.isEmpty() || token.size() > 2
        || !std::all_of(token.begin(), token.end(), isHexDigit)) {
        return std::nullopt;
    }
    return quint8(token.toUInt(nullptr, 16));
}

// Bytes in hexadecimal separated by white space; empty with *failure for a token that is not
// a byte.
QByteArray hexBytes(QStringView text, Failure *failure)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QByteArray bytes;
    for (const QStringView token : text.split(space, Qt::SkipEmptyParts)) {
        const std::optional<quint8> byte = hexByte(token);
        if (!byte) {
            failure->message = QStringLiteral("\"%1\" 不是一个字节").arg(token);
            return {};
        }
        bytes += char(*byte);
    }
    return bytes;
}

// The text of a send or expect in GB18030, its escapes replaced by what they stand for.
QByteArray escapedText(QStringView text, Failure *failure)
{
    QByteArray bytes;
    // Start of the run of ordinary characters not yet encoded; it is written out when an escape or
    // the end of the text is reached.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            continue;
        }
        bytes += NarrowCodec::encode(text.sliced(plain, i - plain));
        // A backslash at the very end leaves next null, which matches no escape and so is an
        // error.
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        qsizetype length = 2;
        if (next == u'r') {
            bytes += '\r';
        } else if (next == u'n') {
            bytes += '\n';
        } else if (next == u't') {
            bytes += '\t';
        } else if (next == u'\\') {
            bytes += '\\';
        } else if (next == u'x' && i + 4 <= text.size() && hexByte(text.sliced(i + 2, 2))) {
            bytes += char(*hexByte(text.sliced(i + 2, 2)));
            length = 4;
        } else {
            // The message quotes no more than the text still holds: a final "\x4" is shown as
            // three characters.
            failure->message
                = QStringLiteral("转义 \"%1\" 不正确")
                      .arg(text.sliced(i, qMin<qsizetype>(next == u'x' ? 4 : 2, text.size() - i)));
            return {};
        }
        // The loop adds the last step itself. In "a\x41b" the escape starts at 1, i becomes 4 and
        // plain 5, so the scan goes on at "b".
        i += length - 1;
        plain = i + 1;
    }
    bytes += NarrowCodec::encode(text.sliced(plain));
    return bytes;
}

// A number of milliseconds; nothing with *failure when it is missing or is not one.
std::optional<int> milliseconds(QStringView word, QStringView text, Failure *failure)
{
    if (text.isEmpty()) {
        failure->message = QStringLiteral("%1 缺少毫秒数").arg(word);
        return std::nullopt;
    }
    bool ok = false;
    const int ms = text.toInt(&ok);
    // toInt() would take a sign, so the first character must be a digit: "+500" and "-0" are
    // refused. So is "100 200", which is not one number.
    if (!ok || ms < 0 || ms > CommandScript::LongestMs || !text.front().isDigit()) {
        failure->message = QStringLiteral("\"%1\" 不是毫秒数").arg(text);
        return std::nullopt;
    }
    return ms;
}

// The step comes back without its line number, which parse() fills in.
std::optional<Step> parseStep(QStringView line, Failure *failure)
{
    const Words words = splitWord(line);
    Step step;
    step.label = line.trimmed().toString();
    if (words.word == u"wait") {
        const std::optional<int> ms = milliseconds(words.word, words.rest, failure);
        if (!ms) {
            return std::nullopt;
        }
        step.kind = Step::Kind::Wait;
        step.ms = *ms;
        return step;
    }
    const bool send = words.word == u"send" || words.word == u"hex";
    const bool hex = words.word == u"hex" || words.word == u"expecthex";
    if (!send && words.word != u"expect" && words.word != u"expecthex") {
        failure->message = QStringLiteral("未知的词 \"%1\"").arg(words.word);
        return std::nullopt;
    }
    QStringView argument = words.rest;
    step.kind = send ? Step::Kind::Send : Step::Kind::Expect;
    if (!send) {
        step.ms = CommandScript::DefaultWithinMs;
        // "within N" at the end of the line bounds the wait.
        static const QRegularExpression within(QStringLiteral("(^|\\s+)within(\\s+(\\S*))?\\s*$"));
        // For "OK within 500" the match starts at the space after "OK", so the argument is cut to
        // "OK" and ms is 500. "OK within" matches with no number and is an error; "OK within 5 6"
        // does not match and is all pattern.
        const QRegularExpressionMatch match = within.match(argument);
        if (match.hasMatch()) {
            const std::optional<int> ms = milliseconds(u"within", match.capturedView(3), failure);
            if (!ms) {
                return std::nullopt;
            }
            step.ms = *ms;
            argument = argument.first(match.capturedStart());
        }
        step.label = QStringLiteral("%1 %2").arg(
            words.word, hex ? argument.toString() : QStringLiteral("\"%1\"").arg(argument));
    }
    // Tested after the cut, so "expect within 500" counts as having no content.
    if (argument.isEmpty()) {
        failure->message = QStringLiteral("%1 缺少%2").arg(words.word, hex ? u"字节" : u"内容");
        return std::nullopt;
    }
    step.bytes = hex ? hexBytes(argument, failure) : escapedText(argument, failure);
    // The message decides, not the bytes, as an empty array alone does not say that a conversion
    // failed.
    if (!failure->message.isEmpty()) {
        return std::nullopt;
    }
    return step;
}

// Either form, for the callers outside.
template<QByteArray (*convert)(QStringView, Failure *)>
std::optional<QByteArray> converted(QStringView text, QString *error)
{
    Failure failure;
    QByteArray bytes = convert(text, &failure);
    if (!failure.message.isEmpty()) {
        if (error) {
            *error = failure.message;
        }
        return std::nullopt;
    }
    return bytes;
}

} // namespace

// The leading :: picks the helper above; the bare name would find this member.
std::optional<QByteArray> CommandScript::escapedText(QStringView text, QString *error)
{
    return converted<::escapedText>(text, error);
}

std::optional<QByteArray> CommandScript::hexBytes(QStringView text, QString *error)
{
    return converted<::hexBytes>(text, error);
}

QString CommandScript::Error::text() const
{
    return QStringLiteral("第 %1 行：%2").arg(line).arg(message);
}

bool CommandScript::isSequence(QStringView text)
{
    for (const QString &line : lines(text)) {
        if (!skipped(line)) {
            // The first line that counts settles it. The match is exact and case-sensitive, so
            // "Send" or "sending" makes a payload row.
            return stepWords.contains(splitWord(line).word);
        }
    }
    return false;
}

CommandScript CommandScript::parse(QStringView text, bool hex)
{
    CommandScript script;
    script.sequence = isSequence(text);
    const QStringList rows = lines(text);
    if (!script.sequence && !hex) {
        // Blank and # lines are part of a text payload, and a break at the end of the text is kept
        // as a final CR LF.
        script.payload = NarrowCodec::encode(rows.join(QStringLiteral("\r\n")));
        return script;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Skipped lines are counted too, so the number fits the text as the user sees it.
        const int line = int(i + 1);
        Failure failure;
        if (!script.sequence) {
            script.payload += ::hexBytes(rows[i], &failure);
        } else if (!skipped(rows[i])) {
            if (std::optional<Step> step = parseStep(rows[i], &failure)) {
                step->line = line;
                script.steps << *step;
            }
        }
        if (!failure.message.isEmpty()) {
            script.error = Error { line, failure.message };
            script.payload.clear();
            script.steps.clear();
            return script;
        }
    }
    return script;
}
