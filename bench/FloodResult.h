#pragma once

#include <QByteArray>

// What one case measured, as the child that ran it hands it to the table on its standard
// output.
struct FloodResult
{
    // MB/s, or datagrams received.
    double rate = 0;
    // The window's longest stall; none for a plain end.
    double stallMs = -1;
    long rssKb = 0;
    // Everything arrived, whole, and what was recorded is what arrived.
    bool complete = true;

    void print() const;
    // The last result line in a child's output; incomplete when there is none.
    static FloodResult parse(const QByteArray &output);
};

// The process's peak resident memory so far.
long peakRssKb();
