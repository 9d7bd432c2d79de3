#include "app/BenchKeeper.h"

#include "app/Form1.h"
#include "components/SerialChoices.h"
#include "net/NetworkPanel.h"
#include "serial/SerialPanel.h"
#include "widgets/PanelFiles.h"
#include "widgets/TextArea.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

namespace {

void setText(QLineEdit *field, const std::optional<QString> &text)
{
    if (text) {
        field->setText(*text);
    }
}

void setText(TextArea *box, const std::optional<QString> &text)
{
    if (text) {
        box->setText(*text);
    }
}

// As a click sets it, so the box's own handler runs; a box that is switched off takes no click.
void tick(QCheckBox *box, const std::optional<bool> &ticked)
{
    if (ticked && *ticked != box->isChecked()) {
        box->click();
    }
}

void select(QComboBox *list, const std::optional<QString> &item)
{
    const int index = item ? list->findText(*item) : -1;
    if (index >= 0) {
        list->setCurrentIndex(index);
    }
}

} // namespace

BenchKeeper::BenchKeeper(Form1 &form, const QString &path, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_settings(path)
{
    m_writeSoon.setSingleShot(true);
    m_writeSoon.setInterval(WriteDelayMs);
    connect(&m_writeSoon, &QTimer::timeout, this, &BenchKeeper::writeChanges);
}

void BenchKeeper::restore()
{
    apply(m_settings.read());
    m_kept = shown();
    watchControls();
}

void BenchKeeper::shareFolders(const PanelFiles &from)
{
    m_settings.setRecordingFolder(from.lastRecordingFolder());
    m_settings.setFilesFolder(from.lastFileFolder());
    for (PanelFiles *files : { &m_form.networkPanel()->files(), &m_form.serialPanel()->files() }) {
        files->setLastRecordingFolder(from.lastRecordingFolder());
        files->setLastFileFolder(from.lastFileFolder());
    }
    m_foldersChanged = true;
    noteChange();
}

void BenchKeeper::apply(const BenchState &bench)
{
    // The network panel: its peer, then its mode as the mode boxes' clicks set it, which switches
    // the panel's buttons. With both modes kept, the second box is off by then and stays unticked.
    setText(m_form.TCPIP, bench.address);
    setText(m_form.TCPPort, bench.port);
    tick(m_form.TCPCheckUDP, bench.udpMode);
    tick(m_form.TCPCheckServer, bench.serverMode);
    tick(m_form.TCPCheckReHex, bench.network.showHex);
    tick(m_form.TCPCheckSeHex, bench.network.sendHex);
    setText(m_form.TCPTextTimer, bench.network.period);
    setText(m_form.TCPSeText, bench.network.sendText);

    // The serial panel: its lists in the order load selects them, then its boxes.
    select(m_form.ComPort,
        bench.comPort ? std::optional<QString>(SerialChoices::portItem(*bench.comPort))
                      : std::nullopt);
    select(m_form.ComBaud, bench.baud);
    select(m_form.ComVerify, bench.parity);
    select(m_form.ComStop, bench.stopBits);
    select(m_form.ComData, bench.dataBits);
    tick(m_form.COMCheckReHex, bench.serial.showHex);
    tick(m_form.COMCheckSeHex, bench.serial.sendHex);
    setText(m_form.COMTextTimer, bench.serial.period);
    setText(m_form.COMSeText, bench.serial.sendText);

    // Where the dialogs of both panels start.
    for (PanelFiles *files : { &m_form.networkPanel()->files(), &m_form.serialPanel()->files() }) {
        if (!m_settings.recordingFolder().isEmpty()) {
            files->setLastRecordingFolder(m_settings.recordingFolder());
        }
        if (!m_settings.filesFolder().isEmpty()) {
            files->setLastFileFolder(m_settings.filesFolder());
        }
    }
}

BenchState BenchKeeper::shown() const
{
    BenchState bench;
    bench.address = m_form.TCPIP->text();
    bench.port = m_form.TCPPort->text();
    bench.udpMode = m_form.TCPCheckUDP->isChecked();
    bench.serverMode = m_form.TCPCheckServer->isChecked();
    bench.network.sendHex = m_form.TCPCheckSeHex->isChecked();
    bench.network.showHex = m_form.TCPCheckReHex->isChecked();
    bench.network.period = m_form.TCPTextTimer->text();
    bench.network.sendText = m_form.TCPSeText->Text();

    bench.comPort = SerialChoices::portNumber(m_form.ComPort->currentText());
    bench.baud = m_form.ComBaud->currentText();
    bench.parity = m_form.ComVerify->currentText();
    bench.dataBits = m_form.ComData->currentText();
    bench.stopBits = m_form.ComStop->currentText();
    bench.serial.sendHex = m_form.COMCheckSeHex->isChecked();
    bench.serial.showHex = m_form.COMCheckReHex->isChecked();
    bench.serial.period = m_form.COMTextTimer->text();
    bench.serial.sendText = m_form.COMSeText->Text();
    return bench;
}

void BenchKeeper::watchControls()
{
    for (QLineEdit *field :
        { m_form.TCPIP, m_form.TCPPort, m_form.TCPTextTimer, m_form.COMTextTimer }) {
        connect(field, &QLineEdit::textChanged, this, &BenchKeeper::noteChange);
    }
    for (QCheckBox *box : { m_form.TCPCheckUDP, m_form.TCPCheckServer, m_form.TCPCheckSeHex,
             m_form.TCPCheckReHex, m_form.COMCheckSeHex, m_form.COMCheckReHex }) {
        connect(box, &QCheckBox::toggled, this, &BenchKeeper::noteChange);
    }
    for (TextArea *box : { m_form.TCPSeText, m_form.COMSeText }) {
        connect(box, &TextArea::textChanged, this, &BenchKeeper::noteChange);
    }
    for (QComboBox *list :
        { m_form.ComPort, m_form.ComBaud, m_form.ComVerify, m_form.ComData, m_form.ComStop }) {
        connect(list, &QComboBox::currentIndexChanged, this, &BenchKeeper::noteChange);
    }
    for (PanelFiles *files : { &m_form.networkPanel()->files(), &m_form.serialPanel()->files() }) {
        connect(files, &PanelFiles::foldersChanged, this, [this, files] { shareFolders(*files); });
    }
    m_form.installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
        &BenchKeeper::writeChanges);
}

void BenchKeeper::noteChange()
{
    // Not restarted by later changes, so steady typing is written as it goes.
    if (!m_writeSoon.isActive()) {
        m_writeSoon.start();
    }
}

void BenchKeeper::writeChanges()
{
    m_writeSoon.stop();
    const BenchState bench = shown();
    // A change undone, or a box showing the text it was given, leaves the file alone.
    if (bench == m_kept && !m_foldersChanged) {
        return;
    }
    if (m_settings.write(bench)) {
        m_kept = bench;
        m_foldersChanged = false;
    }
}

bool BenchKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_form && event->type() == QEvent::Close) {
        writeChanges();
    }
    return QObject::eventFilter(watched, event);
}
