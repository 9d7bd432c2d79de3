#pragma once

#include "payload/ContainsMatcher.h"
#include "payload/MessageCutter.h"
#include "payload/ReplyTemplate.h"
#include "session/ReplyRule.h"
#include "session/ReplyRuleFile.h"
#include "session/Traffic.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTimer>

#include <deque>
#include <map>

class LinkSession;

// A panel's automatic replies: reads what the session receives, and answers a message that a
// rule matches through the session's send path, after the rule's delay. Rules are tried in their
// order; the first that matches answers, once.
//
// "Contains" rules search the received stream itself, across arrivals, as each arrives; a byte is
// part of one match at most, and of two rules whose patterns end at the same byte the upper one
// answers. The other kinds match whole messages: a datagram each, or on a stream what arrives
// until a gap of gapMs() with nothing received, or, when byLine(), up to a line break (LF, CR LF
// or a lone CR, not part of the message; the gap then cuts nothing). A message past
// MessageCutter::Bound is dropped unmatched. Of those rules the first that matches answers,
// unless a "contains" rule above it already matched inside the message. A regular expression
// matches anywhere in the message decoded from GB18030 (^ and $ anchor it).
//
// Replies go out in the order they fall due, one matched earlier first; the session counts and
// records each as any send, and the log says "-- reply by rule N" (N from 1) before it, or
// "-- reply by rule N refused" when the link refused it. A refused reply is not tried again.
// Replies still waiting are dropped when the link ends or replies are turned off, and one whose
// rule is removed meanwhile; one whose rule moved is logged with the rule's row as it then is.
class AutoReplier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int gapMs READ gapMs WRITE setGapMs NOTIFY settingsChanged)
    Q_PROPERTY(bool byLine READ byLine WRITE setByLine NOTIFY settingsChanged)
    Q_PROPERTY(QString rulesJson READ rulesJson WRITE setRulesJson NOTIFY rulesJsonChanged)

public:
    static constexpr int DefaultGapMs = ReplyRuleFile::DefaultGapMs;
    // The longest "contains" pattern: all of them make one automaton, whose size follows theirs.
    static constexpr int LongestContainsPattern = 1024;
    // Replies waiting for their delay at most: past them a match is refused at once, so a flood
    // of matches costs no memory.
    static constexpr int MostWaiting = 4096;
    // How long matching holds the event loop at a time; what an arrival leaves waits for the
    // next turn, after the events that came meanwhile. Past MostBehind bytes waiting to be
    // matched, all of them are dropped unmatched, and the log says how many.
    static constexpr int SliceMs = 5;
    static constexpr qint64 MostBehind = 8 * 1024 * 1024;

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
    // 0 to ReplyRuleFile::LongestGapMs; other values are brought into that range.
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
    // The same, as the file's contents.
    ReplyRuleFile::Contents contents() const;
    void setContents(const ReplyRuleFile::Contents &contents);

Q_SIGNALS:
    void enabledChanged(bool on);
    void settingsChanged();
    void rulesChanged();
    // What rulesJson() gives changed: a rule or a setting.
    void rulesJsonChanged();
    // The rule in row answered, or its answer was refused by the link; told at each, a view
    // coalesces them.
    void ruleHit(int row);
    void ruleRefused(int row);

private:
    // A rule made ready to match, beside the one the table shows.
    struct Ready
    {
        bool answers = false;
        ReplyRule::Match match = ReplyRule::Match::Contains;
        // The bytes to match; of a regular expression, those its start must be (none when it
        // could start otherwise).
        QByteArray pattern;
        QRegularExpression regex;
        ReplyTemplate reply;
        int delayMs = 0;
    };

    // An arrival, or what is left of it to match.
    struct Unmatched
    {
        QByteArray bytes;
        QList<Arrival::Datagram> datagrams;
        // The bytes of a stream, or the datagrams, matched so far.
        qsizetype done = 0;
    };

    struct Pending
    {
        quint64 rule = 0;
        QByteArray bytes;
    };

    static Ready ready(const ReplyRule &rule, QString *error);
    void rulesEdited();
    void onTraffic(const Traffic &traffic);
    // Matches until done, or the budget ran out: whether it is done.
    bool match(Unmatched &arrival, const QDeadlineTimer &budget);
    void matchBehind();
    void takeStream(QByteArrayView bytes);
    void takeDatagram(QByteArrayView datagram);
    void findContained(QByteArrayView bytes);
    void messageEnded(QByteArrayView message);
    void answer(int row, QByteArray bytes);
    void sendDue();
    void refuse(int row);
    void scheduleNext();
    void forget();

    LinkSession &m_session;
    bool m_enabled = false;
    int m_gapMs = DefaultGapMs;
    bool m_byLine = false;
    QList<ReplyRule> m_rules;
    QList<RuleState> m_states;
    // Each rule's own number, so a reply waiting finds its row wherever the rule moved.
    QList<quint64> m_ids;
    quint64 m_nextId = 1;
    QList<Ready> m_ready;
    // The "contains" rules that answer, their rows in the matcher's order.
    ContainsMatcher m_contains;
    QList<int> m_containsRows;
    QList<ContainsMatcher::Found> m_found;
    // Whether a rule that matches messages answers, and whether one needs the text.
    bool m_messages = false;
    bool m_decodes = false;
    MessageCutter m_cutter;
    QTimer m_gap;
    // The upper "contains" rule that matched in the message so far, or none.
    int m_containedRow = -1;
    QMetaObject::Connection m_traffic;
    // Replies waiting, by when they fall due (steady nanoseconds); of one moment, in order.
    std::multimap<qint64, Pending> m_pending;
    QTimer m_due;
    qint64 m_dueAt = 0;
    // Arrivals not matched yet, in order, and their bytes.
    std::deque<Unmatched> m_behind;
    qint64 m_behindBytes = 0;
    QTimer m_resume;
};
