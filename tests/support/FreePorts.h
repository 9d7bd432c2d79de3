#pragma once

#include <QtGlobal>

// A port that was free a moment ago, for the cases that need a number before anything binds;
// 0 when none could be had.
quint16 freeTcpPort();
quint16 freeUdpPort();
