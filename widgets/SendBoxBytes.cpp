#include "widgets/SendBoxBytes.h"

#include "payload/HexCodec.h"
#include "payload/NarrowCodec.h"
#include "widgets/TextArea.h"

SendBoxBytes::SendBoxBytes(TextArea *box, QObject *parent)
    : QObject(parent)
    , m_box(box)
{
    connect(box, &TextArea::Change, this, [this] {
        m_form.reset();
        m_bytes.clear();
        m_next = -1;
        m_rest.stop();
    });
    connect(&m_rest, &QTimer::timeout, this, &SendBoxBytes::convertPiece);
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
    // Pieces end after white space, so no character and no hexadecimal token is cut in two.
    const TextArea::Piece piece = m_box->TextPiece(m_next, PieceSize);
    m_bytes += m_form == Form::Hex ? HexTextToBytes(piece.text) : NarrowCodec::encode(piece.text);
    m_next = piece.next;
    if (m_next < 0) {
        m_rest.stop();
    }
}
