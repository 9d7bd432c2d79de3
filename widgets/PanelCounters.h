#pragma once

class LinkCounters;
class QLabel;

// The TX and RX labels of a panel, showing its session's counters as they change.
class PanelCounters
{
public:
    PanelCounters(const LinkCounters &counters, QLabel *txLabel, QLabel *rxLabel);
};
