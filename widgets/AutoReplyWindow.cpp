/*
 * Shows an AutoReplier's rules in an editable table window and passes what the user changes back
 * to it. The replier holds the rules and the table only mirrors them: a cell edit reaches
 * editCell, which builds a changed rule and hands it to the replier, and the rulesChanged signal
 * leads through showAll to showRule, which rewrites the cells. Two flags keep this loop in order:
 * m_filling marks writes made by the window itself, so that editCell ignores them, and m_holding
 * puts off redrawing while an import inserts many rules. Hit counts take a separate path through a
 * single-shot timer, so that they are drawn in batches. Buttons act on the table's current row,
 * and adding, removing or moving a rule counts on the table having been refilled before the new
 * row is selected.
 */
#include "widgets/AutoReplyWindow.h"

#include "session/AutoReplier.h"
#include "session/ReplyRuleFile.h"
#include "widgets/CellEditorDelegate.h"
#include "widgets/ChoiceDelegate.h"
#include "widgets/DialogFolders.h"
#include "widgets/FrameSpacing.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexed by the column constants and also used whole as the header labels, so the order here must
// follow those constants.
const QString columnNames[] = { QStringLiteral("启用"), QStringLiteral("匹配"),
    QStringLiteral("16进制"), QStringLiteral("方式"), QStringLiteral("应答"),
    QStringLiteral("16进制"), QStringLiteral("延时"), QStringLiteral("命中") };

// What a screen reader says before a cell's value: the two hex columns each with whose.
const QString spokenNames[] = { QStringLiteral("启用"), QStringLiteral("匹配"),
    QStringLiteral("匹配16进制"), QStringLiteral("方式"), QStringLiteral("应答"),
    QStringLiteral("应答16进制"), QStringLiteral("延时"), QStringLiteral("命中") };

// In the order of ReplyRule::Match, each at its number.
const QStringList matchCaptions = { QStringLiteral("等于"), QStringLiteral("开头"),
    QStringLiteral("包含"), QStringLiteral("结尾"), QStringLiteral("正则") };

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// Refusals appear only once there are some: 5 hits and none refused gives "5", while 5 hits and 2
// refused gives "5 (拒绝 2)".
QString hitsText(const AutoReplier::RuleState &state)
{
    return state.refused == 0 ? QString::number(state.hits)
                              : QStringLiteral("%1 (拒绝 %2)").arg(state.hits).arg(state.refused);
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("是") : QStringLiteral("否");
}

// Why the rule in row cannot answer, as the replier sees it now; empty when it can.
QString problemOf(const AutoReplier &replier, int row, const ReplyRule &rule)
{
    // The replier's own error for the row comes first; the check of the rule by itself is asked
    // only when there is none. The row must therefore be the rule's present index in the replier.
    const QString error = replier.state(row).error;
    return error.isEmpty() ? AutoReplier::problem(rule) : error;
}

} // namespace

// The widgets are built and connected before the first fill at the end, so the change signals of
// that fill already reach their slots. The replier is used by reference from then on and must
// outlive the window.
AutoReplyWindow::AutoReplyWindow(
    AutoReplier &replier, DialogFolders &folders, const QString &title, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_replier(replier)
    , m_folders(folders)
{
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::NonModal);

    m_enabled = new QCheckBox(QStringLiteral("启用自动应答(&N)"), this);
    m_enabled->setObjectName(QStringLiteral("repliesEnabled"));
    auto *gapLabel = new QLabel(QStringLiteral("分包间隔(&G)："), this);
    m_gap = new QSpinBox(this);
    m_gap->setObjectName(QStringLiteral("gapMs"));
    m_gap->setRange(0, ReplyRuleFile::LongestGapMs);
    m_gap->setSuffix(QStringLiteral(" ms"));
    m_gap->setAccessibleName(QStringLiteral("分包间隔"));
    m_gap->setToolTip(QStringLiteral("收到的数据停顿这么久即为一条消息（“包含”不分消息）"));
    gapLabel->setBuddy(m_gap);
    m_byLine = new QCheckBox(QStringLiteral("按行(&L)"), this);
    m_byLine->setObjectName(QStringLiteral("byLine"));
    m_byLine->setToolTip(QStringLiteral("换行也结束一条消息"));

    auto *tableLabel = new QLabel(QStringLiteral("规则(&R)："), this);
    // The hits column has to stay the last one, since the column count is taken from it.
    m_table = new QTableWidget(0, HitsColumn + 1, this);
    m_table->setObjectName(QStringLiteral("replyTable"));
    m_table->setAccessibleName(QStringLiteral("应答规则"));
    m_table->setHorizontalHeaderLabels({ std::begin(columnNames), std::end(columnNames) });
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Edited in place: F2 or typing starts on a text cell, Space ticks a check.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // Tab then leaves the table for the next control in the window's tab order instead of stepping
    // from cell to cell.
    m_table->setTabKeyNavigation(false);
    // The view doesn't take ownership of a delegate, so this one and those below are given the
    // table as parent, which deletes them.
    m_table->setItemDelegateForColumn(
        PatternColumn, new CellEditorDelegate(columnNames[PatternColumn], m_table));
    m_table->setItemDelegateForColumn(
        MatchColumn, new ChoiceDelegate(matchCaptions, columnNames[MatchColumn], m_table));
    m_table->setItemDelegateForColumn(
        ReplyColumn, new CellEditorDelegate(columnNames[ReplyColumn], m_table));
    m_table->setItemDelegateForColumn(DelayColumn,
        new CellEditorDelegate(columnNames[DelayColumn], ReplyRuleFile::LongestDelayMs,
            QStringLiteral(" ms"), m_table));
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(PatternColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ReplyColumn, QHeaderView::Stretch);
    // The tick columns are only as wide as their caption plus 24 pixels, which leaves the
    // remaining width to the two stretched text columns.
    for (const int column : { EnabledColumn, PatternHexColumn, ReplyHexColumn }) {
        m_table->setColumnWidth(column, fontMetrics().horizontalAdvance(columnNames[column]) + 24);
    }
    // Wide enough for a sample of five digits of hits and three of refusals; the column doesn't
    // grow with its contents.
    m_table->setColumnWidth(HitsColumn, fontMetrics().horizontalAdvance(u"00000 (拒绝 000)"_qs));
    // The rows' numbers are the rules' numbers in the recording's log.
    m_table->verticalHeader()->setVisible(true);
    tableLabel->setBuddy(m_table);

    m_add = button(this, "addRule", QStringLiteral("添加(&A)"));
    m_remove = button(this, "removeRule", QStringLiteral("删除(&D)"));
    m_up = button(this, "moveUp", QStringLiteral("上移(&U)"));
    m_down = button(this, "moveDown", QStringLiteral("下移(&W)"));
    m_reset = button(this, "resetHits", QStringLiteral("命中清零(&C)"));
    m_import = button(this, "importRules", QStringLiteral("导入(&I)…"));
    m_export = button(this, "exportRules", QStringLiteral("导出(&E)…"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("replyStatus"));
    m_status->setAccessibleName(QStringLiteral("状态"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Setting the text interaction flags also changes a label's focus policy, so this has to come
    // after it for Tab to reach the status text.
    m_status->setFocusPolicy(Qt::TabFocus);

    auto *settings = new QHBoxLayout;
    settings->addWidget(m_enabled);
    settings->addSpacing(16);
    settings->addWidget(gapLabel);
    settings->addWidget(m_gap);
    settings->addWidget(m_byLine);
    settings->addStretch();
    auto *editing = new QHBoxLayout;
    for (QPushButton *control : { m_add, m_remove, m_up, m_down, m_reset, m_import, m_export }) {
        editing->addWidget(control);
    }
    editing->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(settings);
    layout->addWidget(tableLabel);
    layout->addWidget(m_table, 1);
    layout->addLayout(editing);
    layout->addWidget(m_status);

    const QList<QWidget *> order = { m_enabled, m_gap, m_byLine, m_table, m_add, m_remove, m_up,
        m_down, m_reset, m_import, m_export, m_status };
    // Each step links one neighbouring pair, m_enabled to m_gap, then m_gap to m_byLine and so on,
    // so a control added to the list falls into place without other changes.
    for (qsizetype at = 1; at < order.size(); ++at) {
        QWidget::setTabOrder(order[at - 1], order[at]);
    }

    m_hits.setSingleShot(true);
    m_hits.setInterval(FrameSpacing::FrameMs);
    connect(&m_hits, &QTimer::timeout, this, &AutoReplyWindow::showHits);

    // The box and the replier are connected both ways. This doesn't loop, because a check box
    // emits toggled only when its state really changes; the gap and line settings rely on the same
    // rule through showSettings.
    connect(m_enabled, &QCheckBox::toggled, &m_replier, &AutoReplier::setEnabled);
    connect(&m_replier, &AutoReplier::enabledChanged, m_enabled, &QCheckBox::setChecked);
    connect(m_gap, &QSpinBox::valueChanged, &m_replier, &AutoReplier::setGapMs);
    connect(m_byLine, &QCheckBox::toggled, &m_replier, &AutoReplier::setByLine);
    connect(&m_replier, &AutoReplier::settingsChanged, this, &AutoReplyWindow::showSettings);
    connect(&m_replier, &AutoReplier::rulesChanged, this, &AutoReplyWindow::showAll);
    const auto hitLater = [this] {
        // A running timer is left alone rather than restarted. Restarting it on each hit would put
        // the redraw off for as long as hits kept coming faster than the interval.
        if (!m_hits.isActive()) {
            m_hits.start();
        }
    };
    connect(&m_replier, &AutoReplier::ruleHit, this, hitLater);
    connect(&m_replier, &AutoReplier::ruleRefused, this, hitLater);

    connect(m_table, &QTableWidget::itemChanged, this, &AutoReplyWindow::editCell);
    connect(m_table, &QTableWidget::currentCellChanged, this, &AutoReplyWindow::showCurrent);
    connect(m_add, &QPushButton::clicked, this, &AutoReplyWindow::addRule);
    connect(m_remove, &QPushButton::clicked, this, &AutoReplyWindow::removeRule);
    connect(m_up, &QPushButton::clicked, this, [this] { moveRule(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveRule(1); });
    connect(m_reset, &QPushButton::clicked, this, &AutoReplyWindow::resetHits);
    connect(m_import, &QPushButton::clicked, this, &AutoReplyWindow::importRules);
    connect(m_export, &QPushButton::clicked, this, &AutoReplyWindow::exportRules);

    resize(760, 420);
    // Connected already, so this may call setEnabled on the replier, but only with the value it
    // has just reported.
    m_enabled->setChecked(m_replier.isEnabled());
    showSettings();
    showAll();
}

void AutoReplyWindow::present()
{
    show();
    // Clears only the minimized bit, so a window that was maximized comes back maximized.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void AutoReplyWindow::keyPressEvent(QKeyEvent *event)
{
    // What a control does with Escape itself (an edit given up, a list folded) it takes first.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AutoReplyWindow::showEvent(QShowEvent *event)
{
    // Hits that arrive while the window is hidden are not drawn, so the counts are caught up each
    // time it is shown.
    QWidget::showEvent(event);
    showHits();
}

void AutoReplyWindow::addRule()
{
    // The new rule goes below the current one, or at the end when no row is current: with row 1
    // current it becomes row 2. An empty rule is inserted first and the user then fills it in,
    // starting with the pattern.
    const int row = currentRow() < 0 ? m_table->rowCount() : currentRow() + 1;
    m_replier.insertRule(row, ReplyRule {});
    select(row, PatternColumn);
    m_table->setFocus();
    // The item exists only if the insertion has already refilled the table through rulesChanged,
    // so that signal has to arrive before insertRule returns.
    m_table->editItem(m_table->item(row, PatternColumn));
}

void AutoReplyWindow::removeRule()
{
    const int row = currentRow();
    if (row < 0) {
        return;
    }
    // Read before the removal, because taking the row out of the table can change the current
    // cell.
    const int column = m_table->currentColumn();
    m_replier.removeRule(row);
    if (m_table->rowCount() > 0) {
        // The row count is the one after the removal. With three rules, removing row 2 leaves two,
        // so row 1 is selected; removing row 0 keeps row 0, which now holds the next rule.
        select(std::min(row, m_table->rowCount() - 1), column);
    }
}

void AutoReplyWindow::moveRule(int by)
{
    const int row = currentRow();
    const int to = row + by;
    // Covers both having no current row and a move past either end: row 0 moved by -1 gives -1 and
    // nothing happens.
    if (row < 0 || to < 0 || to >= m_table->rowCount()) {
        return;
    }
    const int column = m_table->currentColumn();
    m_replier.moveRule(row, to);
    select(to, column);
}

void AutoReplyWindow::resetHits()
{
    m_replier.resetHits();
    // Drawn at once instead of waiting for the timer, which is started only by hits and refusals.
    showHits();
}

void AutoReplyWindow::importRules()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("导入应答规则"),
        DialogFolders::startFolder(m_folders.files()),
        QStringLiteral("应答规则 (*.json);;所有文件 (*)"));
    if (path.isEmpty()) {
        return;
    }
    // Remembered before the file is read, so the next dialog opens in this folder even if the
    // import fails.
    m_folders.setFiles(QFileInfo(path).absolutePath());
    QString reason;
    const std::optional<ReplyRuleFile::Contents> contents = ReplyRuleFile::read(path, &reason);
    if (!contents) {
        // Both values go into a single arg call, so a "%2" within the path is not taken for the
        // place of the reason.
        refuse(QStringLiteral("无法导入：%1\n%2").arg(path, reason));
        return;
    }
    // Added after the rules there, as a command list's rows are, so that the rules there keep
    // their hits; the file's cutting of messages comes with its rules.
    const QList<ReplyRule> there = m_replier.rules();
    if (there.isEmpty()) {
        m_replier.setContents(*contents);
    } else {
        int row = int(there.size());
        // While this is set showAll returns at once, so the table is not rebuilt for every
        // inserted rule. Until the showAll below, the table has fewer rows than the replier has
        // rules, so nothing in between may rely on its rows.
        m_holding = true;
        for (const ReplyRule &rule : contents->rules) {
            // Keeps the file's order after the present rules: with two there, the first imported
            // rule goes to row 2 and the next to row 3. The rules are not compared with those
            // already there.
            m_replier.insertRule(row++, rule);
        }
        m_holding = false;
        m_replier.setGapMs(contents->gapMs);
        m_replier.setByLine(contents->byLine);
        showAll();
    }
    // Set last, because redrawing the table runs showCurrent, which clears or replaces the status
    // text when a row is current.
    m_status->setText(QStringLiteral("已导入 %1 条").arg(contents->rules.size()));
}

void AutoReplyWindow::exportRules()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出应答规则"),
        DialogFolders::startFolder(m_folders.files()) + QStringLiteral("/应答规则.json"),
        QStringLiteral("应答规则 (*.json);;所有文件 (*)"));
    if (path.isEmpty()) {
        return;
    }
    m_folders.setFiles(QFileInfo(path).absolutePath());
    QString reason;
    if (!ReplyRuleFile::write(path, m_replier.contents(), &reason)) {
        refuse(QStringLiteral("无法导出：%1\n%2").arg(path, reason));
        return;
    }
    m_status->setText(QStringLiteral("已导出 %1 条").arg(m_table->rowCount()));
}

// Starts from the replier's copy of the rule and changes the one field that belongs to the edited
// column, so the other cells of the row are never read back. The result is then adjusted and
// handed over whole.
void AutoReplyWindow::editCell(QTableWidgetItem *item)
{
    // Every write to an item emits itemChanged, including those by showRule and showHits; without
    // this check, filling the table would edit the rules.
    if (m_filling) {
        return;
    }
    const int row = item->row();
    const QList<ReplyRule> rules = m_replier.rules();
    if (row < 0 || row >= rules.size()) {
        return;
    }
    const ReplyRule before = rules[row];
    ReplyRule rule = before;
    const bool checked = item->checkState() == Qt::Checked;
    switch (item->column()) {
    case EnabledColumn:
        rule.enabled = checked;
        break;
    case PatternColumn:
        rule.pattern = item->text();
        break;
    case PatternHexColumn:
        rule.patternHex = checked;
        break;
    case MatchColumn:
        // The number comes from the item's user role, not from its caption, and is clamped to 0
        // through 4, the positions of the five captions, before it becomes a Match.
        rule.match = ReplyRule::Match(
            std::clamp(item->data(Qt::UserRole).toInt(), 0, int(matchCaptions.size()) - 1));
        break;
    case ReplyColumn:
        rule.reply = item->text();
        break;
    case ReplyHexColumn:
        rule.replyHex = checked;
        break;
    case DelayColumn:
        rule.delayMs = std::max(0, item->data(Qt::EditRole).toInt());
        break;
    // Other columns, such as the hits, show something that is not part of a rule.
    default:
        return;
    }
    // A rule without a pattern could not be ticked; its first pattern turns it on.
    if (before.pattern.isEmpty() && !rule.pattern.isEmpty()) {
        rule.enabled = true;
    }
    // Runs after the automatic switch-on above, so a first pattern that has a problem still leaves
    // the rule off. Correcting a faulty pattern later doesn't switch the rule on again, since the
    // earlier pattern was not empty; the user has to tick it.
    if (!AutoReplier::problem(rule).isEmpty()) {
        rule.enabled = false;
    }
    // Reached when the adjustments undo the edit. A delay of -5 on a rule with delay 0 becomes 0,
    // so the rule is unchanged, yet the cell would go on showing what was entered.
    if (rule == before) {
        // Nothing the replier would keep: the cell goes back to what it holds.
        showRule(row, before);
        showCurrent();
        return;
    }
    m_replier.setRule(row, rule);
}

void AutoReplyWindow::showAll()
{
    if (m_holding) {
        return;
    }
    const QList<ReplyRule> rules = m_replier.rules();
    // Guards only the change of the row count; showRule sets the flag again for its own writes.
    // Cells in new rows are created there.
    m_filling = true;
    m_table->setRowCount(int(rules.size()));
    m_filling = false;
    for (int row = 0; row < rules.size(); ++row) {
        showRule(row, rules[row]);
    }
    showCurrent();
}

// Writes every cell of one row from the rule, together with what a screen reader speaks. The row
// must already exist in the table; its items are created on first use and reused afterwards.
void AutoReplyWindow::showRule(int row, const ReplyRule &rule)
{
    const QString problem = problemOf(m_replier, row, rule);
    const bool usable = problem.isEmpty();
    const Qt::ItemFlags plain = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Qt::ItemFlags editable = plain | Qt::ItemIsEditable;
    const Qt::ItemFlags checkable = plain | Qt::ItemIsUserCheckable;
    // The previous value is kept and put back at the end, rather than simply cleared, so that a
    // caller already filling the table stays protected.
    const bool filling = std::exchange(m_filling, true);
    const auto cell = [this, row](int column, Qt::ItemFlags flags) {
        QTableWidgetItem *item = m_table->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            // The table takes ownership of the item here.
            m_table->setItem(row, column, item);
        }
        // Changing the flags counts as a change of the item, so it is done only when they differ.
        if (item->flags() != flags) {
            item->setFlags(flags);
        }
        return item;
    };
    const auto check = [&](int column, bool on, Qt::ItemFlags flags) {
        QTableWidgetItem *item = cell(column, flags);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        // A screen reader speaks each cell with its column.
        item->setData(Qt::AccessibleTextRole, spokenNames[column] + u' ' + yesNo(on));
        return item;
    };
    const auto text = [&](int column, const QString &value) {
        QTableWidgetItem *item = cell(column, column == HitsColumn ? plain : editable);
        item->setText(value);
        item->setData(Qt::AccessibleTextRole, spokenNames[column] + u' ' + value);
        return item;
    };

    // A rule that cannot answer cannot be ticked either.
    QTableWidgetItem *enabled
        = check(EnabledColumn, rule.enabled && usable, usable ? checkable : Qt::ItemIsSelectable);
    // The problem is empty for a usable rule, so writing it regardless also removes the hint left
    // from an earlier fault.
    enabled->setToolTip(problem);
    enabled->setData(Qt::AccessibleDescriptionRole, problem);
    QTableWidgetItem *pattern = text(PatternColumn, rule.pattern);
    pattern->setToolTip(problem);
    pattern->setData(Qt::AccessibleDescriptionRole, problem);
    pattern->setIcon(usable ? QIcon() : style()->standardIcon(QStyle::SP_MessageBoxWarning));
    check(PatternHexColumn, rule.patternHex, checkable);
    QTableWidgetItem *match = text(MatchColumn, matchCaptions.value(int(rule.match)));
    // The number is stored beside the caption because editCell reads the choice back from this
    // role.
    match->setData(Qt::UserRole, int(rule.match));
    text(ReplyColumn, rule.reply);
    check(ReplyHexColumn, rule.replyHex, checkable);
    QTableWidgetItem *delay = cell(DelayColumn, editable);
    // Stored as a number rather than through the text helper, so that editCell gets an integer
    // back. The spoken text adds the unit, which the stored value lacks.
    delay->setData(Qt::EditRole, rule.delayMs);
    delay->setData(Qt::AccessibleTextRole,
        QStringLiteral("%1 %2 毫秒").arg(spokenNames[DelayColumn]).arg(rule.delayMs));
    text(HitsColumn, hitsText(m_replier.state(row)));
    m_filling = filling;
}

// Updates the hits column alone, leaving the other cells and any edit in them untouched.
void AutoReplyWindow::showHits()
{
    if (!isVisible()) {
        return;
    }
    // Everything pending is drawn now, so a timer still running, as when showEvent or resetHits
    // calls this, would only repeat the work.
    m_hits.stop();
    const bool filling = std::exchange(m_filling, true);
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QTableWidgetItem *item = m_table->item(row, HitsColumn);
        const QString hits = hitsText(m_replier.state(row));
        // Cells whose text would stay the same are skipped, which spares repainting rows that had
        // no hits.
        if (item && item->text() != hits) {
            item->setText(hits);
            item->setData(Qt::AccessibleTextRole, spokenNames[HitsColumn] + u' ' + hits);
        }
    }
    m_filling = filling;
}

void AutoReplyWindow::showSettings()
{
    // If a value differs from the one shown, the control signals it and the replier is given back
    // its own setting; if it is the same, nothing is emitted.
    m_gap->setValue(m_replier.gapMs());
    m_byLine->setChecked(m_replier.byLine());
}

void AutoReplyWindow::showCurrent()
{
    const int row = currentRow();
    const QList<ReplyRule> rules = m_replier.rules();
    // Without a current row the status text stays as it was, so a message such as the import count
    // can remain. With one, the text is replaced by the rule's problem or cleared.
    if (row >= 0 && row < rules.size()) {
        const QString problem = problemOf(m_replier, row, rules[row]);
        // Rules are numbered from 1 for the user, matching the table's row headers: row 0 is
        // reported as rule 1.
        m_status->setText(problem.isEmpty()
                ? QString()
                : QStringLiteral("第 %1 条：%2").arg(row + 1).arg(problem));
    }
    showButtons();
}

void AutoReplyWindow::showButtons()
{
    // At an edge a move does nothing; the buttons stay where Tab finds them.
    const bool any = currentRow() >= 0;
    m_remove->setEnabled(any);
    m_up->setEnabled(any);
    m_down->setEnabled(any);
}

void AutoReplyWindow::select(int row, int column)
{
    // The column is -1 when no cell was current, and the first column is used instead.
    m_table->setCurrentCell(row, std::max(column, 0));
    // Called directly because currentCellChanged is emitted only when the position changes. After
    // removing row 0 the current cell may still be in row 0 although another rule is there now.
    showCurrent();
}

void AutoReplyWindow::refuse(const QString &text)
{
    auto *box = new QMessageBox(
        QMessageBox::Critical, QStringLiteral("提示"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Returns without waiting for the answer, so callers must not count on the message having been
    // read. The box deletes itself on closing, so it must not be used after that.
    box->open();
}

// Gives -1 when no cell is current; callers test for a negative row before using it.
int AutoReplyWindow::currentRow() const
{
    return m_table->currentRow();
}
