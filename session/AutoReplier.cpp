#include "session/AutoReplier.h"

#include "session/LinkSession.h"

AutoReplier::AutoReplier(LinkSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{ }

AutoReplier::~AutoReplier() = default;

bool AutoReplier::isEnabled() const
{
    return m_enabled;
}

void AutoReplier::setEnabled(bool on)
{
    if (on == m_enabled) {
        return;
    }
    m_enabled = on;
    Q_EMIT enabledChanged(on);
}

int AutoReplier::gapMs() const
{
    return m_gapMs;
}

void AutoReplier::setGapMs(int ms)
{
    if (ms == m_gapMs) {
        return;
    }
    m_gapMs = ms;
    Q_EMIT settingsChanged();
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
    Q_EMIT settingsChanged();
}

QList<ReplyRule> AutoReplier::rules() const
{
    return m_rules;
}

void AutoReplier::setRules(const QList<ReplyRule> &rules)
{
    m_rules = rules;
    m_states = QList<RuleState>(rules.size());
    Q_EMIT rulesChanged();
}

void AutoReplier::insertRule(int row, const ReplyRule &rule)
{
    m_rules.insert(row, rule);
    m_states.insert(row, RuleState {});
    Q_EMIT rulesChanged();
}

void AutoReplier::setRule(int row, const ReplyRule &rule)
{
    m_rules[row] = rule;
    Q_EMIT rulesChanged();
}

void AutoReplier::removeRule(int row)
{
    m_rules.removeAt(row);
    m_states.removeAt(row);
    Q_EMIT rulesChanged();
}

void AutoReplier::moveRule(int from, int to)
{
    m_rules.move(from, to);
    m_states.move(from, to);
    Q_EMIT rulesChanged();
}

AutoReplier::RuleState AutoReplier::state(int row) const
{
    return m_states.value(row);
}

void AutoReplier::resetHits()
{
    for (RuleState &state : m_states) {
        state.hits = 0;
        state.refused = 0;
    }
}

QString AutoReplier::problem(const ReplyRule &rule)
{
    return rule.pattern.isEmpty() ? QStringLiteral("匹配为空") : QString();
}

QString AutoReplier::rulesJson() const
{
    return {};
}

void AutoReplier::setRulesJson(const QString &json)
{
    Q_UNUSED(json);
}
