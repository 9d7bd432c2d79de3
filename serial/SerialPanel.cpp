/*
 * Turns clicks on the serial panel into calls on the session and its port component, and turns
 * what the session reports back into the state of the controls. An open click composes the
 * settings from the lists, opens the port, then applies them; a lost or returned port arrives as a
 * signal and brings the same controls into line. COMPortOn is the panel's own record of whether
 * the next click opens or closes, so each path that changes the port must set it too. Beside this
 * the panel keeps the port items' descriptions current from the adapter scan and the port table,
 * and lets the baud list hold one rate beyond its fixed items.
 */
#include "serial/SerialPanel.h"

#include "components/PortUsers.h"
#include "components/SerialAdapters.h"
#include "components/SerialChoices.h"
#include "components/SerialPortComponent.h"
#include "serial/OpenFailureText.h"
#include "serial/PortDescription.h"
#include "serial/PortMapWindow.h"
#include "serial/SerialLineMenu.h"
#include "serial/SerialLinesView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <optional>

namespace {

// Shows an item only when the list has it: a fixed list cannot show anything else.
void selectItem(QComboBox *list, const QString &item)
{
    // findText matches the whole text and gives -1 when the item is absent, in which case the old
    // choice stays.
    const int index = list->findText(item);
    if (index >= 0) {
        list->setCurrentIndex(index);
    }
}

// Copies only the Button brush, group by group, so the button keeps the rest of its palette and
// has the colour while disabled or in an inactive window too.
void setBackColour(QPushButton *button, const QPalette &source)
{
    QPalette palette = button->palette();
    for (const QPalette::ColorGroup group :
        { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setBrush(group, QPalette::Button, source.brush(group, QPalette::Button));
    }
    button->setPalette(palette);
}

} // namespace

SerialPanel::SerialPanel(SerialControls &controls, SerialSession &session, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_session(session)
    , m_port(session.MSComm1())
    , m_view(*controls.serialView)
{
    // The filter catches the tooltip event, so the description is fresh before the tip appears.
    controls.ComPort->installEventFilter(this);
    m_lines = new SerialLineMenu(controls.COMReText, controls.COMSeText, this);
    // The view takes the menu by reference, so the menu must be made first.
    m_lineView = new SerialLinesView(*m_lines, session, m_view, this);
    m_view.attach({ controls.COMCheckReHex, controls.COMCheckSeHex, controls.COMTextTimer,
        controls.COMSend });
    connect(controls.COMOpen, &QPushButton::clicked, this, &SerialPanel::COMOpen_Click);
    connect(controls.COMSend, &QPushButton::clicked, this, &SerialPanel::COMSend_Click);
    connect(controls.ComTest, &QPushButton::clicked, this, &SerialPanel::ComTest_Click);
    // clicked comes from the user alone; a tick set by code does not run the handler.
    connect(controls.COMCheckAuto, &QCheckBox::clicked, this, &SerialPanel::COMCheckAuto_Click);
    connect(&session, &SerialSession::portLost, this, &SerialPanel::MSComm1_OnComm);

    // The port list says which device each item is, kept current as adapters come and go.
    m_adapters = new SerialAdapters({}, this);
    connect(m_adapters, &SerialAdapters::scanned, this, &SerialPanel::describePortItems);
    connect(controls.ComPort, &QComboBox::currentIndexChanged, this,
        [this] { m_controls.ComPort->setToolTip(PortToolTip()); });
    connect(m_lines->portMap, &QAction::triggered, this, &SerialPanel::showPortMap);
    connect(&session, &SerialSession::portBack, this, &SerialPanel::MSComm1_PortBack);
    // Runs for an open by click and for one by reconnecting, so the lost-port mark goes in both
    // cases.
    connect(&session, &SerialSession::openChanged, this, [this](bool open) {
        if (open) {
            m_view.setMark(PanelView::Mark::PortLost, {});
        }
    });
    connect(m_lines->reconnect, &QAction::toggled, this, &SerialPanel::LineReconnect_Toggled);
    connect(m_lines->otherBaud, &QAction::triggered, this, &SerialPanel::LineOtherBaud_Click);
    connect(controls.ComBaud, &QComboBox::currentIndexChanged, this, [this] {
        // Trimmed before the signal, so a listener finds the list already in its final form.
        dropUnchosenBauds();
        Q_EMIT baudChanged();
    });
}

bool SerialPanel::PrimeComponent()
{
    // The chain stops at the first refusal, and the values after it are then not set.
    return m_port.setCommPort(6) && m_port.setSettings(QStringLiteral("115200,n,8,1"))
        && m_port.setInBufferSize(1024) && m_port.setOutBufferSize(4096)
        && m_port.setInBufferCount(0) && m_port.setOutBufferCount(0);
}

void SerialPanel::COMOpen_Click()
{
    // Also when closing: the list is disabled while open, so it names the open port.
    if (const std::optional<int> port
        = SerialChoices::portNumber(m_controls.ComPort->currentText())) {
        m_port.setCommPort(*port);
    }
    // Read before the port is touched, so what is applied later is what the lists showed at the
    // click.
    const QString settings = composedSettings();
    m_controls.COMPortOn = !m_controls.COMPortOn;

    if (m_controls.COMPortOn) {
        m_port.setOutBufferSize(1024);
        m_port.setInBufferSize(1024);
        m_port.setInputMode(SerialPortComponent::InputModeBinary);
        m_port.setInputLen(0);
        m_port.setInBufferCount(0);
        m_port.setSThreshold(1);
        m_port.setRThreshold(1);
        if (!m_session.setPortOpen(true)) {
            // The flag was flipped before the attempt; without this the next click would try to
            // close a port that never opened.
            m_controls.COMPortOn = false;
            showOpenFailure();
            return;
        }
        showOpenState();
        showSharedNotice();
        // The port opened with the settings it held; the chosen ones apply from here.
        if (!m_port.setSettings(settings)) {
            // Refused settings do not close the port. The lists are turned to what it really runs
            // at, since they are disabled now and the user could not correct them.
            showSettingsInForce();
        }
        return;
    }

    if (m_session.setPortOpen(false)) {
        return;
    }
    showClosedState();
}

bool SerialPanel::SendBoxReady()
{
    return m_view.sendBoxReady();
}

void SerialPanel::SendSerialBox()
{
    // In the form ticked; a file on its way has the line to itself.
    m_view.sendBox();
}

void SerialPanel::COMSend_Click()
{
    SendSerialBox();
}

void SerialPanel::ComTest_Click()
{
    // Recorded as it goes, but not counted.
    m_session.send(QByteArrayLiteral("+++"), Traffic::Origin::Probe);
}

void SerialPanel::COMCheckAuto_Click()
{
    // With the port closed the tick stays in the box, but nothing is started.
    if (!m_session.isOpen()) {
        return;
    }
    // The box has already changed when clicked arrives, so this is the new state.
    const bool on = m_controls.COMCheckAuto->isChecked();
    if (on) {
        m_view.startAutoSending();
    }
    // Called for both states, as the same two buttons are involved when auto sending starts and
    // when it ends.
    m_view.showAutoSending(on, { m_controls.COMOpen, m_controls.COMSend });
}

void SerialPanel::MSComm1_OnComm()
{
    // The port closed itself; the panel must not keep offering a port that is gone.
    m_controls.COMPortOn = false;
    showClosedState();
    // Neither the interval field nor the open button is covered by showClosedState; both must be
    // usable again, whatever auto sending left them as.
    m_controls.COMTextTimer->setEnabled(true);
    m_controls.COMOpen->setEnabled(true);
    showPortLost();
}

void SerialPanel::MSComm1_PortBack()
{
    // The lists may have changed meanwhile; they show what the port opened with.
    m_controls.COMPortOn = true;
    selectItem(m_controls.ComPort, SerialChoices::portItem(m_port.CommPort()));
    showSettingsInForce();
    showOpenState();
    showSharedNotice();
}

void SerialPanel::LineReconnect_Toggled(bool on)
{
    m_session.setReconnects(on);
}

void SerialPanel::LineOtherBaud_Click()
{
    QInputDialog dialog(m_controls.COMOpen->window());
    dialog.setObjectName(QStringLiteral("COMOtherBaud"));
    dialog.setWindowTitle(QStringLiteral("其他波特率"));
    dialog.setLabelText(QStringLiteral("波特率（%1 – %2）：")
                            .arg(SerialChoices::MinBaud)
                            .arg(SerialChoices::MaxBaud));
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setIntRange(SerialChoices::MinBaud, SerialChoices::MaxBaud);
    // Starts from the current rate where customBaud gives one, otherwise from the upper limit.
    dialog.setIntValue(SerialChoices::customBaud(baud()).value_or(SerialChoices::MaxBaud));
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // Cancelling leaves both the port and the list as they were.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const QString rate = QString::number(dialog.intValue());
    // The baud list is disabled while the port is open, so the port is asked first and the list
    // follows only if it agrees. Just the first field changes: "115200,n,8,1" with 250000 entered
    // becomes "250000,n,8,1".
    if (m_session.isOpen()) {
        QStringList fields = m_port.Settings().split(u',');
        fields[0] = rate;
        if (!m_port.setSettings(fields.join(u','))) {
            showRateRefused(rate);
            return;
        }
    }
    chooseBaud(rate);
}

QString SerialPanel::baud() const
{
    return m_controls.ComBaud->currentText();
}

// Selects a rate already in the list, or appends it first if isBaudChoice takes it. Selecting
// emits currentIndexChanged, whose handler calls dropUnchosenBauds, so an earlier extra rate goes
// as the new one comes.
void SerialPanel::chooseBaud(const QString &rate)
{
    QComboBox *list = m_controls.ComBaud;
    int index = list->findText(rate);
    if (index < 0) {
        if (!SerialChoices::isBaudChoice(rate)) {
            return;
        }
        list->addItem(rate);
        index = list->count() - 1;
    }
    list->setCurrentIndex(index);
}

// Removes the appended rates except the chosen one; the fixed items are never touched. With 12
// fixed items, extras at 12 and 13 and 13 chosen, item 12 is removed and the choice moves to 12.
void SerialPanel::dropUnchosenBauds()
{
    QComboBox *list = m_controls.ComBaud;
    const int ownItems = int(SerialChoices::baudItems().size());
    // From the end down, so a removal does not shift the items still to be looked at. Removing one
    // below the choice moves the current index and can run this again from the signal; that inner
    // run finds nothing left to remove.
    for (int index = list->count() - 1; index >= ownItems; --index) {
        if (index != list->currentIndex()) {
            list->removeItem(index);
        }
    }
}

// Read from the item's data, which describePortItems fills; empty until it has run or when nothing
// is selected.
QString SerialPanel::PortToolTip() const
{
    return m_controls.ComPort->currentData(Qt::ToolTipRole).toString();
}

void SerialPanel::describePortItems()
{
    QComboBox *list = m_controls.ComPort;
    for (int index = 0; index < list->count(); ++index) {
        const QString item = list->itemText(index);
        const std::optional<int> port = SerialChoices::portNumber(item);
        if (!port) {
            continue;
        }
        // The path is asked for each time, so a changed port table is followed.
        const QString device = m_port.DevicePath(*port);
        const QString description
            = PortDescription(item, device, QFileInfo::exists(device), m_adapters->find(device));
        // Set only when it changed: a screen reader is told of every change.
        if (list->itemData(index, Qt::ToolTipRole).toString() != description) {
            list->setItemData(index, description, Qt::ToolTipRole);
            list->setItemData(index, description, Qt::AccessibleDescriptionRole);
        }
    }
    // The list's own tooltip is a separate copy, and the index signal does not fire when only an
    // item's data changed.
    list->setToolTip(PortToolTip());
}

void SerialPanel::setPortTablePath(const QString &path)
{
    m_portTablePath = path;
    // Deleting the old watcher also ends its connections, so a second call does not leave two sets
    // of handlers. Deleting null on the first call does nothing.
    delete m_tableWatcher;
    m_tableWatcher = new QFileSystemWatcher(this);
    // An editor may save by writing in place or by putting a new file there: the folder sees
    // the second, the file the first.
    const QFileInfo table(path);
    // addPath works only on what exists, so the folder and the file are each checked; a table
    // created later is picked up through the folder.
    if (table.dir().exists()) {
        m_tableWatcher->addPath(table.absolutePath());
    }
    if (table.exists()) {
        m_tableWatcher->addPath(path);
    }
    const auto lookAgain = [this] {
        // The watcher drops a file that is removed or replaced, so after such a save the path is
        // added again; otherwise later edits in place would go unseen.
        if (!m_tableWatcher->files().contains(m_portTablePath)
            && QFileInfo::exists(m_portTablePath)) {
            m_tableWatcher->addPath(m_portTablePath);
        }
        describePortItems();
        // The window deletes itself on closing and the QPointer then turns null, so this is true
        // only while a map exists.
        if (m_portMap) {
            m_portMap->showPorts();
        }
    };
    connect(m_tableWatcher, &QFileSystemWatcher::fileChanged, this, lookAgain);
    connect(m_tableWatcher, &QFileSystemWatcher::directoryChanged, this, lookAgain);
}

void SerialPanel::showPortMap()
{
    if (!m_portMap) {
        m_portMap
            = new PortMapWindow(*m_adapters, m_port, m_portTablePath, m_controls.COMOpen->window());
        // Closing destroys the window, and the next call builds a new one with the table path of
        // that time.
        m_portMap->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_portMap, &PortMapWindow::tableWritten, this, &SerialPanel::describePortItems);
    }
    m_portMap->show();
    m_portMap->raise();
    m_portMap->activateWindow();
}

bool SerialPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Looked at again when shown, so an edit of the port table shows at once.
    if (watched == m_controls.ComPort && event->type() == QEvent::ToolTip) {
        describePortItems();
    }
    // The base class returns false, so the event goes on to the list and the tooltip still shows.
    return QObject::eventFilter(watched, event);
}

// Gives baud, parity, data bits and stop bits joined by commas, the form of "115200,n,8,1".
// showSettingsInForce takes the fields apart in the same order, so the two must change together.
QString SerialPanel::composedSettings() const
{
    return QStringList { m_controls.ComBaud->currentText(),
        SerialChoices::parityCode(m_controls.ComVerify->currentText()),
        m_controls.ComData->currentText(), m_controls.ComStop->currentText() }
        .join(u',');
}

void SerialPanel::showOpenState()
{
    m_controls.COMOpen->setText(QStringLiteral("关闭"));
    m_controls.COMSend->setEnabled(true);
    m_controls.ComTest->setEnabled(true);
    // The port and its settings are locked while open; COMOpen_Click relies on the port list still
    // naming the open port.
    m_controls.ComPort->setEnabled(false);
    m_controls.ComBaud->setEnabled(false);
    m_controls.ComVerify->setEnabled(false);
    m_controls.ComData->setEnabled(false);
    m_controls.ComStop->setEnabled(false);
    QPalette red;
    red.setColor(QPalette::Button, QColor(255, 0, 0));
    setBackColour(m_controls.ComTest, red);
    // The style draws a raised button's colour as a lightened gradient, red as pink; a flat
    // one shows the background it is filled with as it is.
    m_controls.ComTest->setFlat(true);
}

void SerialPanel::showClosedState()
{
    m_controls.COMOpen->setText(QStringLiteral("打开"));
    m_controls.COMSend->setEnabled(false);
    m_controls.ComTest->setEnabled(false);
    m_controls.ComPort->setEnabled(true);
    m_controls.ComBaud->setEnabled(true);
    m_controls.ComVerify->setEnabled(true);
    m_controls.ComData->setEnabled(true);
    m_controls.ComStop->setEnabled(true);
    // Takes the colour the application gives this kind of widget, which undoes the red without
    // storing the old palette.
    setBackColour(m_controls.ComTest, QApplication::palette(m_controls.ComTest));
    m_controls.ComTest->setFlat(false);
}

void SerialPanel::showSettingsInForce()
{
    const QStringList fields = m_port.Settings().split(u',');
    // The fields are read by index below, so a text without exactly four leaves the lists alone.
    if (fields.size() != 4) {
        return;
    }
    // The rate may lie outside the fixed items, so it goes through chooseBaud, which can add it;
    // the other lists only select what they have.
    chooseBaud(fields[0]);
    selectItem(m_controls.ComVerify, SerialChoices::parityItem(fields[1]));
    selectItem(m_controls.ComData, fields[2]);
    selectItem(m_controls.ComStop, fields[3]);
}

void SerialPanel::showOpenFailure()
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("提示"),
        QStringLiteral("无此端口，或此端口被占用！"), QMessageBox::Ok,
        m_controls.COMOpen->window());
    box.setInformativeText(OpenFailureText(m_port.lastOpenFailure()));
    // Blocks until answered. The caller has already reset COMPortOn, so the panel's state is right
    // while the box is up.
    box.exec();
}

void SerialPanel::showSharedNotice()
{
    const QList<PortUsers::Process> others = m_port.sharedWith();
    // An earlier notice is closed even when nobody shares the port now, so at most one is up and
    // it is about the latest open.
    if (m_sharedNotice) {
        m_sharedNotice->close();
    }
    if (others.isEmpty()) {
        return;
    }
    QStringList names;
    for (const PortUsers::Process &other : others) {
        // A process without a known name is listed by its number alone.
        names << (other.name.isEmpty()
                ? QStringLiteral("PID %1").arg(other.pid)
                : QStringLiteral("%1（PID %2）").arg(other.name).arg(other.pid));
    }
    // The port is open and in use; the box only tells, and waits for nothing.
    m_sharedNotice = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"),
        QStringLiteral("此端口已被另一个程序打开。"), QMessageBox::Ok,
        m_controls.COMOpen->window());
    m_sharedNotice->setObjectName(QStringLiteral("COMSharedNotice"));
    // Both texts go in through one arg call, so a percent sign in the path is not taken for a
    // placeholder.
    m_sharedNotice->setInformativeText(
        QStringLiteral("设备：%1\n打开它的程序：%2\n\n端口照常打开；"
                       "同时读取的程序会分走线路上收到的数据。")
            .arg(m_port.DevicePath(m_port.CommPort()), names.join(QStringLiteral("、"))));
    m_sharedNotice->setAttribute(Qt::WA_DeleteOnClose);
    m_sharedNotice->setWindowModality(Qt::NonModal);
    m_sharedNotice->show();
}

void SerialPanel::showRateRefused(const QString &rate)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("提示"),
        QStringLiteral("此端口不接受波特率 %1。").arg(rate), QMessageBox::Ok,
        m_controls.COMOpen->window());
    // Read after the refused setSettings, with no other port call between, so the reason belongs
    // to this rate.
    box.setInformativeText(m_port.settingsFailure());
    box.exec();
}

void SerialPanel::showPortLost()
{
    const QString toolTip
        = QStringLiteral("%1 的设备 %2 于 %3 断开")
              .arg(SerialChoices::portItem(m_port.CommPort()), m_session.lostDevice(),
                  m_session.lostAt().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // The mark stays in the caption until openChanged reports an open port, which clears it.
    m_view.setMark(PanelView::Mark::PortLost, QStringLiteral(" ● 端口已断开"), toolTip);
}
