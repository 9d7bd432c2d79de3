/*
 * Shows the ports beside the adapters found and writes the chosen adapter into the port table for
 * the chosen port. The adapters' changed signal refills the lower table and their scanned signal
 * the upper one, so both follow the hardware while the window is open. m_shown holds the adapters
 * in the order of the lower table's rows, and a row number is the only tie between them, so the
 * two must change together and the table must not be sorted on its own. A successful write
 * refreshes the ports and then emits tableWritten; a failed one opens a message and changes
 * nothing shown.
 */
#include "serial/PortMapWindow.h"

#include "components/PortTable.h"
#include "components/SerialChoices.h"
#include "components/SerialPortComponent.h"
#include "serial/PortDescription.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order must match the captions given to table() in the constructor; PortColumns comes last
// and so equals the number of columns.
enum PortColumn { PortName, PortDevice, PortPresent, PortAdapter, PortColumns };
// These follow the order of the adapter table's captions in the same way.
enum AdapterColumn {
    AdapterLink,
    AdapterDevice,
    AdapterProduct,
    AdapterMaker,
    AdapterSerial,
    AdapterIds,
    AdapterColumns
};

QTableWidget *table(
    QWidget *parent, const char *name, const QString &accessibleName, const QStringList &captions)
{
    // One column is made for each caption, and the parent owns the table.
    auto *result = new QTableWidget(0, int(captions.size()), parent);
    result->setObjectName(QLatin1String(name));
    result->setAccessibleName(accessibleName);
    result->setHorizontalHeaderLabels(captions);
    result->setSelectionBehavior(QAbstractItemView::SelectRows);
    result->setSelectionMode(QAbstractItemView::SingleSelection);
    result->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control; the arrows move within it.
    result->setTabKeyNavigation(false);
    result->verticalHeader()->hide();
    // Device paths and links are long and told apart by their ends.
    result->setWordWrap(false);
    result->setTextElideMode(Qt::ElideMiddle);
    result->horizontalHeader()->setStretchLastSection(true);
    return result;
}

// Sets a cell's text only when it differs, so a scan that found nothing new moves nothing.
void setCell(QTableWidget *table, int row, int column, const QString &text)
{
    QTableWidgetItem *cell = table->item(row, column);
    if (!cell) {
        table->setItem(row, column, new QTableWidgetItem(text));
    } else if (cell->text() != text) {
        cell->setText(text);
    }
}

// Each column as wide as its texts, up to a width that leaves room for the others.
void fitColumns(QTableWidget *table)
{
    table->resizeColumnsToContents();
    for (int column = 0; column < table->columnCount(); ++column) {
        // A column measured at 500 pixels becomes 320, one of 120 keeps its width.
        table->setColumnWidth(column, std::min(table->columnWidth(column), 320));
    }
}

// What is written to the port table and also what identifies an adapter between scans. The by-id
// link is preferred because it names the adapter itself, while a device node's number can change
// when it is plugged in again.
QString linkOrDevice(const SerialAdapter &adapter)
{
    return adapter.byIdLink.isEmpty() ? adapter.device : adapter.byIdLink;
}

} // namespace

PortMapWindow::PortMapWindow(
    SerialAdapters &adapters, const SerialPortComponent &port, QString tablePath, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_adapters(adapters)
    , m_port(port)
    , m_tablePath(std::move(tablePath))
{
    setObjectName(QStringLiteral("PortMapWindow"));
    setWindowTitle(QStringLiteral("端口映射"));
    setAccessibleName(QStringLiteral("端口映射"));

    auto *portsLabel = new QLabel(QStringLiteral("端口(&P)："), this);
    m_ports = table(this, "PortMapPorts", QStringLiteral("端口"),
        { QStringLiteral("端口"), QStringLiteral("设备"), QStringLiteral("状态"),
            QStringLiteral("适配器") });
    // Both ends count, hence the 1. The rows stay fixed from here on: row 0 is FirstPort, and
    // showPorts and mapSelected convert by that offset.
    m_ports->setRowCount(SerialChoices::LastPort - SerialChoices::FirstPort + 1);
    // The buddy receives the focus when the label's mnemonic is pressed, here Alt+P.
    portsLabel->setBuddy(m_ports);

    auto *adaptersLabel = new QLabel(QStringLiteral("找到的适配器(&A)："), this);
    m_adapterTable = table(this, "PortMapAdapters", QStringLiteral("找到的适配器"),
        { QStringLiteral("by-id 链接"), QStringLiteral("设备"), QStringLiteral("产品"),
            QStringLiteral("厂商"), QStringLiteral("序列号"), QStringLiteral("VID:PID") });
    adaptersLabel->setBuddy(m_adapterTable);

    m_map = new QPushButton(QStringLiteral("映射到所选端口(&M)"), this);
    m_map->setObjectName(QStringLiteral("PortMapApply"));
    m_map->setAccessibleDescription(QStringLiteral("把所选端口在端口表中的一行改为所选适配器"));
    m_close = new QPushButton(QStringLiteral("关闭(&C)"), this);
    m_close->setObjectName(QStringLiteral("PortMapClose"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_map);
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(portsLabel);
    // With the 2 of the adapter table, spare height is shared 3 to 2.
    layout->addWidget(m_ports, 3);
    layout->addWidget(adaptersLabel);
    layout->addWidget(m_adapterTable, 2);
    layout->addLayout(buttons);
    setTabOrder(m_ports, m_adapterTable);
    setTabOrder(m_adapterTable, m_map);
    setTabOrder(m_map, m_close);
    resize(900, 600);

    // The slots use both tables and the map button, so these connections and the first fill come
    // after all of them exist.
    connect(m_map, &QPushButton::clicked, this, &PortMapWindow::mapSelected);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_ports, &QTableWidget::itemSelectionChanged, this, &PortMapWindow::updateMapButton);
    connect(
        m_adapterTable, &QTableWidget::itemSelectionChanged, this, &PortMapWindow::updateMapButton);
    connect(&adapters, &SerialAdapters::changed, this, &PortMapWindow::showAdapters);
    connect(&adapters, &SerialAdapters::scanned, this, &PortMapWindow::showPorts);
    showAdapters();
    showPorts();
    updateMapButton();
}

void PortMapWindow::mapSelected()
{
    const int port = m_ports->currentRow() + SerialChoices::FirstPort;
    const int chosen = m_adapterTable->currentRow();
    // The button is enabled by selection, but the rows read here are the current ones, so both are
    // checked before m_shown is indexed.
    if (m_ports->currentRow() < 0 || chosen < 0 || chosen >= m_shown.size()) {
        return;
    }
    QString reason;
    if (!PortTable::writeDevice(m_tablePath, port, linkOrDevice(m_shown[chosen]), &reason)) {
        showWriteFailure(reason);
        return;
    }
    showPorts();
    Q_EMIT tableWritten();
}

void PortMapWindow::showPorts()
{
    for (int row = 0; row < m_ports->rowCount(); ++row) {
        const int port = row + SerialChoices::FirstPort;
        const QString device = m_port.DevicePath(port);
        // For a link, exists looks at its target, so a link left behind by an unplugged adapter
        // counts as absent.
        const bool present = QFileInfo::exists(device);
        const std::optional<SerialAdapter> adapter = m_adapters.find(device);
        setCell(m_ports, row, PortName, SerialChoices::portItem(port));
        setCell(m_ports, row, PortDevice, device);
        setCell(
            m_ports, row, PortPresent, present ? QStringLiteral("存在") : QStringLiteral("不存在"));
        // Trimming removes the blank left over when the product or the serial number is empty;
        // with both empty the cell is empty.
        setCell(m_ports, row, PortAdapter,
            adapter ? QStringList { adapter->product, adapter->serialNumber }.join(u' ').trimmed()
                    : QString());
        const QString description
            = PortDescription(SerialChoices::portItem(port), device, present, adapter);
        for (int column = 0; column < PortColumns; ++column) {
            // The cells exist by now because setCell creates missing ones, even for empty text; a
            // column added to PortColumn without a setCell above would give a null item here.
            m_ports->item(row, column)->setToolTip(description);
        }
    }
    fitColumns(m_ports);
}

void PortMapWindow::showAdapters()
{
    // The chosen adapter stays chosen wherever it moves in the list.
    const int chosen = m_adapterTable->currentRow();
    // Taken as text before m_shown is replaced, since afterwards the old row number may point to
    // another adapter or past the end.
    const QString chosenDevice
        = chosen >= 0 && chosen < m_shown.size() ? linkOrDevice(m_shown[chosen]) : QString();
    m_shown = m_adapters.list();
    // Rows added here have no items yet; setCell makes them. Surplus rows go together with their
    // items.
    m_adapterTable->setRowCount(int(m_shown.size()));
    int again = -1;
    for (int row = 0; row < m_shown.size(); ++row) {
        const SerialAdapter &adapter = m_shown[row];
        setCell(m_adapterTable, row, AdapterLink, adapter.byIdLink);
        setCell(m_adapterTable, row, AdapterDevice, adapter.device);
        setCell(m_adapterTable, row, AdapterProduct, adapter.product);
        setCell(m_adapterTable, row, AdapterMaker, adapter.manufacturer);
        setCell(m_adapterTable, row, AdapterSerial, adapter.serialNumber);
        setCell(m_adapterTable, row, AdapterIds, UsbIdText(adapter));
        if (!chosenDevice.isEmpty() && linkOrDevice(adapter) == chosenDevice) {
            again = row;
        }
    }
    fitColumns(m_adapterTable);
    // Qt keeps a selection by position and not by content, so it has to be moved to the adapter's
    // new row.
    if (again >= 0) {
        m_adapterTable->selectRow(again);
    } else {
        m_adapterTable->clearSelection();
        // clearSelection leaves the current cell in place. Without this, the next refresh would
        // read that row as the chosen adapter and select one the user never picked.
        m_adapterTable->setCurrentCell(-1, -1);
    }
    // Selecting a row that is already selected sends no signal, so the button is brought up to
    // date here in any case.
    updateMapButton();
}

void PortMapWindow::updateMapButton()
{
    // Selected items are counted, not current rows, because a current cell can remain when nothing
    // is selected.
    m_map->setEnabled(
        !m_ports->selectedItems().isEmpty() && !m_adapterTable->selectedItems().isEmpty());
}

void PortMapWindow::showWriteFailure(const QString &reason)
{
    // Told without waiting: the window and the main one go on meanwhile.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("端口映射"),
        QStringLiteral("端口表无法写入。"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("PortMapWriteFailure"));
    box->setInformativeText(QStringLiteral("文件：%1\n原因：%2").arg(m_tablePath, reason));
    // open() returns at once, so the box must outlive this method. It deletes itself when closed;
    // otherwise each failure would leave one behind until the window goes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
