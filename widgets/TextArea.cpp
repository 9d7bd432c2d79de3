#include "widgets/TextArea.h"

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

bool hasLongLine(QStringView text)
{
    qsizetype lineStart = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (breaksLine(text[at])) {
            lineStart = at + 1;
        } else if (at - lineStart >= TextArea::LongestParagraph) {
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
    // Before the document lays the edit out, so it is laid out in the mode it needs.
    connect(document(), &QTextDocument::contentsChange, this, &TextArea::noteEdit);
}

QString TextArea::Text() const
{
    if (textIsGiven()) {
        return m_text;
    }
    return documentText();
}

TextArea::Piece TextArea::TextPiece(qsizetype at, qsizetype size) const
{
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
    m_text = text;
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
        m_replaced = true;
        ++m_replacements;
    }
    if (edit.restart) {
        m_text = edit.text;
        m_replaced = true;
        ++m_replacements;
    } else if (!edit.text.isEmpty()) {
        m_text += edit.text;
    } else if (!m_replaced) {
        return;
    }
    if (const qsizetype drop = DropFront(m_text, edit.keep)) {
        dropFront(drop);
    }
    Q_EMIT Change();
    scheduleShow();
}

void TextArea::dropFront(qsizetype count)
{
    if (!m_replaced && count <= m_shownSize) {
        QTextCursor cursor(document());
        cursor.setPosition(shownPosition(count), QTextCursor::KeepAnchor);
        {
            const QScopedValueRollback showing(m_showing, true);
            cursor.removeSelectedText();
        }
        m_shownSize -= count;
        document()->setModified(false);
    } else {
        // Nothing shown stays: the text is shown afresh.
        m_replaced = true;
    }
    m_text.remove(0, count);
    m_dropped += count;
}

qsizetype TextArea::breakSize(const QTextBlock &block, qsizetype at) const
{
    if (isOwnBreak(block.next())) {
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
    qsizetype text = 0;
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
    qsizetype text = 0;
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
    if (m_ahead && isUserInput(event->type())) {
        showText();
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
    if (m_ahead && isUserInput(event->type())) {
        showText();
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
void TextArea::insertInParagraphs(QTextCursor &cursor, const QString &text, qsizetype lineSoFar)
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
        if (at - lineStart < LongestParagraph) {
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

QString TextArea::shownText(QStringView text)
{
    QString shown = text.toString();
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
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
    if (!m_replaced && m_text.size() > m_shownSize) {
        QStringView suffix = QStringView(m_text).sliced(m_shownSize);
        // A CR already shown as a break swallows the LF that completes it.
        if (m_shownSize > 0 && m_text[m_shownSize - 1] == u'\r' && suffix.startsWith(u'\n')) {
            suffix = suffix.sliced(1);
        }
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        insertInParagraphs(cursor, shownText(suffix), cursor.block().length() - 1);
        cursor.endEditBlock();
    } else if (m_replaced) {
        replaceShown(shownText(m_text));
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
    if (!hasLongLine(shown)) {
        document()->setPlainText(shown);
    } else {
        document()->setPlainText(QString());
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        insertInParagraphs(cursor, shown);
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
