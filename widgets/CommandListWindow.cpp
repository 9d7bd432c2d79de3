/*
 * Holds a list of commands in m_rows and shows it twice: as a table and, for the selected row, in
 * the editors below it. An edit goes into m_rows first, then showRow redraws the table's row and
 * changed() tells listeners through rowsChanged. A send or a run goes through startRow, which
 * parses the row's text and hands it to m_runner, whose signals bring progress and outcome back to
 * the table and the status line. m_filling marks the window's own writes to its widgets, so that
 * the signals they cause are not taken for edits.
 */
#include "widgets/CommandListWindow.h"

#include "session/CommandListFile.h"
#include "session/LinkSession.h"
#include "widgets/DialogFolders.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// Rows 0 to 11 answer to F1 to F12; row 12 and those after it have no key.
constexpr int keyedRows = 12;

// Indexed by Column, so the order here must stay that of the enum; the headers and the cells'
// spoken texts both read it.
const QString columnNames[] = { QStringLiteral("名称"), QStringLiteral("内容"),
    QStringLiteral("16进制"), QStringLiteral("键") };

QString keyOf(int row)
{
    return row < keyedRows ? QStringLiteral("F%1").arg(row + 1) : QString();
}

// The table shows a text's lines on one line.
QString oneLine(const QString &text)
{
    QString line = text;
    // The pair goes first: replacing \n alone would leave its \r in the line. "a\r\nb" becomes "a
    // ⏎ b".
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" ⏎ "));
    line.replace(u'\n', QStringLiteral(" ⏎ "));
    return line;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

CommandListWindow::CommandListWindow(
    LinkSession &session, DialogFolders &folders, const QString &title, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_session(session)
    , m_folders(folders)
    , m_runner(session)
{
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::NonModal);

    auto *tableLabel = new QLabel(QStringLiteral("命令(&L)："), this);
    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("commandTable"));
    m_table->setAccessibleName(QStringLiteral("命令"));
    m_table->setHorizontalHeaderLabels(
        { columnNames[0], columnNames[1], columnNames[2], columnNames[3] });
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are edited below the table; a double-click sends.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of walking through its cells.
    m_table->setTabKeyNavigation(false);
    m_table->horizontalHeader()->setSectionResizeMode(TextColumn, QHeaderView::Stretch);
    m_table->verticalHeader()->setVisible(false);
    tableLabel->setBuddy(m_table);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("commandName"));
    m_name->setAccessibleName(columnNames[NameColumn]);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("commandText"));
    m_text->setAccessibleName(columnNames[TextColumn]);
    // Tab moves on to the next control here too, so it types no tab character into the text.
    m_text->setTabChangesFocus(true);
    m_text->setMaximumHeight(fontMetrics().lineSpacing() * 6);
    m_hex = new QCheckBox(QStringLiteral("16进制(&H)"), this);
    m_hex->setObjectName(QStringLiteral("commandHex"));
    auto *nameLabel = new QLabel(QStringLiteral("名称(&N)："), this);
    nameLabel->setBuddy(m_name);
    auto *textLabel = new QLabel(QStringLiteral("内容(&X)："), this);
    textLabel->setBuddy(m_text);
    auto *editors = new QFormLayout;
    editors->addRow(nameLabel, m_name);
    editors->addRow(textLabel, m_text);
    editors->addRow(QString(), m_hex);

    m_add = button(this, "addRow", QStringLiteral("添加(&A)"));
    m_remove = button(this, "removeRow", QStringLiteral("删除(&D)"));
    m_up = button(this, "moveUp", QStringLiteral("上移(&U)"));
    m_down = button(this, "moveDown", QStringLiteral("下移(&W)"));
    m_send = button(this, "sendRow", QStringLiteral("发送(&S)"));
    m_run = button(this, "runRow", QStringLiteral("运行(&R)"));
    m_stop = button(this, "stopRun", QStringLiteral("停止(&T)"));
    m_import = button(this, "importList", QStringLiteral("导入(&I)…"));
    m_export = button(this, "exportList", QStringLiteral("导出(&E)…"));
    auto *timesLabel = new QLabel(QStringLiteral("次数(&C)："), this);
    m_times = new QSpinBox(this);
    m_times->setObjectName(QStringLiteral("runTimes"));
    m_times->setRange(0, 1000000);
    m_times->setValue(1);
    // Shown in place of the range's minimum, so 0, which runs until stopped, does not read as no
    // runs at all.
    m_times->setSpecialValueText(QStringLiteral("0（直到停止）"));
    m_times->setAccessibleName(QStringLiteral("次数"));
    timesLabel->setBuddy(m_times);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("listStatus"));
    m_status->setAccessibleName(QStringLiteral("状态"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Must follow setTextInteractionFlags, which sets a focus policy of its own. With Tab reaching
    // the label, the status can be read and copied from the keyboard.
    m_status->setFocusPolicy(Qt::TabFocus);

    auto *editing = new QHBoxLayout;
    for (QPushButton *control : { m_add, m_remove, m_up, m_down, m_import, m_export }) {
        editing->addWidget(control);
    }
    editing->addStretch();
    auto *running = new QHBoxLayout;
    for (QPushButton *control : { m_send, m_run, m_stop }) {
        running->addWidget(control);
    }
    running->addWidget(timesLabel);
    running->addWidget(m_times);
    running->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tableLabel);
    layout->addWidget(m_table, 1);
    layout->addLayout(editors);
    layout->addLayout(editing);
    layout->addLayout(running);
    layout->addWidget(m_status);

    // Without this, Tab would follow the order of creation, in which send, run and stop come
    // before import and export. Each pair links a control to the one before it, so the links must
    // be made from first to last.
    const QList<QWidget *> order = { m_table, m_name, m_text, m_hex, m_add, m_remove, m_up, m_down,
        m_import, m_export, m_send, m_run, m_stop, m_times, m_status };
    for (qsizetype at = 1; at < order.size(); ++at) {
        QWidget::setTabOrder(order[at - 1], order[at]);
    }

    connect(m_add, &QPushButton::clicked, this, &CommandListWindow::addRow);
    connect(m_remove, &QPushButton::clicked, this, &CommandListWindow::removeRow);
    connect(m_up, &QPushButton::clicked, this, [this] { moveRow(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveRow(1); });
    connect(m_send, &QPushButton::clicked, this, [this] { sendRow(selectedRow()); });
    connect(m_run, &QPushButton::clicked, this, &CommandListWindow::runSelected);
    connect(m_stop, &QPushButton::clicked, this, &CommandListWindow::stop);
    connect(m_import, &QPushButton::clicked, this, &CommandListWindow::importList);
    connect(m_export, &QPushButton::clicked, this, &CommandListWindow::exportList);
    connect(
        m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { sendRow(row); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &CommandListWindow::showSelected);
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // The check in the table is the row's flag as much as the box below.
        if (m_filling || item->column() != HexColumn) {
            return;
        }
        // The signal comes for any change of the item, so the flag is compared first: a change
        // that leaves the check as it was neither redraws the row nor emits rowsChanged.
        const int row = item->row();
        const bool hex = item->checkState() == Qt::Checked;
        if (row < m_rows.size() && m_rows[row].hex != hex) {
            m_rows[row].hex = hex;
            showRow(row);
            if (row == selectedRow()) {
                showSelected();
            }
            changed();
        }
    });
    // textEdited comes from typing only, but textChanged and toggled also come when showSelected
    // fills the editors; editSelected tells these apart by m_filling.
    connect(m_name, &QLineEdit::textEdited, this, &CommandListWindow::editSelected);
    connect(m_text, &QPlainTextEdit::textChanged, this, &CommandListWindow::editSelected);
    connect(m_hex, &QCheckBox::toggled, this, &CommandListWindow::editSelected);

    for (int row = 0; row < keyedRows; ++row) {
        // The key codes from F1 on are consecutive, so row 4 gets F5. All twelve shortcuts exist
        // however short the list is; startRow ignores a row that is not there.
        auto *key = new QShortcut(QKeySequence(Qt::Key_F1 + row), this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, [this, row] { sendRow(row); });
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &CommandListWindow::stop);

    connect(&m_runner, &SequenceRunner::stepStarted, this, &CommandListWindow::showStep);
    connect(&m_runner, &SequenceRunner::runEnded, this, &CommandListWindow::showRunEnd);
    connect(&m_runner, &SequenceRunner::finished, this, &CommandListWindow::showFinished);

    resize(640, 420);
    showAll();
}

void CommandListWindow::setRows(const QList<CommandRow> &rows)
{
    // An equal list neither stops a run nor emits rowsChanged, so a listener that hands the same
    // rows back causes no loop.
    if (rows == m_rows) {
        return;
    }
    // Stopped before the rows are replaced, because m_runningRow is a position in the old list.
    stop();
    m_rows = rows;
    showAll();
    changed();
}

QString CommandListWindow::rowsJson() const
{
    return QString::fromUtf8(CommandListFile::toJson(m_rows));
}

void CommandListWindow::setRowsJson(const QString &json)
{
    QString reason;
    if (const std::optional<QList<CommandRow>> rows
        = CommandListFile::fromJson(json.toUtf8(), &reason)) {
        setRows(*rows);
    }
}

void CommandListWindow::present()
{
    show();
    // show() alone leaves a minimized window minimized, so that state is taken off; the other
    // states, such as maximized, stay.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void CommandListWindow::sendRow(int row)
{
    startRow(row, 1);
}

void CommandListWindow::runSelected()
{
    startRow(selectedRow(), m_times->value());
}

void CommandListWindow::stop()
{
    if (m_runner.isRunning()) {
        m_runner.stop();
    }
}

void CommandListWindow::startRow(int row, int times)
{
    // Turns away -1, which is no selection, and a function key beyond the end of the list.
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    // One run at a time: a second start only names the row that is running and leaves its run
    // alone.
    if (m_runner.isRunning()) {
        m_status->setText(QStringLiteral("%1 正在运行").arg(m_rows[m_runningRow].name));
        return;
    }
    const CommandRow &command = m_rows[row];
    const CommandScript script = CommandScript::parse(command.text, command.hex);
    if (!script.isValid()) {
        m_status->setText(QStringLiteral("%1：%2").arg(command.name, script.error->text()));
        return;
    }
    // Set before start(), so that a step reported from within that call already finds its row, its
    // steps and the number of times asked.
    m_runningRow = row;
    m_script = script;
    m_timesAsked = times;
    if (!m_runner.start(command.name, script, times)) {
        m_runningRow = -1;
        return;
    }
    showButtons();
}

void CommandListWindow::addRow()
{
    // The new row goes below the selected one, or to the end when none is. Its number counts the
    // rows and not the place: with three rows and the first selected, "命令 4" is inserted as the
    // second. Names may therefore repeat after a removal.
    const int row = selectedRow() < 0 ? int(m_rows.size()) : selectedRow() + 1;
    m_rows.insert(
        row, CommandRow { QStringLiteral("命令 %1").arg(m_rows.size() + 1), {}, false, {} });
    // The table must have the new row before it can be selected, and the selection fills the name
    // field that then takes the focus.
    showAll();
    m_table->selectRow(row);
    changed();
    m_name->setFocus();
    m_name->selectAll();
}

void CommandListWindow::removeRow()
{
    const int row = selectedRow();
    // No removal during a run, which would shift the rows under m_runningRow; moveRow refuses for
    // the same reason.
    if (row < 0 || m_runner.isRunning()) {
        return;
    }
    m_rows.removeAt(row);
    showAll();
    if (!m_rows.isEmpty()) {
        // The row that moved up into the gap is selected, or the new last one: removing row 2 of
        // three gives min(2, 1), so row 1.
        m_table->selectRow(std::min(row, int(m_rows.size()) - 1));
    }
    changed();
}

void CommandListWindow::moveRow(int by)
{
    const int row = selectedRow();
    const int to = row + by;
    // The row is checked apart from its target: with no selection, moving down gives -1 + 1 = 0,
    // which alone would pass for a valid place.
    if (row < 0 || to < 0 || to >= m_rows.size() || m_runner.isRunning()) {
        return;
    }
    m_rows.move(row, to);
    showAll();
    m_table->selectRow(to);
    changed();
}

void CommandListWindow::importList()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("导入发送列表"),
        DialogFolders::startFolder(m_folders.files()),
        QStringLiteral("发送列表 (*.json);;所有文件 (*)"));
    if (path.isEmpty()) {
        return;
    }
    // Remembered before the file is read, so the next dialog opens there even when this import
    // fails.
    m_folders.setFiles(QFileInfo(path).absolutePath());
    QString reason;
    const std::optional<QList<CommandRow>> rows = CommandListFile::read(path, &reason);
    if (!rows) {
        refuse(QStringLiteral("无法导入：%1\n%2").arg(path, reason));
        return;
    }
    // The file's rows are added after the present ones. They go in through setRows, which stops a
    // run when the list changes.
    QList<CommandRow> all = m_rows;
    all << *rows;
    setRows(all);
    // Written last, since setRows redraws the selected row and may put that row's error on the
    // status line.
    m_status->setText(QStringLiteral("已导入 %1 行").arg(rows->size()));
}

void CommandListWindow::exportList()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出发送列表"),
        DialogFolders::startFolder(m_folders.files()) + QStringLiteral("/发送列表.json"),
        QStringLiteral("发送列表 (*.json);;所有文件 (*)"));
    if (path.isEmpty()) {
        return;
    }
    m_folders.setFiles(QFileInfo(path).absolutePath());
    QString reason;
    if (!CommandListFile::write(path, m_rows, &reason)) {
        refuse(QStringLiteral("无法导出：%1\n%2").arg(path, reason));
        return;
    }
    m_status->setText(QStringLiteral("已导出 %1 行").arg(m_rows.size()));
}

void CommandListWindow::showRow(int row)
{
    const CommandRow &command = m_rows[row];
    const CommandScript script = CommandScript::parse(command.text, command.hex);
    const QString error = script.isValid() ? QString() : script.error->text();
    QString name = command.name;
    if (!error.isEmpty()) {
        // The mark is put on the table's copy only; the name in m_rows stays as typed.
        name = QStringLiteral("⚠ ") + name;
    }
    const QString texts[] = { name, oneLine(command.text), QString(), keyOf(row) };
    m_filling = true;
    for (int column = NameColumn; column <= KeyColumn; ++column) {
        QTableWidgetItem *item = m_table->item(row, column);
        // Rows that setRowCount added have no items yet; a later call reuses the ones made here.
        if (!item) {
            item = new QTableWidgetItem;
            m_table->setItem(row, column, item);
        }
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (column == HexColumn) {
            flags |= Qt::ItemIsUserCheckable;
            item->setCheckState(command.hex ? Qt::Checked : Qt::Unchecked);
        }
        item->setFlags(flags);
        item->setText(texts[column]);
        item->setToolTip(error.isEmpty() ? command.text : error);
        // A screen reader speaks each cell with its column.
        const QString value = column == HexColumn
            ? (command.hex ? QStringLiteral("是") : QStringLiteral("否"))
            : texts[column];
        // The check column has no text of its own, so its state is spoken as 是 or 否 after the
        // column's name.
        item->setData(Qt::AccessibleTextRole, columnNames[column] + u' ' + value);
        item->setData(Qt::AccessibleDescriptionRole, error);
    }
    m_filling = false;
}

void CommandListWindow::showAll()
{
    // Read before the row count changes, since shrinking the table can drop the selection.
    const int selected = selectedRow();
    m_filling = true;
    m_table->setRowCount(int(m_rows.size()));
    m_filling = false;
    for (int row = 0; row < m_rows.size(); ++row) {
        // Keys belong to places and not to commands: a row moved to the top becomes F1, and the
        // one it displaced F2.
        m_rows[row].key = keyOf(row);
        showRow(row);
    }
    if (selected >= 0 && selected < m_rows.size()) {
        m_table->selectRow(selected);
    }
    // Called even when the same row stays selected, because the table then sends no selection
    // signal although the row at that place may be another.
    showSelected();
}

void CommandListWindow::showSelected()
{
    const int row = selectedRow();
    // The old value is put back at the end instead of false: a selection change while showAll
    // resizes the table can lead here with the flag already set.
    const bool filling = std::exchange(m_filling, true);
    if (row < 0) {
        m_name->clear();
        m_text->clear();
        m_hex->setChecked(false);
    } else {
        const CommandRow &command = m_rows[row];
        if (m_name->text() != command.name) {
            m_name->setText(command.name);
        }
        // Setting an equal text again would move the cursor and drop the undo history.
        if (m_text->toPlainText() != command.text) {
            m_text->setPlainText(command.text);
        }
        m_hex->setChecked(command.hex);
        const CommandScript script = CommandScript::parse(command.text, command.hex);
        // The status line belongs to the run while there is one. A valid row leaves it alone, so
        // the last outcome stays readable as the selection moves.
        if (!script.isValid() && !m_runner.isRunning()) {
            m_status->setText(QStringLiteral("%1：%2").arg(command.name, script.error->text()));
        }
    }
    m_filling = filling;
    showButtons();
}

void CommandListWindow::editSelected()
{
    const int row = selectedRow();
    if (m_filling || row < 0) {
        return;
    }
    // All three fields are taken over whichever one was edited; showRow then parses the row again
    // and sets or removes its error mark.
    CommandRow &command = m_rows[row];
    command.name = m_name->text();
    command.text = m_text->toPlainText();
    command.hex = m_hex->isChecked();
    showRow(row);
    const CommandScript script = CommandScript::parse(command.text, command.hex);
    if (!m_runner.isRunning()) {
        m_status->setText(script.isValid()
                ? QString()
                : QStringLiteral("%1：%2").arg(command.name, script.error->text()));
    }
    changed();
}

void CommandListWindow::showStep(int run, int step)
{
    // A plain payload has no steps to show. Steps count from 1, so step 1 is steps[0], and a
    // number outside the list is ignored.
    if (m_runningRow < 0 || m_runningRow >= m_rows.size() || !m_script.sequence || step < 1
        || step > m_script.steps.size()) {
        return;
    }
    // The label goes in with the last arg(), so a % sign in it is not taken for a placeholder. The
    // second run of three at step 1 reads "第 2 次 第 1 步" and the label.
    const QString label = m_script.steps[step - 1].label;
    const QString progress = m_timesAsked == 1
        ? QStringLiteral("第 %1 步 %2").arg(step).arg(label)
        : QStringLiteral("第 %1 次 第 %2 步 %3").arg(run).arg(step).arg(label);
    QTableWidgetItem *item = m_table->item(m_runningRow, NameColumn);
    m_filling = true;
    // Both texts go in with one arg() call, so a "%2" in the command's name is not replaced by the
    // progress.
    item->setText(QStringLiteral("▶ %1（%2）").arg(m_rows[m_runningRow].name, progress));
    item->setData(Qt::AccessibleTextRole, columnNames[NameColumn] + u' ' + item->text());
    m_filling = false;
    m_status->setText(QStringLiteral("运行中：%1").arg(progress));
}

void CommandListWindow::showRunEnd(const SequenceRunner::Result &result)
{
    m_status->setText(m_timesAsked == 1
            ? result.text()
            : QStringLiteral("第 %1 次：%2").arg(result.run).arg(result.text()));
}

void CommandListWindow::showFinished(const SequenceRunner::Summary &summary)
{
    const int row = m_runningRow;
    m_runningRow = -1;
    // Redrawing the row takes the ▶ and the progress off its name.
    if (row >= 0 && row < m_rows.size()) {
        showRow(row);
    }
    // A row run once keeps the result showRunEnd wrote; the summary replaces it only when another
    // number of times was asked and at least one run is counted.
    if (m_timesAsked != 1 && summary.runs > 0) {
        m_status->setText(summary.text());
    }
    showButtons();
}

void CommandListWindow::showButtons()
{
    const bool any = selectedRow() >= 0;
    const bool running = m_runner.isRunning();
    // Send, run and stop stay where Tab finds them; a click that cannot act says so or does
    // nothing.
    m_remove->setEnabled(any && !running);
    m_up->setEnabled(any && !running);
    m_down->setEnabled(any && !running);
    // The editors stay open during a run, since showStep takes its labels from m_script and not
    // from the row.
    m_name->setEnabled(any);
    m_text->setEnabled(any);
    m_hex->setEnabled(any);
}

void CommandListWindow::changed()
{
    // Callers update m_rows first, so a listener that reads rowsJson on the signal gets the new
    // rows.
    showButtons();
    Q_EMIT rowsChanged();
}

void CommandListWindow::refuse(const QString &text)
{
    auto *box = new QMessageBox(
        QMessageBox::Critical, QStringLiteral("提示"), text, QMessageBox::Ok, this);
    // open() returns at once, so the box outlives this call and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

int CommandListWindow::selectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    // Whole rows are selected, one at a time, so the first range's top is the selected row.
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}
