#pragma once

// Serves the event loop for a while, as the program's own loop would: QTest::qWait naps
// between its rounds of events, which would pace a 1 ms tick and the window's reads.
void serveEvents(int milliseconds);
