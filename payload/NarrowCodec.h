#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text crosses the links in GB18030. Encoding is stateless; each link keeps one decoder so a
// character split across two arrivals comes out whole.
class NarrowCodec
{
public:
    static QByteArray encode(QStringView text);
    // NarrowLength: the bytes the text takes on the wire.
    static qint64 length(QStringView text);

    // Decodes every complete character and holds back a trailing unfinished one.
    QString decode(QByteArrayView bytes);
    // The held-back bytes, handed over when the link switches to raw bytes so none are lost.
    QByteArray takePending();
    bool hasPending() const { return !m_pending.isEmpty(); }
    void reset() { m_pending.clear(); }

private:
    QByteArray m_pending;
};
