#pragma once

#include "widgets/FrameSpacing.h"
#include "widgets/LongWords.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;
class QTextBlock;
class QTextCursor;
class ReceiveBacklog;
struct BoxEdit;

// A wrapping multi-line box with a vertical scroll bar. Its text is held the way the links carry
// it: a line break reads back as CR LF, and text given to it (a receive box) is kept exactly, CR
// and LF as received, while the widget shows each CR LF, lone CR or lone LF as one break.
//
// Text() is exact as soon as setText returns, but the widget shows a new text at most once per
// screen frame: a flood of arrivals costs one update of the document per frame, not one per
// arrival. The user's own input first brings the widget up to date, so typing edits what is shown.
// Change tells that Text() reads differently: a text was given or the user edited the box.
class TextArea : public QPlainTextEdit
{
    Q_OBJECT

public:
    // Qt lays a word longer than the line out again for every line it fills, which costs the
    // square of its length. Such a word breaks anywhere in either wrap mode; while the box holds
    // one this long, given or typed, the whole box breaks anywhere and lays out in linear time.
    static constexpr qsizetype LongestWordWrapped = 1000;
    // Qt lays a whole paragraph out again at every key typed into it, and lays out all of one
    // before it shows any of it. A line pasted longer than this goes into the document as
    // paragraphs of about this size, joined by breaks of the box's own that Text() and a copy
    // leave out; on screen each of those ends a line early. A text given is shown the same way,
    // so a box that grows at the end of one long line (hexadecimal display has no line breaks)
    // lays out again only its last paragraph.
    static constexpr qsizetype LongestParagraph = 64 * 1024;
    // The paragraphs of a box that keeps more than the standard limits (BoxEdit::keep), smaller:
    // the last one is laid out again at every frame the box grows in.
    static constexpr qsizetype ShownParagraph = 16 * 1024;

    // The most of a text given that goes into the document at once: a box that was given more
    // since it last showed shows its newest lines first, and the older ones go in front of them
    // this much at a time between other events, so a flood into a large box never holds the
    // window for the whole of it.
    static constexpr qsizetype ShownAtOnce = 256 * 1024;
    // Characters given within a frame that make it a flood's: a box that keeps much then decodes
    // only what a screen shows, and fills in its older lines only once a few frames pass without.
    static constexpr qsizetype FloodPerTurn = 64 * 1024;

    explicit TextArea(QWidget *parent = nullptr);

    // Text() a piece at a time, for a reader that must not hold the window up with a large box:
    // from `at` (0 for the first piece) `size` characters or a few more, so that the piece ends
    // after white space or at the end. next is where the following piece starts, -1 after the
    // last. Pieces read after a Change start again at 0.
    struct Piece
    {
        QString text;
        qsizetype next = -1;
    };

    QString Text() const;
    Piece TextPiece(qsizetype at, qsizetype size) const;
    void setText(const QString &text);
    // An arrival's change: only what it adds is laid out when the box shows it. What the edit
    // drops from the front goes from the document as whole paragraphs, without the rest of it
    // moving into a new one.
    void apply(const BoxEdit &edit);
    // Shows a text that waits for its frame now; showAll also puts the older lines still
    // waiting in front of it into the document.
    void showNow();
    void showAll();
    // Shows the text from at least `at` on.
    void showFrom(qsizetype at);
    // Between Text() and the document once it shows the text: where in the document a position
    // of Text() is, and the other way round.
    int shownPosition(qsizetype at) const;
    qsizetype textPosition(int position) const;
    // Characters dropped from the front of Text() so far, and how many times a text replaced the
    // one there: a position of Text() taken earlier, less the drops since, is still good while
    // nothing replaced the text.
    // Whether the break before block is one of the box's own, which Text() leaves out.
    static bool isOwnBreak(const QTextBlock &block);
    qint64 droppedSoFar() const { return m_dropped; }
    quint64 replacements() const { return m_replacements; }
    // With the next text shown when one waits, so the caret goes to the end of what is shown.
    void moveCaretToEnd();

    // Called before the text is read, for an owner that holds arrivals back for a moment: they go
    // in first, so whoever reads the box reads them too.
    void setBeforeRead(std::function<void()> beforeRead) { m_beforeRead = std::move(beforeRead); }
    // For that owner once what it holds will replace the whole text: the bytes in front of the
    // text (BoxEdit::front) can go before they would be decoded.
    void dropHeldFront();
    // The bytes in front of the text that wait to be decoded, if any: the BoxEdit::front given
    // last, as long as the box holds it.
    const ReceiveBacklog *heldFront() const { return m_heldFront.get(); }

    // Which of Qt's own items the right-click menu keeps: a box that is only read from offers
    // copy and select-all, one that is typed into all the edit items.
    enum class Menu { Reading, Editing };
    // The panel's commands, below the box's own items in its right-click menu.
    void setMenuCommands(Menu menu, const QList<QAction *> &commands);
    // More commands after those, for a part of the panel that has its own.
    void addMenuCommands(const QList<QAction *> &commands);

Q_SIGNALS:
    void DblClick();
    void Change();
    // The right-click menu is about to show; its commands may be brought up to date.
    void menuAboutToShow();
    // The bytes held in front of the text went, decoded into it or dropped.
    void heldFrontGone();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    static QString shownText(QStringView text);
    static QString readText(QStringView document, const QList<qsizetype> &ownBreaks = {});
    QList<qsizetype> ownBreaks(qsizetype from, qsizetype to) const;
    void insertInParagraphs(QTextCursor &cursor, const QString &text, qsizetype lineSoFar = 0,
        qsizetype paragraph = LongestParagraph);
    void dropFront(qsizetype count);
    // Arrivals held back, then the bytes in front of the text decoded into it.
    void settle();
    // A slice of it a turn, or all at once.
    void takeHeldFront(bool all);
    // Where the document may start showing the text given, at or after from: after a line
    // break near it, or at it.
    qsizetype shownStart(qsizetype from) const;
    void showFront(qsizetype from);
    void showFrontTurn();
    void insertOwnBreak(QTextCursor &cursor);
    // The size in Text() of the line break that ends block, at `at` of Text().
    qsizetype breakSize(const QTextBlock &block, qsizetype at) const;
    static bool isUserInput(QEvent::Type type);
    bool textIsGiven() const;
    QString documentText() const;
    void scheduleShow();
    void showText();
    void replaceShown(const QString &shown);
    void noteEdit(int position, int removed, int added);
    QTextOption::WrapMode wantedWrapMode() const;
    void applyWrapMode();
    void placeCaretAtEnd();

    // What was last given; once the user edits the box, the widget is the source of the text.
    QString m_text;
    // How much of m_text the widget shows; unless it was replaced since, the rest is appended.
    qsizetype m_shownSize = 0;
    // Where in m_text the document starts: the lines before wait to go in front.
    qsizetype m_shownFrom = 0;
    QTimer m_front;
    bool m_replaced = false;
    bool m_ahead = false;
    bool m_caretToEnd = false;
    QTimer m_frame;
    Menu m_menu = Menu::Editing;
    QList<QAction *> m_commands;
    // A text given sooner after the last one shown than this allows waits for its frame.
    FrameSpacing m_spacing;
    // While the widget is brought to the text given, which is no change of Text().
    bool m_showing = false;
    // While a text replaces the one shown, measured whole before it goes in.
    bool m_replacing = false;
    // Whether the document may hold breaks of the box's own: since a long line was pasted, until a
    // text replaces the document.
    bool m_ownBreaks = false;
    // Of the text shown.
    LongWords m_longWords { LongestWordWrapped };
    qint64 m_dropped = 0;
    // Where m_text's last CR or LF is, -1 when none: a box without one need not be searched for
    // the line its drop ends.
    qsizetype m_lastBreak = -1;
    // What the text given is shown in.
    qsizetype m_paragraph = LongestParagraph;
    quint64 m_replacements = 0;
    // Bytes in front of m_text that are decoded only when the box is read or quiet
    // (BoxEdit::front); in a flood the next restart takes them over, or drops them, unseen.
    std::shared_ptr<ReceiveBacklog> m_heldFront;
    // What the box held before that front came, in front of it.
    QString m_beforeFront;
    qsizetype m_heldKeep = 0;
    // Decoded from its end so far, newest first.
    std::vector<QString> m_heldSlices;
    qsizetype m_heldSliced = 0;
    // Characters given since the last turn of showing the front, and the turns since one that
    // followed a flood (FloodPerTurn or more).
    qsizetype m_givenSinceTurn = 0;
    int m_quietTurns = 0;
    std::function<void()> m_beforeRead;
};
