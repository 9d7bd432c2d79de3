#pragma once

#include "payload/Arrival.h"
#include "payload/NarrowCodec.h"

#include <QObject>

class LinkCounters;
class TextArea;

// A panel's receive path: each arrival, as it came off the line, becomes the receive box's edit
// in the display chosen and the RX count, and is offered to whoever else keeps it. Text display
// decodes here, so a character split between arrivals comes out whole, and bytes held back for
// one are shown as hex pieces first when the display switches.
class Receiver : public QObject
{
    Q_OBJECT

public:
    Receiver(TextArea &box, LinkCounters &counters, QObject *parent = nullptr);

    void take(const Arrival &arrival, bool hexDisplay);
    // The link is gone: what waits for the rest of a character is shown as it stands.
    void endLink(bool hexDisplay);

Q_SIGNALS:
    void arrived(const Arrival &arrival);

private:
    TextArea &m_box;
    LinkCounters &m_counters;
    NarrowCodec m_codec;
};
