/*
 * Runs a row's steps against a link session without blocking the event loop. runSteps() sends
 * until a wait or an expect hands over to the timer or to arriving traffic; onTimer() or matched()
 * then moves to the next step. A run ends in endRun(), which reports it and either queues the next
 * run or calls finish() for the summary. Starting or ending a run and finishing the series raise
 * m_generation, and code that resumes after a signal or from the event queue compares it before
 * going on.
 */
#include "session/SequenceRunner.h"

#include "session/LinkSession.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {

using Step = CommandScript::Step;

QString milliseconds(qint64 ns, int decimals)
{
    return QString::number(double(ns) / 1e6, 'f', decimals);
}

// A monotonic reading, untouched by changes of the wall clock. matched() may subtract it from a
// Traffic's steadyNs, so both must come from the same clock.
qint64 now()
{
    return QDeadlineTimer::current().deadlineNSecs();
}

} // namespace

QString SequenceRunner::Result::text() const
{
    if (passed) {
        return QStringLiteral("通过 %1 ms").arg(milliseconds(totalNs, 1));
    }
    if (stopped) {
        return QStringLiteral("已停止：第 %1 步").arg(step);
    }
    return QStringLiteral("失败：第 %1 步 %2").arg(step).arg(message);
}

QString SequenceRunner::Summary::text() const
{
    QString text = QStringLiteral("运行 %1 次，通过 %2，失败 %3").arg(runs).arg(passed).arg(failed);
    for (const Answers &step : answers) {
        // The label and the three times go in with one arg() call, so a label that holds something
        // like %3 is not taken for a placeholder.
        text += QStringLiteral("；第 %1 步 %2：最快 %3 ms，中位 %4 ms，最慢 %5 ms")
                    .arg(step.step)
                    .arg(step.label, milliseconds(step.fastestNs, 3),
                        milliseconds(step.medianNs, 3), milliseconds(step.slowestNs, 3));
    }
    return text;
}

SequenceRunner::Answers SequenceRunner::answersOf(QList<qint64> times)
{
    Answers answers;
    answers.count = int(times.size());
    if (times.isEmpty()) {
        return answers;
    }
    // The list came by value, so sorting leaves the caller's order alone. For 10, 20, 30, 40 the
    // median index is (4 - 1) / 2 = 1, which gives 20.
    std::sort(times.begin(), times.end());
    answers.fastestNs = times.front();
    answers.medianNs = times[(times.size() - 1) / 2];
    answers.slowestNs = times.back();
    return answers;
}

SequenceRunner::SequenceRunner(LinkSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    m_timer.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, some 25 ms on a 500 ms step.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SequenceRunner::onTimer);
    connect(&session, &LinkSession::traffic, this, &SequenceRunner::onTraffic);
    connect(&session, &LinkSession::linkEnded, this, &SequenceRunner::onLinkEnded);
}

bool SequenceRunner::start(const QString &name, const CommandScript &script, int times)
{
    if (m_running || !script.isValid() || times < 0) {
        return false;
    }
    m_name = name;
    if (script.sequence) {
        m_steps = script.steps;
        m_origin = Traffic::Origin::Step;
    } else {
        // A payload row becomes a sequence of one send, so the same code runs it. Its origin stays
        // List, by which onTraffic() knows the row's own sends and note() keeps quiet.
        Step send;
        send.bytes = script.payload;
        send.line = 1;
        send.label = name;
        m_steps = { send };
        m_origin = Traffic::Origin::List;
    }
    m_times = times;
    m_run = 0;
    m_passed = 0;
    m_failed = 0;
    m_allAnswers = QList<QList<qint64>>(m_steps.size());
    m_running = true;
    // A single run made of sends alone completes inside this call, so runEnded and finished can be
    // emitted before start() returns.
    startRun();
    return true;
}

void SequenceRunner::stop()
{
    if (m_inRun) {
        endRun(false, QString(), true);
    } else if (m_running) {
        // Between two runs the next one is only queued; finishing clears m_running, so the queued
        // call does nothing.
        finish();
    }
}

void SequenceRunner::startRun()
{
    ++m_generation;
    ++m_run;
    m_step = 0;
    m_untold = 0;
    m_inRun = true;
    m_answers = QList<qint64>(m_steps.size(), -1);
    note(QStringLiteral("run %1 started").arg(m_run));
    m_runClock.start();
    runSteps();
}

void SequenceRunner::runSteps()
{
    const quint64 generation = m_generation;
    // Sends follow each other at once; a wait or an expect goes on from the timer or an arrival.
    while (m_inRun && m_step < m_steps.size()) {
        const Step &step = m_steps[m_step];
        Q_EMIT stepStarted(m_run, int(m_step + 1));
        // A slot may have stopped the series or even started another, which replaces m_steps and
        // leaves step dangling. m_inRun alone would miss a restart, hence the generation.
        if (generation != m_generation || !m_inRun) {
            return;
        }
        switch (step.kind) {
        case Step::Kind::Send:
            if (!m_session.send(step.bytes, m_origin)) {
                endRun(false,
                    m_session.canSend() ? QStringLiteral("发送失败")
                                        : QStringLiteral("链路已断开"));
                return;
            }
            m_untold += step.bytes.size();
            ++m_step;
            break;
        case Step::Kind::Wait:
            // m_step stays on the wait until onTimer() moves it on.
            m_timer.start(step.ms);
            return;
        case Step::Kind::Expect:
            // Bytes that came before this step do not count, nor does what followed the previous
            // match in the same arrival.
            m_window.clear();
            m_stepStartNs = now();
            m_stepSentNs = m_lastSentNs;
            m_awaitingOwnSent = m_untold > 0;
            m_expecting = true;
            m_timer.start(step.ms);
            return;
        }
    }
    if (m_inRun) {
        endRun(true, QString());
    }
}

void SequenceRunner::onTraffic(const Traffic &traffic)
{
    if (traffic.direction == Traffic::Direction::Sent) {
        m_lastSentNs = traffic.steadyNs;
        if (m_inRun && traffic.origin == m_origin && m_untold > 0) {
            // The link may tell of a send in parts. For 10 bytes told as 6 and 4, m_untold goes
            // 10, 4, 0; an expect already waiting takes the time of the second part, and later
            // sends no longer move it.
            m_untold = std::max<qint64>(0, m_untold - traffic.bytes.size());
            if (m_expecting && m_awaitingOwnSent) {
                m_stepSentNs = traffic.steadyNs;
                m_awaitingOwnSent = m_untold > 0;
            }
        }
        return;
    }
    if (!m_expecting) {
        return;
    }
    // A match may span arrivals: for the pattern OK, an arrival of xO leaves O in the window, and
    // a K in the next one completes it.
    const QByteArray &pattern = m_steps[m_step].bytes;
    const qsizetype from = std::max<qsizetype>(0, m_window.size() - (pattern.size() - 1));
    m_window += traffic.bytes;
    if (m_window.indexOf(pattern, from) >= 0) {
        matched(traffic.steadyNs);
        return;
    }
    // Only the end can still start a match.
    if (m_window.size() >= pattern.size()) {
        m_window = m_window.last(pattern.size() - 1);
    }
}

void SequenceRunner::matched(qint64 atNs)
{
    m_timer.stop();
    m_expecting = false;
    // Without any send told of yet, the time counts from the start of the step. A negative
    // difference becomes 0, because -1 stands for no answer.
    const qint64 from = m_stepSentNs > 0 ? m_stepSentNs : m_stepStartNs;
    const qint64 answer = std::max<qint64>(0, atNs - from);
    m_answers[m_step] = answer;
    note(
        QStringLiteral("step %1 matched after %2 ms").arg(m_step + 1).arg(milliseconds(answer, 3)));
    ++m_step;
    // The next step goes after the arrival has been told to everyone: a send from inside the
    // stream's signal would reach those after this runner before the arrival did.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation) {
                runSteps();
            }
        },
        Qt::QueuedConnection);
}

void SequenceRunner::onTimer()
{
    if (!m_inRun) {
        return;
    }
    const Step &step = m_steps[m_step];
    // The timer serves two kinds of step: for an expect its end is a failure, for a wait it is the
    // way on.
    if (m_expecting) {
        endRun(false, QStringLiteral("%1 %2 ms 内未收到").arg(step.label).arg(step.ms));
        return;
    }
    ++m_step;
    runSteps();
}

void SequenceRunner::onLinkEnded()
{
    if (m_inRun) {
        // Makes this run the last one, also in an endless series: m_run is at least 1, so m_times
        // is no longer 0.
        m_times = m_run;
        endRun(false, QStringLiteral("链路已断开"));
    }
}

void SequenceRunner::endRun(bool passed, const QString &message, bool stopped)
{
    ++m_generation;
    m_timer.stop();
    m_expecting = false;
    m_inRun = false;
    Result result;
    result.run = m_run;
    result.passed = passed;
    result.stopped = stopped;
    // Once the last step has matched, m_step already equals the number of steps until the queued
    // call runs. Stopped then, a run of 3 steps would report step 4 without the limit.
    result.step = passed ? 0 : int(std::min(m_step + 1, m_steps.size()));
    result.message = message;
    result.totalNs = m_runClock.nsecsElapsed();
    result.answerNs = m_answers;
    if (passed) {
        note(QStringLiteral("run %1 passed in %2 ms")
                 .arg(m_run)
                 .arg(milliseconds(result.totalNs, 1)));
    } else if (stopped) {
        note(QStringLiteral("run %1 stopped at step %2").arg(m_run).arg(result.step));
    } else {
        note(QStringLiteral("run %1 failed at step %2: %3")
                 .arg(m_run)
                 .arg(result.step)
                 .arg(message));
    }
    if (!stopped) {
        ++(passed ? m_passed : m_failed);
        // A failed run still adds the answers of the expects that matched before it failed.
        for (qsizetype i = 0; i < m_answers.size(); ++i) {
            if (m_answers[i] >= 0) {
                m_allAnswers[i] << m_answers[i];
            }
        }
    }
    const quint64 generation = m_generation;
    Q_EMIT runEnded(result);
    // A slot that called stop() has already gone through finish(), so going on would announce the
    // end twice.
    if (generation != m_generation || !m_running) {
        return;
    }
    if (!stopped && (m_times == 0 || m_run < m_times)) {
        // Through the event loop, so a long series leaves room for everything else.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation && m_running) {
                    startRun();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    finish();
}

void SequenceRunner::finish()
{
    ++m_generation;
    // Cleared before the signal, so a slot of finished can start another series at once.
    m_running = false;
    Summary summary;
    summary.runs = m_passed + m_failed;
    summary.passed = m_passed;
    summary.failed = m_failed;
    for (qsizetype i = 0; i < m_steps.size(); ++i) {
        if (m_steps[i].kind != Step::Kind::Expect) {
            continue;
        }
        // An expect that never matched stays in the summary, with a count and times of 0.
        Answers answers = answersOf(m_allAnswers[i]);
        answers.step = int(i + 1);
        answers.label = m_steps[i].label;
        summary.answers << answers;
    }
    note(QStringLiteral("%1 runs, %2 passed, %3 failed")
             .arg(summary.runs)
             .arg(summary.passed)
             .arg(summary.failed));
    Q_EMIT finished(summary);
}

void SequenceRunner::note(const QString &what)
{
    // A payload row's send is in the log as any send is; only sequences tell of their runs.
    if (m_origin == Traffic::Origin::List) {
        return;
    }
    m_session.note(QStringLiteral("sequence %1 %2").arg(m_name, what));
}
