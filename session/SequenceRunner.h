#pragma once

#include "payload/CommandScript.h"
#include "session/Traffic.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class LinkSession;

// Runs a command list's row on a panel's session, a number of times: a payload row is one send,
// a sequence goes step by step. Sends go through the session, so they are counted and recorded
// as any other; waits run on timers, and an expect watches the session's arrivals since the step
// began, so the event loop never waits. While the session records, its log holds each run's start
// and end and each match's answer time. A runner lives no longer than its session.
class SequenceRunner : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        // From 1.
        int run = 0;
        bool passed = false;
        // Ended by stop(): neither passed nor failed.
        bool stopped = false;
        // The step the run failed or stopped at, from 1; 0 when it passed.
        int step = 0;
        // Why it failed: `expect "OK" 500 ms 内未收到`, "链路已断开", "发送失败".
        QString message;
        qint64 totalNs = 0;
        // Per step: the answer time of an expect that matched, -1 for any other.
        QList<qint64> answerNs;

        // "通过 12.3 ms", "失败：第 3 步 …", "已停止：第 2 步".
        QString text() const;
    };

    // How fast the device answered one expect step over the runs that reached it.
    struct Answers
    {
        int step = 0;
        QString label;
        int count = 0;
        qint64 fastestNs = 0;
        // The middle answer; of an even count the lower of the two middle ones.
        qint64 medianNs = 0;
        qint64 slowestNs = 0;
    };

    // Over the runs that ended by themselves; a run cut short by stop() is not among them.
    struct Summary
    {
        int runs = 0;
        int passed = 0;
        int failed = 0;
        QList<Answers> answers;

        QString text() const;
    };

    explicit SequenceRunner(LinkSession &session, QObject *parent = nullptr);

    // Runs the row `times` times, 0 until stop(); name is the row's, for the log. False when the
    // row has an error or a run is on already.
    bool start(const QString &name, const CommandScript &script, int times = 1);
    // Ends the run at once.
    void stop();
    bool isRunning() const { return m_running; }

    // Fastest, median and slowest of answer times, in any order.
    static Answers answersOf(QList<qint64> times);

Q_SIGNALS:
    // Step (from 1) of run (from 1) begins.
    void stepStarted(int run, int step);
    void runEnded(const SequenceRunner::Result &result);
    // The last run ended; nothing runs any more.
    void finished(const SequenceRunner::Summary &summary);

private:
    void startRun();
    void runSteps();
    void onTraffic(const Traffic &traffic);
    void onTimer();
    void onLinkEnded();
    void matched(qint64 atNs);
    void endRun(bool passed, const QString &message, bool stopped = false);
    void finish();
    void note(const QString &what);

    LinkSession &m_session;
    QString m_name;
    QList<CommandScript::Step> m_steps;
    Traffic::Origin m_origin = Traffic::Origin::Step;
    int m_times = 1;
    int m_run = 0;
    qsizetype m_step = 0;
    bool m_running = false;
    bool m_inRun = false;
    // Counts starts, so a continuation queued for a run that ended meanwhile does nothing.
    quint64 m_generation = 0;
    QTimer m_timer;
    QElapsedTimer m_runClock;
    bool m_expecting = false;
    // What arrived since the expect step began, less what can no longer start a match.
    QByteArray m_window;
    // The steadyNs of the last send the link told of, and of the one an expect's answer is
    // timed from.
    qint64 m_lastSentNs = 0;
    qint64 m_stepSentNs = 0;
    qint64 m_stepStartNs = 0;
    // Bytes of this run's sends the link has not told of yet: an expect that begins meanwhile
    // times its answer from when they went.
    qint64 m_untold = 0;
    bool m_awaitingOwnSent = false;
    // This run's answers, and every ended run's per step.
    QList<qint64> m_answers;
    QList<QList<qint64>> m_allAnswers;
    int m_passed = 0;
    int m_failed = 0;
};

Q_DECLARE_METATYPE(SequenceRunner::Result)
Q_DECLARE_METATYPE(SequenceRunner::Summary)
