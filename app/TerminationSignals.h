#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Brings SIGTERM, SIGHUP and SIGINT to the event loop as Received, so the program can end as it
// does when its window is closed. The handler only writes the signal's number into a pipe.
// The handlers that were there before come back when the object goes.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void Received(int signalNumber);

private:
    static void handle(int signalNumber);
    void readPending();

    int m_readEnd = -1;
    int m_writeEnd = -1;
    int m_previousWriteEnd = -1;
    struct sigaction m_previous[3] = {};
    QSocketNotifier *m_notifier = nullptr;
};
