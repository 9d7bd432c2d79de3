/*
 * Runs a text search in slices on the window's own thread and shows the answer in the box. start()
 * takes a snapshot of the text, the caret and the box's drop and replacement counts; searchTurn()
 * then goes through the snapshot, re-armed by m_step, until found() or notFound() ends it. Since
 * the box may change in the meantime, found() checks the counts before it turns a snapshot
 * position into one in the box. Highlighting runs apart from this, through m_highlightLater, and
 * works on the visible blocks with the needle of the last search.
 */
#include "widgets/FindWindow.h"

#include "payload/TextFind.h"
#include "widgets/TextArea.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>

#include <utility>

namespace {

// A search that finds the box's text replaced under it starts again, this many times at most.
constexpr int mostRestarts = 3;

} // namespace

// box is not owned and is used without a null check, so it must outlive the window. hexDisplay
// must not be empty; it is asked anew at each search, so a switch of the display between two
// searches is followed.
FindWindow::FindWindow(TextArea *box, std::function<bool()> hexDisplay, const QString &title)
    : m_box(box)
    , m_hexDisplay(std::move(hexDisplay))
{
    setWindowTitle(title);
    setWindowFlag(Qt::Tool);
    setObjectName(QStringLiteral("FindWindow"));
    auto *label = new QLabel(QStringLiteral("查找内容(&T)："), this);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("FindText"));
    m_field->setAccessibleName(QStringLiteral("查找内容"));
    label->setBuddy(m_field);
    m_matchCase = new QCheckBox(QStringLiteral("区分大小写(&C)"), this);
    m_matchCase->setObjectName(QStringLiteral("FindMatchCase"));
    m_next = new QPushButton(QStringLiteral("下一个(&N)"), this);
    m_next->setObjectName(QStringLiteral("FindNext"));
    m_next->setToolTip(QStringLiteral("F3"));
    m_next->setDefault(true);
    m_previous = new QPushButton(QStringLiteral("上一个(&P)"), this);
    m_previous->setObjectName(QStringLiteral("FindPrevious"));
    m_previous->setToolTip(QStringLiteral("Shift+F3"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("FindClose"));
    close->setToolTip(QStringLiteral("Esc"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    m_status->setAccessibleName(QStringLiteral("查找结果"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);

    auto *layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_field, 0, 1, 1, 3);
    layout->addWidget(m_matchCase, 1, 0, 1, 4);
    layout->addWidget(m_previous, 2, 1);
    layout->addWidget(m_next, 2, 2);
    layout->addWidget(close, 2, 3);
    layout->addWidget(m_status, 3, 0, 1, 4);

    connect(m_next, &QPushButton::clicked, this, &FindWindow::findNext);
    connect(m_previous, &QPushButton::clicked, this, &FindWindow::findPrevious);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_field, &QLineEdit::returnPressed, this, &FindWindow::findNext);
    auto *next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(next, &QShortcut::activated, this, &FindWindow::findNext);
    auto *previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    connect(previous, &QShortcut::activated, this, &FindWindow::findPrevious);
    // Bound to the field alone, so Shift+Return is taken before the line edit can report it as
    // returnPressed and search forwards.
    auto *back = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), m_field);
    back->setContext(Qt::WidgetShortcut);
    connect(back, &QShortcut::activated, this, &FindWindow::findPrevious);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    // An interval of zero fires again once the waiting events are served, so the search fills the
    // idle time.
    m_step.setInterval(0);
    connect(&m_step, &QTimer::timeout, this, &FindWindow::searchTurn);
    m_highlightLater.setSingleShot(true);
    m_highlightLater.setInterval(100);
    connect(&m_highlightLater, &QTimer::timeout, this, &FindWindow::highlight);
    connect(m_box, &TextArea::Change, this, &FindWindow::scheduleHighlight);
    connect(m_box->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &FindWindow::scheduleHighlight);
    // A new needle, or the case, is a new search: the old one's answer no longer holds.
    connect(m_field, &QLineEdit::textEdited, this, [this] { m_holdsMatch = false; });
}

void FindWindow::present()
{
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void FindWindow::findNext()
{
    start(true);
}

void FindWindow::findPrevious()
{
    start(false);
}

QString FindWindow::status() const
{
    return m_status->text();
}

QString FindWindow::needle() const
{
    return m_hexDisplay() ? HexFindNeedle(m_field->text()) : m_field->text();
}

void FindWindow::start(bool forward)
{
    // A search still running is dropped without an answered() of its own.
    m_step.stop();
    m_pairs = m_hexDisplay();
    m_needle = needle();
    // An empty needle from a field that is not blank means that the text gave no hexadecimal
    // pairs.
    if (m_needle.isEmpty()) {
        m_holdsMatch = false;
        showStatus(m_pairs && !m_field->text().trimmed().isEmpty()
                ? QStringLiteral("请输入十六进制字节，如 41 42")
                : QStringLiteral("请输入要查找的内容"));
        Q_EMIT answered(false);
        return;
    }
    const Qt::CaseSensitivity sensitivity
        = m_pairs || m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    m_matcher = QStringMatcher(m_needle, sensitivity);
    m_forward = forward;
    m_box->showNow();
    // Read in one go, without a return to the event loop, so text, counts and caret describe one
    // state of the box; found() relies on that.
    m_text = m_box->Text();
    m_droppedAtStart = m_box->droppedSoFar();
    m_replacementsAtStart = m_box->replacements();
    const QTextCursor cursor = m_box->textCursor();
    // Starting at the far edge of the selection passes over the match selected last: with 10 to 14
    // selected, the search goes forwards from 14 or backwards from 10.
    m_start = m_box->textPosition(forward ? cursor.selectionEnd() : cursor.selectionStart());
    m_at = m_start;
    m_wrapped = false;
    m_highlighted = m_needle;
    m_highlightPairs = m_pairs;
    m_highlightCase = sensitivity;
    showStatus(QStringLiteral("正在查找…"));
    searchTurn();
}

// Forwards the positions from m_start to the end, then from 0 to m_start; backwards the other
// way round. m_at is where the next slice starts (forwards) or ends (backwards).
void FindWindow::searchTurn()
{
    QElapsedTimer turn;
    turn.start();
    const qsizetype size = m_text.size();
    const Qt::CaseSensitivity sensitivity = m_matcher.caseSensitivity();
    do {
        qsizetype at = -1;
        if (m_forward) {
            const qsizetype end = m_wrapped ? m_start : size;
            const qsizetype to = qMin(end, m_at + SliceSize);
            at = FindForward(m_text, m_matcher, m_pairs, m_at, to);
            m_at = to;
        } else {
            const qsizetype end = m_wrapped ? m_start : 0;
            const qsizetype from = qMax(end, m_at - SliceSize);
            at = FindBackward(m_text, m_needle, sensitivity, m_pairs, from, m_at);
            m_at = from;
        }
        if (at >= 0) {
            m_step.stop();
            found(at);
            return;
        }
        const bool rangeDone
            = m_forward ? m_at >= (m_wrapped ? m_start : size) : m_at <= (m_wrapped ? m_start : 0);
        if (rangeDone) {
            if (m_wrapped) {
                m_step.stop();
                notFound();
                return;
            }
            // With a text of 100 and m_start at 40, the forward ranges are 40 to 100 and then 0 to
            // 40; backwards they are 40 down to 0 and then 100 down to 40.
            m_wrapped = true;
            m_at = m_forward ? 0 : size;
        }
    } while (turn.elapsed() < TurnMs);
    m_step.start();
}

void FindWindow::found(qsizetype at)
{
    // Positions count from the front of the snapshot. If the box had dropped 100 characters at the
    // start and 130 now, a match at 20 went with the 30 dropped since, while one at 50 now lies at
    // 20. A replaced text makes the positions void altogether.
    if (m_box->replacements() != m_replacementsAtStart
        || at < m_box->droppedSoFar() - m_droppedAtStart) {
        // What was found is no longer in the box.
        if (m_restarts++ < mostRestarts) {
            start(m_forward);
            return;
        }
        m_restarts = 0;
        notFound();
        return;
    }
    m_restarts = 0;
    at -= m_box->droppedSoFar() - m_droppedAtStart;
    m_text.clear();
    m_box->showFrom(at);
    QTextCursor selection = m_box->textCursor();
    // Each end is mapped by itself, since the box's own breaks inside the match make it longer in
    // the document than m_needle.
    selection.setPosition(m_box->shownPosition(at));
    selection.setPosition(m_box->shownPosition(at + m_needle.size()), QTextCursor::KeepAnchor);
    m_box->setTextCursor(selection);
    m_box->ensureCursorVisible();
    m_holdsMatch = true;
    showStatus(!m_wrapped ? QString()
            : m_forward   ? QStringLiteral("已到末尾，从开头继续")
                          : QStringLiteral("已到开头，从末尾继续"));
    highlight();
    Q_EMIT answered(true);
}

void FindWindow::notFound()
{
    m_text.clear();
    m_holdsMatch = false;
    showStatus(QStringLiteral("找不到“%1”").arg(m_field->text()));
    highlight();
    Q_EMIT answered(false);
}

void FindWindow::showStatus(const QString &text)
{
    m_status->setText(text);
}

void FindWindow::scheduleHighlight()
{
    // A running timer is left alone: restarting it at each change would put the highlight off for
    // as long as data keeps arriving.
    if (isVisible() && !m_highlighted.isEmpty() && !m_highlightLater.isActive()) {
        m_highlightLater.start();
    }
}

// The matches in the blocks in sight, as the document holds them: breaks of the box's own are
// left out, so a match across one is found.
void FindWindow::highlight()
{
    QList<QTextEdit::ExtraSelection> marks;
    if (isVisible() && !m_highlighted.isEmpty()) {
        const QRect sight = m_box->viewport()->rect();
        QTextBlock block = m_box->cursorForPosition(sight.topLeft()).block();
        const QTextBlock last = m_box->cursorForPosition(sight.bottomRight()).block();
        QString text;
        // Where each piece of text starts in the document.
        QList<std::pair<qsizetype, int>> pieces;
        constexpr qsizetype mostInSight = 1 << 18;
        for (; block.isValid() && text.size() < mostInSight; block = block.next()) {
            if (!text.isEmpty() && !TextArea::isOwnBreak(block)) {
                text += u'\n';
            }
            pieces.push_back({ text.size(), block.position() });
            text += block.text();
            if (block == last) {
                break;
            }
        }
        // Finds the last piece that starts at or before the position. The first piece starts at 0,
        // so stepping back from upper_bound is valid for any match found in the text.
        auto shown = [&pieces](qsizetype at) {
            auto piece = std::upper_bound(pieces.cbegin(), pieces.cend(), at,
                [](qsizetype value, const std::pair<qsizetype, int> &p) {
                    return value < p.first;
                });
            --piece;
            return piece->second + int(at - piece->first);
        };
        QTextCharFormat format;
        format.setBackground(QColor(255, 230, 120));
        const QStringMatcher matcher(m_highlighted, m_highlightCase);
        // Moving on by one, not by the needle's length, marks overlapping matches of plain text as
        // well: aa in aaa is marked at 0 and at 1.
        for (qsizetype at = FindForward(text, matcher, m_highlightPairs, 0, text.size());
             at >= 0 && marks.size() < MostHighlighted;
             at = FindForward(text, matcher, m_highlightPairs, at + 1, text.size())) {
            QTextCursor mark(m_box->document());
            mark.setPosition(shown(at));
            // The end is taken from the last character, plus one. With pieces at 0 and 5 shown
            // from 0 and 6, a match on 3 and 4 ends at 5; mapping its end, 5, directly would give
            // 6, past the break.
            mark.setPosition(shown(at + m_highlighted.size() - 1) + 1, QTextCursor::KeepAnchor);
            marks.push_back({ mark, format });
        }
    }
    m_box->setExtraSelections(marks);
}

void FindWindow::hideEvent(QHideEvent *event)
{
    // Closing ends a running search without answered(). With m_highlighted empty, later changes of
    // the box mark nothing until the next search.
    m_step.stop();
    m_text.clear();
    m_holdsMatch = false;
    m_highlighted.clear();
    m_box->setExtraSelections({});
    QWidget::hideEvent(event);
}
