#pragma once

#include <QString>

// The whole table: every case run in a child process of its own (so its peak RSS is its own)
// by the program at `self`, medians of `runs`; then start-up against a bare Qt window.
int runFloodTable(const QString &self, int runs);
