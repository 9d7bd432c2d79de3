#pragma once

#include "session/ReplyRule.h"

#include <QList>
#include <QObject>
#include <QString>

class LinkSession;

// A panel's automatic replies: reads what the session receives, and answers a message that a
// rule matches through the session's send path, after the rule's delay. Rules are tried in their
// order; the first that matches answers, once.
//
// "Contains" rules search the received stream itself, across arrivals. The other kinds match
// whole messages: a datagram each, or on a stream what arrives until a gap of gapMs() with nothing
// received, or until a line break when byLine().
class AutoReplier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int gapMs READ gapMs WRITE setGapMs NOTIFY settingsChanged)
    Q_PROPERTY(bool byLine READ byLine WRITE setByLine NOTIFY settingsChanged)
    Q_PROPERTY(QString rulesJson READ rulesJson WRITE setRulesJson NOTIFY rulesChanged)

public:
    static constexpr int DefaultGapMs = 20;

    // How a rule has done since its hits were last cleared, and why it cannot answer now (a
    // regular expression Qt refuses, an empty pattern, a capture the expression lacks, hex that is
    // not pairs); error is empty when it can.
    struct RuleState
    {
        qint64 hits = 0;
        qint64 refused = 0;
        QString error;
    };

    explicit AutoReplier(LinkSession &session, QObject *parent = nullptr);
    ~AutoReplier() override;

    bool isEnabled() const;
    void setEnabled(bool on);
    int gapMs() const;
    void setGapMs(int ms);
    bool byLine() const;
    void setByLine(bool on);

    QList<ReplyRule> rules() const;
    // Replaces every rule (an import, a kept set); the hits start again from nothing.
    void setRules(const QList<ReplyRule> &rules);
    // Row by row, as the table edits them: a row keeps its hits and state as it moves.
    void insertRule(int row, const ReplyRule &rule);
    // A rule with an error is kept disabled.
    void setRule(int row, const ReplyRule &rule);
    void removeRule(int row);
    void moveRule(int from, int to);
    RuleState state(int row) const;
    void resetHits();

    // Why the rule cannot answer as it stands; empty when it can.
    static QString problem(const ReplyRule &rule);

    // The rules and the two settings as the rules' file holds them.
    QString rulesJson() const;
    // A text the rules' file would refuse leaves everything as it is.
    void setRulesJson(const QString &json);

Q_SIGNALS:
    void enabledChanged(bool on);
    void settingsChanged();
    void rulesChanged();
    // The rule in row answered, or its answer was refused by the link; told at each, a view
    // coalesces them.
    void ruleHit(int row);
    void ruleRefused(int row);

private:
    LinkSession &m_session;
    bool m_enabled = false;
    int m_gapMs = DefaultGapMs;
    bool m_byLine = false;
    QList<ReplyRule> m_rules;
    QList<RuleState> m_states;
};
