#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <optional>

class TextArea;

// What a send box sends, converted once and kept until the box changes: automatic sending at a
// short period would otherwise read and convert a large box at every tick. The box's Change
// tells, so nothing reads the box to learn that it is the same. A large box is converted a piece
// at a time between the window's other events, so no box size holds the window up.
class SendBoxBytes : public QObject
{
    Q_OBJECT

public:
    // The box's text in the links' code page, or the bytes it writes in hexadecimal.
    enum class Form { Text, Hex };
    // Characters converted in one turn of the event loop.
    static constexpr qsizetype PieceSize = 256 * 1024;

    explicit SendBoxBytes(TextArea *box, QObject *parent = nullptr);

    // Whether the bytes in that form are at hand; if not, they are on their way.
    bool ready(Form form);
    // The bytes in that form, converted first if need be, however long that takes.
    const QByteArray &bytes(Form form);

private:
    void start(Form form);
    void convertPiece();

    TextArea *m_box;
    // What m_bytes holds or is becoming; nothing after a change of the box.
    std::optional<Form> m_form;
    QByteArray m_bytes;
    // Where the rest of the box starts, -1 once converted.
    qsizetype m_next = -1;
    QTimer m_rest;
};
