#include "widgets/TextArea.h"

#include "payload/ReceiveLog.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>

namespace {

struct Words
{
    qsizetype longest = 0;
    qsizetype last = 0;
};

// Lengths between the places a line may break, as Qt's line breaker finds them.
Words measureWords(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.data(), text.size());
    Words words;
    qsizetype start = 0;
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
        words.longest = qMax(words.longest, at - start);
        if (at == text.size()) {
            words.last = at - start;
        }
        start = at;
    }
    return words;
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
}

QString TextArea::Text() const
{
    if (m_ahead || !document()->isModified()) {
        return m_text;
    }
    return documentText();
}

void TextArea::setText(const QString &text)
{
    m_text = text;
    m_replaced = true;
    scheduleShow();
}

void TextArea::apply(const BoxEdit &edit)
{
    if (!m_ahead && document()->isModified()) {
        // The user's own edit is what the arrival goes behind.
        m_text = documentText();
        m_replaced = true;
    }
    if (edit.restart) {
        m_text = edit.text;
        m_replaced = true;
    } else if (!edit.text.isEmpty()) {
        m_text += edit.text;
    } else if (!m_replaced) {
        return;
    }
    scheduleShow();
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

void TextArea::setMenuCommands(Menu menu, const QList<QAction *> &commands)
{
    m_menu = menu;
    m_commands = commands;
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

void TextArea::keyPressEvent(QKeyEvent *event)
{
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && event->modifiers().testFlag(Qt::ControlModifier)) {
        const bool backwards
            = event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        // The text edit itself refuses to pass focus on while Tab types a tab.
        QWidget::focusNextPrevChild(!backwards);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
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

QString TextArea::documentText() const
{
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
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
    if (!m_replaced && m_text.size() > m_shownSize) {
        QStringView suffix = QStringView(m_text).sliced(m_shownSize);
        // A CR already shown as a break swallows the LF that completes it.
        if (m_shownSize > 0 && m_text[m_shownSize - 1] == u'\r' && suffix.startsWith(u'\n')) {
            suffix = suffix.sliced(1);
        }
        noteWords(m_text, true);
        applyWrapMode();
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(shownText(suffix));
    } else if (m_replaced) {
        noteWords(m_text, false);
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
    if (wordWrapMode() != wantedWrapMode()) {
        // Emptied first, so only the new text is laid out, and in its own mode.
        document()->setPlainText(QString());
        applyWrapMode();
    }
    // Into the document itself: setPlainText would also lay out the first page to show the caret
    // at the start, wasted when the caret goes on to the end.
    document()->setPlainText(shown);
    if (!m_caretToEnd) {
        // The caret at the start, as setPlainText leaves it.
        setTextCursor(QTextCursor(document()));
    }
}

// With appended set, text only grew from what is shown and only its new words are measured.
void TextArea::noteWords(QStringView text, bool appended)
{
    if (!appended) {
        const Words words = measureWords(text);
        m_longWord = words.longest > LongestWordWrapped;
        m_lastWord = words.last;
        return;
    }
    const qsizetype from = qMax<qsizetype>(0, m_shownSize - m_lastWord);
    const Words words = measureWords(text.mid(from));
    m_longWord = m_longWord || words.longest > LongestWordWrapped;
    m_lastWord = words.last;
}

QTextOption::WrapMode TextArea::wantedWrapMode() const
{
    return m_longWord ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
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
