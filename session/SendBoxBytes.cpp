#include "session/SendBoxBytes.h"

#include "payload/HexCodec.h"
#include "payload/NarrowCodec.h"

SendBoxBytes::SendBoxBytes(QObject *parent)
    : QObject(parent)
{
    connect(&m_rest, &QTimer::timeout, this, &SendBoxBytes::convertPiece);
}

void SendBoxBytes::setReader(Reader reader)
{
    m_reader = std::move(reader);
    boxChanged();
}

void SendBoxBytes::boxChanged()
{
    m_form.reset();
    m_bytes.clear();
    m_next = -1;
    m_rest.stop();
}

bool SendBoxBytes::ready(Form form)
{
    if (m_form != form) {
        start(form);
    }
    return m_next < 0;
}

const QByteArray &SendBoxBytes::bytes(Form form)
{
    if (m_form != form) {
        start(form);
    }
    while (m_next >= 0) {
        convertPiece();
    }
    return m_bytes;
}

// The first piece at once: a box no larger than that is ready straight away.
void SendBoxBytes::start(Form form)
{
    m_form = form;
    m_bytes.clear();
    m_next = 0;
    convertPiece();
    if (m_next >= 0) {
        m_rest.start();
    }
}

void SendBoxBytes::convertPiece()
{
    // Without a box there is nothing to send.
    const Piece piece = m_reader ? m_reader(m_next, PieceSize) : Piece {};
    // Pieces end after white space, so no character and no hexadecimal token is cut in two.
    m_bytes += m_form == Form::Hex ? HexTextToBytes(piece.text) : NarrowCodec::encode(piece.text);
    m_next = piece.next;
    if (m_next < 0) {
        m_rest.stop();
    }
}
