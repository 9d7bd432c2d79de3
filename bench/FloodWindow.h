#pragma once

#include "bench/FloodResult.h"
#include "tests/support/SerialWindow.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>

class PanelView;
class TextArea;

// The real window, shown offscreen in a throw-away home with COM1 on a pty, flooded from far
// ends on threads of their own while a probe in its event loop times its stalls. When it
// records, the flooded panel records into a temporary folder from before the flood, and the case
// is complete only when the .rx file holds exactly the bytes the panel counted. With stamps, the
// flooded panel's box shows time stamps, sent lines and answer times.
class FloodWindow
{
public:
    // With stamps, the flooded box shows time stamps, sent lines and answer times; with kept, it
    // keeps 16 MB and is full before the flood starts.
    explicit FloodWindow(bool recording, bool stamps = false, bool kept = false);

    bool isValid() const;

    // The pty's master floods COM1.
    FloodResult serial(bool random, bool hex, qint64 total);
    // A loopback peer floods the panel, as its client or its server.
    FloodResult tcp(bool server, bool hex, qint64 total);
    // Datagrams to the bound panel; pauseMs keeps the window busy while they pile up.
    FloodResult udp(int burst, int singles, int pauseMs);

    // The panel sends a file from its send box's menu to a plain reader: a TCP client of a
    // loopback peer, or COM1 read on the pty's master.
    FloodResult sendFileTcp(qint64 total);
    FloodResult sendFileSerial(qint64 total);

    // A find over a full 16 MB network box for what it does not hold, from its find window: the
    // milliseconds to the answer as the rate, and the longest the window's events waited.
    FloodResult findInFullBox(bool hex, bool matchCase);

private:
    bool openSerial();
    // Chooses 16 MB for the box and fills it with what the flood brings.
    bool fillBox(TextArea *box, bool hex, const QByteArray &block);
    // A box that keeps 16 MB is full after the flood and ends with the flood's last bytes.
    bool keptTheEnd(TextArea *box, bool hex, const QByteArray &block, qint64 total) const;
    bool startRecording(PanelView &files);
    void showStamps(PanelView &view) const;
    // Stops the recording; whether its .rx holds `received` bytes of the flood.
    bool recordedWhole(PanelView &files, const QByteArray &block, qint64 received);
    FloodResult sendFile(PanelView &files, int fd, bool listening, qint64 total);

    SerialWindow m_window;
    std::unique_ptr<QTemporaryDir> m_records;
    bool m_stamps = false;
    bool m_kept = false;
    QString m_rxFile;
};
