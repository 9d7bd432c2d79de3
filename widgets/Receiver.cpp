#include "widgets/Receiver.h"

#include "payload/ReceiveLog.h"
#include "session/LinkCounters.h"
#include "widgets/TextArea.h"

Receiver::Receiver(TextArea &box, LinkCounters &counters, QObject *parent)
    : QObject(parent)
    , m_box(box)
    , m_counters(counters)
{ }

void Receiver::take(const Arrival &arrival, bool hexDisplay)
{
    // One arrival, one edit of the box and the counter, however many bytes it carries.
    if (hexDisplay) {
        const QByteArray held = m_codec.takePending();
        m_box.apply(HexArrivalEdit(
            m_box.Text().size(), held.isEmpty() ? arrival.bytes : held + arrival.bytes));
    } else {
        // The box keeps the newest characters only; the start of a longer arrival need not be
        // decoded.
        m_box.apply(TextArrivalEdit(
            m_box.Text().size(), m_codec.decodeTail(arrival.bytes, TextReceiveLimit)));
    }
    m_box.moveCaretToEnd();
    m_counters.addRx(arrival.bytes.size());
    Q_EMIT arrived(arrival);
}

void Receiver::endLink(bool hexDisplay)
{
    if (!m_codec.hasPending()) {
        return;
    }
    if (hexDisplay) {
        m_box.apply(HexArrivalEdit(m_box.Text().size(), m_codec.takePending()));
    } else {
        m_box.apply(TextArrivalEdit(m_box.Text().size(), m_codec.flush()));
    }
    m_box.moveCaretToEnd();
}
