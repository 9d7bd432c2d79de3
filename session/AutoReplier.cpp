/*
 * Matches received traffic against the rules and sends delayed replies. onTraffic() matches an
 * arrival at once or queues it for matchBehind(); match() splits it into datagrams, lines or
 * stream pieces for findContained() and messageEnded(). Either may call answer(), which files the
 * reply under its due time until sendDue() hands it to the session. m_rules, m_states, m_ids and
 * m_ready are parallel by row, so a change to the rules must end in rulesEdited(), which rebuilds
 * what matching uses. forget() drops whatever is in flight but leaves the rules.
 */
#include "session/AutoReplier.h"

#include "payload/NarrowCodec.h"
#include "session/LinkSession.h"

#include <QDeadlineTimer>

namespace {

using Match = ReplyRule::Match;

// Reads a monotonic clock, so setting the system time does not move the replies' due times.
qint64 nowNs()
{
    return QDeadlineTimer::current().deadlineNSecs();
}

// The text every match of the expression starts the message with: the plain characters after a
// leading ^ of an expression without alternatives. Lets most messages pass such a rule by without
// being decoded; empty when the expression could start otherwise.
QString plainStart(QStringView expression)
{
    // In "^ab|cd" a match may start with "cd", so no one start holds. An escaped | is ruled out
    // too, which costs only the shortcut.
    if (!expression.startsWith(u'^') || expression.contains(u'|')) {
        return {};
    }
    const QStringView special = u"\\^$.|?*+()[]{}";
    qsizetype end = 1;
    while (end < expression.size() && !special.contains(expression[end])) {
        ++end;
    }
    // A quantifier after the run may leave out its last character, a surrogate pair whole.
    if (end < expression.size() && QStringView(u"?*{").contains(expression[end])) {
        // "^abc*" also matches "ab": the run stops at the * with end at 4, and stepping back to 3
        // leaves "ab".
        --end;
        if (end > 1 && expression[end - 1].isHighSurrogate()) {
            --end;
        }
    }
    const QStringView start = expression.sliced(1, end - 1);
    // A U+FFFD in decoded text may stand for bytes that did not decode, so its own encoding cannot
    // be relied on to start the message.
    return start.contains(QChar::ReplacementCharacter) ? QString() : start.toString();
}

// A rule that cannot answer is kept, but never enabled.
ReplyRule kept(ReplyRule rule)
{
    if (!AutoReplier::problem(rule).isEmpty()) {
        rule.enabled = false;
    }
    return rule;
}

} // namespace

AutoReplier::AutoReplier(LinkSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    m_gap.setSingleShot(true);
    m_due.setSingleShot(true);
    // A coarse timer may be off by some percent of its interval, which would show on long delays.
    m_due.setTimerType(Qt::PreciseTimer);
    connect(&m_gap, &QTimer::timeout, this, [this] {
        const QByteArray message = m_cutter.end();
        // messageEnded() normally clears the contained row; with no message to give it, the row is
        // cleared here, or it would hold back rules on the next message.
        if (message.isEmpty()) {
            m_containedRow = -1;
        } else {
            messageEnded(message);
        }
    });
    connect(&m_due, &QTimer::timeout, this, &AutoReplier::sendDue);
    m_resume.setSingleShot(true);
    connect(&m_resume, &QTimer::timeout, this, &AutoReplier::matchBehind);
    connect(&m_session, &LinkSession::linkEnded, this, &AutoReplier::forget);
}

AutoReplier::~AutoReplier() = default;

bool AutoReplier::isEnabled() const
{
    return m_enabled;
}

void AutoReplier::setEnabled(bool on)
{
    // A second connection would deliver each arrival twice, so an unchanged value must stop here.
    if (on == m_enabled) {
        return;
    }
    m_enabled = on;
    forget();
    if (on) {
        m_traffic = connect(&m_session, &LinkSession::traffic, this, &AutoReplier::onTraffic);
    } else {
        disconnect(m_traffic);
    }
    Q_EMIT enabledChanged(on);
}

int AutoReplier::gapMs() const
{
    return m_gapMs;
}

void AutoReplier::setGapMs(int ms)
{
    // Clamping comes before the comparison, so an excessive value that lands on the current gap
    // signals nothing. A gap already running keeps its old length until the next arrival restarts
    // it.
    ms = std::clamp(ms, 0, ReplyRuleFile::LongestGapMs);
    if (ms == m_gapMs) {
        return;
    }
    m_gapMs = ms;
    Q_EMIT settingsChanged();
    Q_EMIT rulesJsonChanged();
}

bool AutoReplier::byLine() const
{
    return m_byLine;
}

void AutoReplier::setByLine(bool on)
{
    if (on == m_byLine) {
        return;
    }
    m_byLine = on;
    m_cutter.setByLine(on);
    // A gap started in the other mode must not fire into a message cut by the new one.
    m_gap.stop();
    m_containedRow = -1;
    Q_EMIT settingsChanged();
    Q_EMIT rulesJsonChanged();
}

QList<ReplyRule> AutoReplier::rules() const
{
    return m_rules;
}

void AutoReplier::setRules(const QList<ReplyRule> &rules)
{
    m_rules.clear();
    m_ids.clear();
    for (const ReplyRule &rule : rules) {
        m_rules << kept(rule);
        // Numbers are not reused, so a reply still waiting for a replaced rule finds no row in
        // sendDue() and is dropped.
        m_ids << m_nextId++;
    }
    // Must have its new size before rulesEdited(), which writes each row's error into it.
    m_states = QList<RuleState>(rules.size());
    rulesEdited();
}

void AutoReplier::insertRule(int row, const ReplyRule &rule)
{
    // All three lists change at the same row before rulesEdited() walks them. The row may be the
    // number of rules, which appends.
    m_rules.insert(row, kept(rule));
    m_states.insert(row, RuleState {});
    m_ids.insert(row, m_nextId++);
    rulesEdited();
}

void AutoReplier::setRule(int row, const ReplyRule &rule)
{
    // The rule keeps its number, so replies already waiting still go out, with the bytes made
    // before the edit.
    m_rules[row] = kept(rule);
    rulesEdited();
}

void AutoReplier::removeRule(int row)
{
    m_rules.removeAt(row);
    m_states.removeAt(row);
    m_ids.removeAt(row);
    rulesEdited();
}

void AutoReplier::moveRule(int from, int to)
{
    m_rules.move(from, to);
    m_states.move(from, to);
    m_ids.move(from, to);
    rulesEdited();
}

AutoReplier::RuleState AutoReplier::state(int row) const
{
    // A row outside the list gives a blank state instead of failing.
    return m_states.value(row);
}

void AutoReplier::resetHits()
{
    for (RuleState &state : m_states) {
        state.hits = 0;
        state.refused = 0;
    }
}

// Checks the rule and builds its matching form in one pass. After a failure the Ready returned is
// only partly filled, so callers must go by *error; answers is left for rulesEdited() to set.
AutoReplier::Ready AutoReplier::ready(const ReplyRule &rule, QString *error)
{
    Ready made;
    made.match = rule.match;
    made.delayMs = rule.delayMs;
    const auto fail = [&made, error](const QString &why) {
        *error = why;
        return made;
    };
    if (rule.pattern.isEmpty()) {
        return fail(QStringLiteral("匹配为空"));
    }
    if (rule.delayMs < 0 || rule.delayMs > ReplyRuleFile::LongestDelayMs) {
        return fail(QStringLiteral("延时须在 0 到 %1 ms 之间").arg(ReplyRuleFile::LongestDelayMs));
    }
    QString why;
    if (rule.match == Match::Regex) {
        if (rule.patternHex) {
            return fail(QStringLiteral("正则不能是16进制"));
        }
        made.regex = QRegularExpression(rule.pattern);
        if (!made.regex.isValid()) {
            // Qt counts the offset from 0, so an error at offset 0 is told as character 1.
            return fail(QStringLiteral("正则有误（第 %1 个字符）：%2")
                            .arg(made.regex.patternErrorOffset() + 1)
                            .arg(made.regex.errorString()));
        }
        made.regex.optimize();
        // Kept as bytes so messageEnded() can compare it with a message before decoding that.
        made.pattern = NarrowCodec::encode(plainStart(rule.pattern));
    } else {
        const std::optional<ReplyTemplate> pattern = rule.patternHex
            ? ReplyTemplate::fromHex(rule.pattern, &why)
            : ReplyTemplate::fromText(rule.pattern, false, &why);
        if (!pattern) {
            return fail(QStringLiteral("匹配：%1").arg(why));
        }
        made.pattern = pattern->bytes();
        // Text that is not empty may still yield no bytes, and an empty pattern would make "starts
        // with" and "ends with" match every message.
        if (made.pattern.isEmpty()) {
            return fail(QStringLiteral("匹配为空"));
        }
        if (rule.match == Match::Contains && made.pattern.size() > LongestContainsPattern) {
            return fail(QStringLiteral("“包含”的匹配不能超过 %1 字节").arg(LongestContainsPattern));
        }
    }
    const std::optional<ReplyTemplate> reply = rule.replyHex
        ? ReplyTemplate::fromHex(rule.reply, &why)
        : ReplyTemplate::fromText(rule.reply, rule.match == Match::Regex, &why);
    if (!reply) {
        return fail(QStringLiteral("应答：%1").arg(why));
    }
    // With two groups in the expression, a reply using \3 fails here. The other kinds leave the
    // expression empty, with no groups, so a reply of theirs can refer to none.
    if (reply->highestCapture() > made.regex.captureCount()) {
        return fail(QStringLiteral("应答引用了 \\%1，正则只有 %2 个捕获组")
                        .arg(reply->highestCapture())
                        .arg(made.regex.captureCount()));
    }
    made.reply = *reply;
    error->clear();
    return made;
}

QString AutoReplier::problem(const ReplyRule &rule)
{
    QString error;
    ready(rule, &error);
    return error;
}

void AutoReplier::rulesEdited()
{
    // Rebuilds everything derived from the rules. Rows that cannot answer get an entry in m_ready
    // too, with answers false, so that its indexes stay the table's rows.
    m_ready.clear();
    m_containsRows.clear();
    m_messages = false;
    m_decodes = false;
    QList<QByteArray> contained;
    for (qsizetype row = 0; row < m_rules.size(); ++row) {
        Ready made = ready(m_rules[row], &m_states[row].error);
        made.answers = m_rules[row].enabled && m_states[row].error.isEmpty();
        if (made.answers && made.match == Match::Contains) {
            // Both lists grow together: with "contains" rules in rows 1 and 3, m_containsRows is
            // {1, 3}, and the matcher's pattern 1 means row 3.
            contained << made.pattern;
            m_containsRows << int(row);
        } else if (made.answers) {
            m_messages = true;
            m_decodes = m_decodes || made.match == Match::Regex;
        }
        m_ready << made;
    }
    m_contains.setPatterns(contained);
    // Rows may have shifted, so the remembered one could now name another rule.
    m_containedRow = -1;
    // Without a rule that matches messages, nothing would read what the cutter has collected.
    if (!m_messages) {
        m_cutter.clear();
        m_gap.stop();
    }
    Q_EMIT rulesChanged();
    Q_EMIT rulesJsonChanged();
}

ReplyRuleFile::Contents AutoReplier::contents() const
{
    return { m_rules, m_gapMs, m_byLine };
}

void AutoReplier::setContents(const ReplyRuleFile::Contents &contents)
{
    // Each step signals for itself, so a listener may see the new rules while the old gap and line
    // setting still stand.
    setRules(contents.rules);
    setGapMs(contents.gapMs);
    setByLine(contents.byLine);
}

QString AutoReplier::rulesJson() const
{
    return QString::fromUtf8(ReplyRuleFile::toJson(contents()));
}

void AutoReplier::setRulesJson(const QString &json)
{
    QString reason;
    if (const std::optional<ReplyRuleFile::Contents> read
        = ReplyRuleFile::fromJson(json.toUtf8(), &reason)) {
        setContents(*read);
    }
}

void AutoReplier::onTraffic(const Traffic &traffic)
{
    if (traffic.direction != Traffic::Direction::Received) {
        return;
    }
    Unmatched arrival { traffic.bytes, traffic.datagrams, 0 };
    // Matched directly only when nothing waits before it; otherwise it would overtake older bytes
    // and break up matches that span arrivals.
    if (m_behind.empty() && match(arrival, QDeadlineTimer(SliceMs))) {
        return;
    }
    m_behindBytes += arrival.bytes.size();
    m_behind.push_back(std::move(arrival));
    if (m_behindBytes > MostBehind) {
        const Unmatched &first = m_behind.front();
        // m_behindBytes counts an arrival whole until it is popped, so the part of the first one
        // already matched is taken off for the log. With datagrams at offsets 0, 100 and 250 and
        // two of them done, that is 250 bytes.
        const qsizetype matched = first.datagrams.isEmpty() ? first.done
            : first.done < first.datagrams.size()           ? first.datagrams[first.done].offset
                                                            : first.bytes.size();
        m_session.note(QStringLiteral("replies fell behind: %1 bytes not matched")
                           .arg(m_behindBytes - matched));
        // Starting afresh keeps bytes from both sides of the hole from forming one match; replies
        // still waiting go as well.
        forget();
        return;
    }
    if (!m_resume.isActive()) {
        m_resume.start(0);
    }
}

void AutoReplier::matchBehind()
{
    // One budget covers the whole turn, however many arrivals it gets through.
    const QDeadlineTimer budget(SliceMs);
    while (!m_behind.empty()) {
        // The front arrival stays queued with its progress in done, so the next turn goes on from
        // there.
        if (!match(m_behind.front(), budget)) {
            m_resume.start(0);
            return;
        }
        m_behindBytes -= m_behind.front().bytes.size();
        m_behind.pop_front();
    }
}

// The budget is looked at only after a datagram or line, so a call gets through at least one even
// if the time is already up.
bool AutoReplier::match(Unmatched &arrival, const QDeadlineTimer &budget)
{
    const QByteArrayView bytes(arrival.bytes);
    if (!arrival.datagrams.isEmpty()) {
        const QList<Arrival::Datagram> &datagrams = arrival.datagrams;
        while (arrival.done < datagrams.size()) {
            const qsizetype i = arrival.done++;
            const qsizetype start = datagrams[i].offset;
            // A datagram ends where the next starts, the last with the arrival: offsets 0 and 4 in
            // 10 bytes give 0 to 4 and 4 to 10.
            const qsizetype end = i + 1 < datagrams.size() ? datagrams[i + 1].offset : bytes.size();
            takeDatagram(bytes.sliced(start, end - start));
            if (arrival.done < datagrams.size() && budget.hasExpired()) {
                return false;
            }
        }
        return true;
    }
    // Only lines come many to an arrival; anything else is matched whole.
    if (!m_messages || !m_cutter.byLine()) {
        takeStream(bytes.sliced(arrival.done));
        arrival.done = bytes.size();
        return true;
    }
    QByteArrayView ended;
    while (arrival.done < bytes.size()) {
        const QByteArrayView rest = bytes.sliced(arrival.done);
        const qsizetype used = m_cutter.take(rest, &ended);
        // Must run before messageEnded(), which needs to know whether a "contains" rule matched
        // within this very line.
        findContained(rest.first(used));
        const char last = rest[used - 1];
        if (!ended.isEmpty()) {
            // A break without a message, as after an empty line, still ends the line, so its
            // contained row must not reach into the next.
            messageEnded(ended);
        } else if (last == '\n' || last == '\r') {
            m_containedRow = -1;
        }
        arrival.done += used;
        if (arrival.done < bytes.size() && budget.hasExpired()) {
            return false;
        }
    }
    return true;
}

void AutoReplier::takeDatagram(QByteArrayView datagram)
{
    findContained(datagram);
    if (m_messages && !datagram.isEmpty()) {
        messageEnded(datagram);
    }
    // An empty datagram, or having no message rules, skips messageEnded(), so the row is cleared
    // here as well.
    m_containedRow = -1;
}

void AutoReplier::takeStream(QByteArrayView bytes)
{
    findContained(bytes);
    if (m_messages) {
        QByteArrayView ended;
        m_cutter.take(bytes, &ended);
        // Each arrival restarts the gap: at 20 ms, arrivals at 0, 15 and 30 ms make one message
        // that ends at 50 ms.
        m_gap.start(m_gapMs);
    }
}

void AutoReplier::findContained(QByteArrayView bytes)
{
    if (m_contains.isEmpty()) {
        return;
    }
    m_found.clear();
    m_contains.feed(bytes, m_found);
    for (const ContainsMatcher::Found &found : std::as_const(m_found)) {
        const int row = m_containsRows[found.pattern];
        answer(row, m_ready[row].reply.bytes());
        // Keeps the uppermost row: after matches in rows 4, 2 and 3 it is 2.
        m_containedRow = m_containedRow < 0 ? row : std::min(m_containedRow, row);
    }
}

void AutoReplier::messageEnded(QByteArrayView message)
{
    // A "contains" match in row 2 leaves only rows 0 and 1 to try; without one, every row is
    // tried.
    const int above = m_containedRow < 0 ? int(m_ready.size()) : m_containedRow;
    m_containedRow = -1;
    QString text;
    bool decoded = false;
    for (int row = 0; row < above; ++row) {
        const Ready &rule = m_ready[row];
        if (!rule.answers) {
            continue;
        }
        switch (rule.match) {
        case Match::Contains:
            continue;
        case Match::Equals:
            if (message == rule.pattern) {
                return answer(row, rule.reply.bytes());
            }
            continue;
        case Match::StartsWith:
            if (message.startsWith(rule.pattern)) {
                return answer(row, rule.reply.bytes());
            }
            continue;
        case Match::EndsWith:
            if (message.endsWith(rule.pattern)) {
                return answer(row, rule.reply.bytes());
            }
            continue;
        case Match::Regex:
            break;
        }
        // For an expression this is its plain start; an empty one lets every message through to
        // the expression.
        if (!message.startsWith(rule.pattern)) {
            continue;
        }
        // Decoded when the first expression needs it, then shared by the rules after it.
        if (!decoded) {
            NarrowCodec codec;
            text = codec.decode(message) + codec.flush();
            decoded = true;
        }
        // Captures are filled in now, since the text they come from is gone once this method
        // returns.
        if (const QRegularExpressionMatch match = rule.regex.match(text); match.hasMatch()) {
            return answer(row, rule.reply.bytes(match));
        }
    }
}

void AutoReplier::answer(int row, QByteArray bytes)
{
    if (m_pending.size() >= size_t(MostWaiting)) {
        refuse(row);
        return;
    }
    // Widened before multiplying: 3000 ms is 3,000,000,000 ns, more than an int holds.
    const qint64 due = nowNs() + qint64(m_ready[row].delayMs) * 1000000;
    m_pending.emplace(due, Pending { m_ids[row], std::move(bytes) });
    scheduleNext();
}

void AutoReplier::scheduleNext()
{
    if (m_pending.empty()) {
        m_due.stop();
        return;
    }
    const qint64 first = m_pending.begin()->first;
    // A timer set for an earlier moment may stay: if nothing is due when it fires, sendDue() comes
    // back here to set it anew.
    if (m_due.isActive() && m_dueAt <= first) {
        return;
    }
    // The wait is rounded up to whole milliseconds: 1,500,000 ns left becomes 2 ms. A moment
    // already past gives 0.
    m_dueAt = first;
    // Never early: a reply waits its whole delay.
    m_due.start(int(std::max<qint64>(0, (first - nowNs() + 999999) / 1000000)));
}

void AutoReplier::sendDue()
{
    // Read once, so replies falling due during the loop wait for the next round instead of
    // prolonging this one.
    const qint64 now = nowNs();
    while (!m_pending.empty() && m_pending.begin()->first <= now) {
        // Taken out before sending, because forget() would empty the map if the link ended during
        // send().
        const Pending pending = std::move(m_pending.begin()->second);
        m_pending.erase(m_pending.begin());
        // The row is looked up only now, as rules may have moved since the match; -1 means the
        // rule was removed.
        const int row = int(m_ids.indexOf(pending.rule));
        if (row < 0) {
            continue;
        }
        m_session.note(QStringLiteral("reply by rule %1").arg(row + 1));
        if (m_session.send(pending.bytes, Traffic::Origin::Reply)) {
            ++m_states[row].hits;
            Q_EMIT ruleHit(row);
        } else {
            refuse(row);
        }
    }
    scheduleNext();
}

// Serves both a full waiting list and a link that would not take the reply, so refused counts the
// two together.
void AutoReplier::refuse(int row)
{
    ++m_states[row].refused;
    m_session.note(QStringLiteral("reply by rule %1 refused").arg(row + 1));
    Q_EMIT ruleRefused(row);
}

void AutoReplier::forget()
{
    m_behind.clear();
    m_behindBytes = 0;
    m_resume.stop();
    m_pending.clear();
    m_due.stop();
    m_gap.stop();
    m_cutter.clear();
    // Together with clearing the cutter, this keeps a match from spanning the break.
    m_contains.restart();
    m_containedRow = -1;
}
