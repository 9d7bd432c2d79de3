#pragma once

#include "session/LinkCounters.h"

#include <QObject>

// What every panel's link has, whatever carries it: its counters, and whether it counts as up
// for automatic sending.
class LinkSession : public QObject
{
    Q_OBJECT

public:
    explicit LinkSession(QObject *parent = nullptr);

    LinkCounters &counters() { return m_counters; }
    const LinkCounters &counters() const { return m_counters; }

    // The tick's question, asked of every session alike.
    virtual bool linkUp() const = 0;

private:
    LinkCounters m_counters;
};
