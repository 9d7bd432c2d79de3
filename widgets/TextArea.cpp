#include "widgets/TextArea.h"

#include "payload/ReceiveBacklog.h"
#include "payload/ReceiveLog.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// On the character format of a break the box made itself, so undo and redo keep it; a break the
// user types takes the format of the text before it, which never has it.
constexpr int OwnBreakProperty = QTextFormat::UserProperty;

bool breaksLine(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

bool hasLongLine(QStringView text, qsizetype longest)
{
    qsizetype lineStart = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (breaksLine(text[at])) {
            lineStart = at + 1;
        } else if (at - lineStart >= longest) {
            return true;
        }
    }
    return false;
}

} // namespace

TextArea::TextArea(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &TextArea::showText);
    m_front.setSingleShot(true);
    connect(&m_front, &QTimer::timeout, this, &TextArea::showFrontTurn);
    // Before the document lays the edit out, so it is laid out in the mode it needs.
    connect(document(), &QTextDocument::contentsChange, this, &TextArea::noteEdit);
}

QString TextArea::Text() const
{
    // What is held back is part of the text already; reading it only brings it in.
    const_cast<TextArea *>(this)->settle();
    if (textIsGiven()) {
        return m_text;
    }
    return documentText();
}

TextArea::Piece TextArea::TextPiece(qsizetype at, qsizetype size) const
{
    const_cast<TextArea *>(this)->settle();
    if (textIsGiven()) {
        qsizetype end = qMin(at + size, m_text.size());
        while (end < m_text.size() && !m_text[end - 1].isSpace()) {
            ++end;
        }
        return { m_text.sliced(at, end - at), end < m_text.size() ? end : -1 };
    }
    // Whole paragraphs, so a piece ends after a line break, or after white space where the box
    // broke a long line itself.
    const int last = document()->characterCount() - 1;
    int end = int(at);
    for (QTextBlock block = document()->findBlock(end); block.isValid();) {
        end = qMin(block.position() + block.length(), last);
        block = block.next();
        if (end - at >= size
            && (!block.isValid() || !isOwnBreak(block)
                || document()->characterAt(end - 2).isSpace())) {
            break;
        }
    }
    QTextCursor piece(document());
    piece.setPosition(int(at));
    piece.setPosition(end, QTextCursor::KeepAnchor);
    QList<qsizetype> breaks = ownBreaks(at, end);
    for (qsizetype &position : breaks) {
        position -= at;
    }
    return { readText(piece.selectedText(), breaks), end < last ? end : -1 };
}

void TextArea::setText(const QString &text)
{
    dropHeldFront();
    m_paragraph = LongestParagraph;
    m_text = text;
    m_lastBreak = LastLineBreak(m_text);
    m_replaced = true;
    ++m_replacements;
    Q_EMIT Change();
    scheduleShow();
}

void TextArea::apply(const BoxEdit &edit)
{
    if (!textIsGiven()) {
        // The user's own edit is what the arrival goes behind.
        m_text = documentText();
        m_lastBreak = LastLineBreak(m_text);
        m_replaced = true;
        ++m_replacements;
    }
    m_paragraph = edit.keep > 0 ? ShownParagraph : LongestParagraph;
    m_givenSinceTurn += edit.restart ? FloodPerTurn : edit.text.size();
    const qsizetype inEdit = LastLineBreak(edit.text);
    if (edit.restart && edit.front) {
        if (!edit.frontGoesOn || !m_heldFront) {
            // What the box holds goes in front of the new bytes.
            takeHeldFront(true);
            m_beforeFront = std::move(m_text);
        }
        m_heldFront = edit.front;
        m_heldSlices.clear();
        m_heldSliced = 0;
        m_heldKeep = edit.keep;
        if (m_heldKeep <= 0 || m_heldFront->leastShown() + edit.text.size() >= m_heldKeep) {
            m_beforeFront.clear();
        }
        m_text = edit.text;
        m_lastBreak = inEdit;
        m_replaced = true;
        ++m_replacements;
    } else if (edit.restart) {
        dropHeldFront();
        m_text = edit.text;
        m_lastBreak = inEdit;
        m_replaced = true;
        ++m_replacements;
    } else if (!edit.text.isEmpty()) {
        if (inEdit >= 0) {
            m_lastBreak = m_text.size() + inEdit;
        }
        m_text += edit.text;
    } else if (!m_replaced) {
        return;
    }
    if (m_heldFront && (m_heldKeep <= 0 || m_text.size() >= m_heldKeep)) {
        // The text alone fills the box: nothing in front of it stays.
        dropHeldFront();
    }
    if (const qsizetype drop = DropFront(m_text, edit.keep, m_lastBreak)) {
        dropFront(drop);
    }
    Q_EMIT Change();
    scheduleShow();
}

void TextArea::settle()
{
    if (m_beforeRead) {
        m_beforeRead();
    }
    takeHeldFront(true);
}

void TextArea::dropHeldFront()
{
    const bool held = m_heldFront != nullptr;
    m_heldFront.reset();
    m_beforeFront.clear();
    m_heldSlices.clear();
    m_heldSliced = 0;
    if (held) {
        Q_EMIT heldFrontGone();
    }
}

void TextArea::takeHeldFront(bool all)
{
    if (!m_heldFront) {
        return;
    }
    const qsizetype wanted = std::max<qsizetype>(m_heldKeep - m_text.size(), 0);
    if (all) {
        m_heldSlices.push_back(
            m_heldFront->takeShown(std::max<qsizetype>(wanted - m_heldSliced, 0)));
    } else {
        // About 8 ms of decoding a turn.
        constexpr qsizetype sliceBytes = 4 * 1024 * 1024;
        m_heldSlices.push_back(m_heldFront->takeShownNewest(sliceBytes));
    }
    m_heldSliced += m_heldSlices.back().size();
    if (!all && m_heldSliced < wanted && !m_heldFront->isEmpty()) {
        return;
    }
    // Newest slice first: joined at once, with the text behind them, and in front of them what
    // the box held before them if they leave room for it.
    const QStringView before = m_heldSliced < wanted ? QStringView(m_beforeFront) : QStringView();
    QString text;
    text.reserve(before.size() + m_heldSliced + m_text.size());
    text += before;
    for (auto slice = m_heldSlices.crbegin(); slice != m_heldSlices.crend(); ++slice) {
        text += *slice;
    }
    const qsizetype front = text.size();
    text += m_text;
    dropHeldFront();
    if (front == 0) {
        return;
    }
    m_text = std::move(text);
    m_lastBreak
        = m_lastBreak >= 0 ? m_lastBreak + front : LastLineBreak(QStringView(m_text).first(front));
    // Not in the document yet: it goes in front of what is shown.
    m_shownFrom += front;
    m_shownSize += front;
    if (const qsizetype drop = DropFront(m_text, m_heldKeep, m_lastBreak)) {
        dropFront(drop);
    }
    if (m_shownFrom > 0 && !m_front.isActive()) {
        m_front.start(FrameSpacing::FrameMs);
    }
}

void TextArea::dropFront(qsizetype count)
{
    if (m_replaced) {
    } else if (count <= m_shownFrom) {
        // Only lines that waited to go in front.
        m_shownFrom -= count;
        m_shownSize -= count;
    } else if (count <= m_shownSize) {
        QTextCursor cursor(document());
        cursor.setPosition(shownPosition(count), QTextCursor::KeepAnchor);
        {
            const QScopedValueRollback showing(m_showing, true);
            cursor.removeSelectedText();
        }
        m_shownSize -= count;
        m_shownFrom = 0;
        document()->setModified(false);
    } else {
        // Nothing shown stays: the text is shown afresh.
        m_replaced = true;
    }
    m_text.remove(0, count);
    m_lastBreak = m_lastBreak >= count ? m_lastBreak - count : -1;
    m_dropped += count;
}

qsizetype TextArea::shownStart(qsizetype from) const
{
    constexpr qsizetype nearBreak = 4096;
    const qsizetype end = qMin(m_text.size(), from + nearBreak);
    for (qsizetype at = qMax<qsizetype>(from, 1); at < end; ++at) {
        if (breaksLine(m_text[at - 1]) && !(m_text[at - 1] == u'\r' && m_text[at] == u'\n')) {
            return at;
        }
    }
    if (from > 0 && from < m_text.size()
        && (m_text[from].isLowSurrogate()
            || (m_text[from - 1] == u'\r' && m_text[from] == u'\n'))) {
        ++from;
    }
    return from;
}

// The lines from `from` up to where the document starts go in front of it.
void TextArea::showFront(qsizetype from)
{
    if (from >= m_shownFrom) {
        return;
    }
    const QScopedValueRollback showing(m_showing, true);
    const bool atEnd = textCursor().atEnd() && !textCursor().hasSelection();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    QString front = shownText(QStringView(m_text).sliced(from, m_shownFrom - from));
    if (m_text[m_shownFrom - 1] == u'\r' && m_shownFrom < m_text.size()
        && m_text[m_shownFrom] == u'\n') {
        // The document starts between a CR and its LF, shown as the break already.
        front.chop(1);
    }
    insertInParagraphs(cursor, front, 0, m_paragraph);
    if (!breaksLine(m_text[m_shownFrom - 1])) {
        // The document started inside a line.
        insertOwnBreak(cursor);
    }
    cursor.endEditBlock();
    m_shownFrom = from;
    document()->setModified(false);
    if (atEnd) {
        placeCaretAtEnd();
    }
}

void TextArea::showFrontTurn()
{
    // A turn after a flood gave the box much is not a quiet one; a slow stream leaves it quiet.
    m_quietTurns = m_givenSinceTurn >= FloodPerTurn ? 0 : m_quietTurns + 1;
    m_givenSinceTurn = 0;
    if (m_heldFront) {
        // Decoded a slice a turn once a flood pauses for a few frames; until then a restart may
        // drop it unseen.
        if (m_quietTurns >= 3 && !m_ahead) {
            takeHeldFront(false);
        }
        if (m_heldFront && !m_front.isActive()) {
            m_front.start(FrameSpacing::FrameMs);
        }
        return;
    }
    if (m_shownFrom == 0) {
        return;
    }
    // A box that keeps much fills in its older lines once arrivals pause, leaving a flood's
    // frames to what it adds.
    const bool quiet = m_paragraph != ShownParagraph || m_quietTurns >= 3;
    if (!m_ahead && !m_replaced && quiet) {
        showFront(m_shownFrom > ShownAtOnce ? shownStart(m_shownFrom - ShownAtOnce) : 0);
    }
    if (m_shownFrom > 0) {
        m_front.start(FrameSpacing::FrameMs);
    }
}

void TextArea::showAll()
{
    settle();
    showNow();
    showFront(0);
}

void TextArea::showFrom(qsizetype at)
{
    settle();
    showNow();
    if (at >= m_shownFrom) {
        return;
    }
    // From the start of the line that holds it, or some way before it in a long line.
    constexpr qsizetype nearBreak = 4096;
    qsizetype from = qMax<qsizetype>(0, at - nearBreak);
    for (qsizetype back = at; back > qMax<qsizetype>(0, at - nearBreak); --back) {
        if (breaksLine(m_text[back - 1])) {
            from = back;
            break;
        }
    }
    if (from > 0 && m_text[from - 1] == u'\r' && m_text[from] == u'\n') {
        ++from;
    } else if (from > 0 && m_text[from].isLowSurrogate()) {
        --from;
    }
    showFront(from);
}

qsizetype TextArea::breakSize(const QTextBlock &block, qsizetype at) const
{
    if (m_ownBreaks && isOwnBreak(block.next())) {
        return 0;
    }
    if (!textIsGiven()) {
        // documentText() reads every break as CR LF.
        return 2;
    }
    return at + 1 < m_text.size() && m_text[at] == u'\r' && m_text[at + 1] == u'\n' ? 2 : 1;
}

// Block by block from the start: a text of many short lines has as many blocks, each passed in
// a few nanoseconds.
int TextArea::shownPosition(qsizetype at) const
{
    qsizetype text = m_shownFrom;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const qsizetype inBlock = block.length() - 1;
        if (at <= text + inBlock || !block.next().isValid()) {
            return block.position() + int(qMin(at - text, inBlock));
        }
        text += inBlock;
        text += breakSize(block, text);
        if (at < text) {
            // Inside a CR LF: the break's own place.
            return block.position() + int(inBlock);
        }
    }
    return 0;
}

qsizetype TextArea::textPosition(int position) const
{
    // The caret of a box that follows its end, at once.
    if (textIsGiven() && !m_ahead && position >= document()->characterCount() - 1) {
        return m_shownSize;
    }
    qsizetype text = m_shownFrom;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const int inBlock = block.length() - 1;
        if (position <= block.position() + inBlock || !block.next().isValid()) {
            return text + qMin(position - block.position(), inBlock);
        }
        text += inBlock;
        text += breakSize(block, text);
    }
    return 0;
}

void TextArea::showNow()
{
    if (m_ahead) {
        showText();
    }
}

void TextArea::setMenuCommands(Menu menu, const QList<QAction *> &commands)
{
    m_menu = menu;
    m_commands = commands;
}

void TextArea::addMenuCommands(const QList<QAction *> &commands)
{
    m_commands += commands;
}

void TextArea::scheduleShow()
{
    m_ahead = true;
    if (m_frame.isActive()) {
        return;
    }
    // The first text after a quiet spell shows at once; the rest of a burst waits for the frame.
    const qint64 wait = m_spacing.wait();
    if (wait <= 0) {
        showText();
    } else {
        m_frame.start(int(wait));
    }
}

void TextArea::moveCaretToEnd()
{
    if (m_ahead) {
        m_caretToEnd = true;
        return;
    }
    placeCaretAtEnd();
}

bool TextArea::event(QEvent *event)
{
    if (isUserInput(event->type())) {
        // What the user edits or copies is the whole text.
        showAll();
    }
    // Shift+F10 opens the menu as the Menu key does; many keyboards have no Menu key.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            QPoint at = cursorRect().center();
            if (!viewport()->rect().contains(at)) {
                at = viewport()->rect().center();
            }
            QContextMenuEvent menuEvent(
                QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at), key->modifiers());
            contextMenuEvent(&menuEvent);
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

bool TextArea::viewportEvent(QEvent *event)
{
    if (isUserInput(event->type())) {
        showAll();
    }
    return QPlainTextEdit::viewportEvent(event);
}

void TextArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        Q_EMIT DblClick();
    }
}

void TextArea::contextMenuEvent(QContextMenuEvent *event)
{
    Q_EMIT menuAboutToShow();
    QMenu *menu = createStandardContextMenu(event->pos());
    if (m_menu == Menu::Reading) {
        const QList<QAction *> own = menu->actions();
        for (QAction *action : own) {
            const QString name = action->objectName();
            if (name != u"edit-copy" && name != u"select-all") {
                menu->removeAction(action);
            }
        }
    }
    if (!m_commands.isEmpty()) {
        menu->addSeparator();
        menu->addActions(m_commands);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMimeData *TextArea::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    if (!m_ownBreaks || !selection.hasSelection()) {
        return QPlainTextEdit::createMimeDataFromSelection();
    }
    // As a plain text edit gives it, without the breaks the box made itself.
    QList<qsizetype> breaks = ownBreaks(selection.selectionStart(), selection.selectionEnd());
    for (qsizetype &position : breaks) {
        position -= selection.selectionStart();
    }
    auto *data = new QMimeData;
    data->setText(readText(selection.selectedText(), breaks)
                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    return data;
}

void TextArea::insertFromMimeData(const QMimeData *source)
{
    const QString text = source->text();
    if (isReadOnly() || text.size() <= LongestParagraph) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    insertInParagraphs(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

// As insertText would, with each line longer than LongestParagraph cut into paragraphs of about
// that size: after a blank where one is near, so words stay whole, and never inside a character.
void TextArea::insertInParagraphs(
    QTextCursor &cursor, const QString &text, qsizetype lineSoFar, qsizetype paragraph)
{
    QTextCharFormat format = cursor.charFormat();
    format.clearProperty(OwnBreakProperty);
    QTextCharFormat ownBreak = format;
    ownBreak.setProperty(OwnBreakProperty, true);
    constexpr qsizetype nearBlank = 1024;
    qsizetype from = 0;
    qsizetype lineStart = -lineSoFar;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (breaksLine(text[at])) {
            lineStart = at + 1;
            continue;
        }
        if (at - lineStart < paragraph) {
            continue;
        }
        qsizetype cut = at;
        for (qsizetype blank = at; blank > qMax(from, at - nearBlank); --blank) {
            if (text[blank - 1].isSpace()) {
                cut = blank;
                break;
            }
        }
        if (cut > from && text[cut - 1].isHighSurrogate()) {
            --cut;
        }
        cursor.insertText(text.sliced(from, cut - from), format);
        cursor.insertBlock(cursor.blockFormat(), ownBreak);
        m_ownBreaks = true;
        from = cut;
        lineStart = cut;
    }
    cursor.insertText(text.sliced(from), format);
}

void TextArea::insertOwnBreak(QTextCursor &cursor)
{
    QTextCharFormat ownBreak = cursor.charFormat();
    ownBreak.setProperty(OwnBreakProperty, true);
    cursor.insertBlock(cursor.blockFormat(), ownBreak);
    m_ownBreaks = true;
}

bool TextArea::isOwnBreak(const QTextBlock &block)
{
    return block.charFormat().boolProperty(OwnBreakProperty);
}

// Where the breaks of the box's own lie from `from` to `to`, in order.
QList<qsizetype> TextArea::ownBreaks(qsizetype from, qsizetype to) const
{
    QList<qsizetype> breaks;
    if (!m_ownBreaks) {
        return breaks;
    }
    for (QTextBlock block = document()->findBlock(int(from)).next();
         block.isValid() && block.position() <= to; block = block.next()) {
        if (isOwnBreak(block) && block.position() - 1 >= from) {
            breaks.push_back(block.position() - 1);
        }
    }
    return breaks;
}

// In one pass: replace() moves the rest of a large text again for every so many breaks.
QString TextArea::shownText(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(u'\r'); at >= 0; at = text.indexOf(u'\r', from)) {
        shown += text.sliced(from, at - from);
        shown += u'\n';
        from = at + 1;
        // CR LF is one break.
        if (from < text.size() && text[from] == u'\n') {
            ++from;
        }
    }
    shown += text.sliced(from);
    return shown;
}

bool TextArea::isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool TextArea::textIsGiven() const
{
    return m_ahead || !document()->isModified();
}

QString TextArea::documentText() const
{
    const QString raw = document()->toRawText();
    return readText(raw, ownBreaks(0, raw.size()));
}

// The document's own characters as Text() gives them: what toPlainText makes of them, with each
// line break as CR LF. In one pass, where replace() would move the rest of a large box again for
// every so many breaks. The breaks of the box's own, at ownBreaks, read as nothing.
QString TextArea::readText(QStringView document, const QList<qsizetype> &ownBreaks)
{
    QString text;
    text.reserve(document.size() + document.size() / 16);
    qsizetype from = 0;
    auto nextOwn = ownBreaks.cbegin();
    for (qsizetype at = 0; at < document.size(); ++at) {
        const char16_t c = document[at].unicode();
        const bool lineBreak = c == QChar::ParagraphSeparator || c == QChar::LineSeparator
            || c == 0xFDD0 || c == 0xFDD1; // the document's frame marks
        if (lineBreak || c == QChar::Nbsp) {
            text += document.sliced(from, at - from);
            from = at + 1;
            if (nextOwn != ownBreaks.cend() && *nextOwn == at) {
                ++nextOwn;
                continue;
            }
            text += lineBreak ? QStringView(u"\r\n") : QStringView(u" ");
        }
    }
    text += document.sliced(from);
    return text;
}

void TextArea::showText()
{
    m_frame.stop();
    m_spacing.turnStarts();
    if (!m_ahead) {
        return;
    }
    m_ahead = false;
    const QScopedValueRollback showing(m_showing, true);
    if (m_replaced || m_text.size() - m_shownSize > ShownAtOnce) {
        // The newest lines now, the older ones in front of them later.
        m_shownFrom = m_text.size() > ShownAtOnce ? shownStart(m_text.size() - ShownAtOnce) : 0;
        replaceShown(shownText(QStringView(m_text).sliced(m_shownFrom)));
        if (m_shownFrom > 0 || m_heldFront) {
            m_front.start(FrameSpacing::FrameMs);
        }
    } else if (m_text.size() > m_shownSize) {
        QStringView suffix = QStringView(m_text).sliced(m_shownSize);
        // A CR already shown as a break swallows the LF that completes it.
        if (m_shownSize > 0 && m_text[m_shownSize - 1] == u'\r' && suffix.startsWith(u'\n')) {
            suffix = suffix.sliced(1);
        }
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        insertInParagraphs(cursor, shownText(suffix), cursor.block().length() - 1, m_paragraph);
        cursor.endEditBlock();
    }
    m_replaced = false;
    m_shownSize = m_text.size();
    document()->setModified(false);
    if (m_caretToEnd) {
        m_caretToEnd = false;
        placeCaretAtEnd();
    }
    m_spacing.turnEnds();
}

void TextArea::replaceShown(const QString &shown)
{
    const QScopedValueRollback replacing(m_replacing, true);
    m_ownBreaks = false;
    m_longWords.replace(shown);
    if (wordWrapMode() != wantedWrapMode()) {
        // Emptied first, so only the new text is laid out, and in its own mode.
        document()->setPlainText(QString());
        applyWrapMode();
    }
    // Into the document itself: setPlainText would also lay out the first page to show the caret
    // at the start, wasted when the caret goes on to the end.
    if (!hasLongLine(shown, m_paragraph)) {
        document()->setPlainText(shown);
    } else {
        document()->setPlainText(QString());
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        insertInParagraphs(cursor, shown, 0, m_paragraph);
        cursor.endEditBlock();
        // Measured as the document holds it, breaks of its own included.
        m_longWords.replace(document()->toRawText());
        applyWrapMode();
    }
    if (!m_caretToEnd) {
        // The caret at the start, as setPlainText leaves it.
        setTextCursor(QTextCursor(document()));
    }
}

void TextArea::noteEdit(int position, int removed, int added)
{
    if (!m_showing) {
        Q_EMIT Change();
    }
    if (m_replacing) {
        return;
    }
    // Only the edit and a margin either side of it are measured, however large the box.
    const int margin = int(m_longWords.margin());
    const int end = document()->characterCount() - 1;
    // A change that reaches the end of the document also counts its closing separator.
    const int beyond = qMax(0, position + added - end);
    added -= beyond;
    removed = qMax(0, removed - beyond);
    const int from = qBound(0, position - margin, end);
    const int to = qBound(0, position + added + margin, end);
    // A selection's text costs several times what the whole document's does, by the character.
    if (to - from > end / 4) {
        const QString text = document()->toRawText();
        m_longWords.edit(position, removed, added, from, QStringView(text).sliced(from, to - from));
    } else {
        QTextCursor window(document());
        window.setPosition(from);
        window.setPosition(to, QTextCursor::KeepAnchor);
        m_longWords.edit(position, removed, added, from, window.selectedText());
    }
    applyWrapMode();
}

QTextOption::WrapMode TextArea::wantedWrapMode() const
{
    return m_longWords.any() ? QTextOption::WrapAnywhere
                             : QTextOption::WrapAtWordBoundaryOrAnywhere;
}

void TextArea::applyWrapMode()
{
    if (wordWrapMode() != wantedWrapMode()) {
        setWordWrapMode(wantedWrapMode());
    }
}

void TextArea::placeCaretAtEnd()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}
