#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// What a send box sends, converted once and kept until the box changes: automatic sending at a
// short period would otherwise read and convert a large box at every tick. The box tells of a
// change, so nothing reads the box to learn that it is the same. A large box is converted a piece
// at a time between the program's other events, so no box size holds them up.
class SendBoxBytes : public QObject
{
    Q_OBJECT

public:
    // The box's text in the links' code page, or the bytes it writes in hexadecimal.
    enum class Form { Text, Hex };
    // Characters converted in one turn of the event loop.
    static constexpr qsizetype PieceSize = 256 * 1024;

    // The box's text from `at` (0 first), `size` characters or a few more so that the piece
    // ends after white space or at the end; next is where the following piece starts, -1 after
    // the last.
    struct Piece
    {
        QString text;
        qsizetype next = -1;
    };
    using Reader = std::function<Piece(qsizetype at, qsizetype size)>;

    explicit SendBoxBytes(QObject *parent = nullptr);

    // Where the box's text is read from; the box as it is now.
    void setReader(Reader reader);
    // The box's text changed: what was converted no longer stands.
    void boxChanged();

    // Whether the bytes in that form are at hand; if not, they are on their way.
    bool ready(Form form);
    // The bytes in that form, converted first if need be, however long that takes.
    const QByteArray &bytes(Form form);

private:
    void start(Form form);
    void convertPiece();

    Reader m_reader;
    // What m_bytes holds or is becoming; nothing after a change of the box.
    std::optional<Form> m_form;
    QByteArray m_bytes;
    // Where the rest of the box starts, -1 once converted.
    qsizetype m_next = -1;
    QTimer m_rest;
};
