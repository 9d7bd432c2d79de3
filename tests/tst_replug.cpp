#include "app/Form1.h"
#include "serial/SerialLineMenu.h"
#include "serial/SerialPanel.h"
#include "session/SerialSession.h"
#include "tests/support/Files.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString lostMark = QStringLiteral(" ● 端口已断开");
const QStringList reconnectItem
    = { QStringLiteral("串口线路(&N)"), QStringLiteral("自动重连(&C)") };
// The device back, the port open again within this.
constexpr int backWithinMs = 1000;

// What the panel shows and offers, control by control.
QStringList panelState(const Form1 &form)
{
    QStringList state { QStringLiteral("COMPortOn=%1").arg(form.COMPortOn),
        QStringLiteral("PortOpen=%1").arg(form.MSComm1->PortOpen()),
        QStringLiteral("COMOpen=%1").arg(form.COMOpen->text()),
        QStringLiteral("auto=%1").arg(form.COMCheckAuto->isChecked()) };
    for (const QWidget *control : std::initializer_list<const QWidget *> { form.COMOpen,
             form.COMSend, form.ComTest, form.COMTextTimer, form.COMCheckAuto, form.ComPort,
             form.ComBaud, form.ComVerify, form.ComData, form.ComStop }) {
        state << control->objectName() + QStringLiteral(" enabled=%1").arg(control->isEnabled());
    }
    return state;
}

// The events of a recording's .log, in order.
QStringList logEvents(const QString &path)
{
    QStringList events;
    const QStringList lines = QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const qsizetype at = line.indexOf(QStringLiteral(" -- "));
        if (at >= 0) {
            events << line.mid(at + 4);
        }
    }
    return events;
}

} // namespace

// An adapter pulled and plugged in again, played by a pty whose master closes and a new pty
// whose slave the same link then names, as a by-id link follows its adapter.
class tst_Replug : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void reconnectsWhenTheDeviceComesBack_data();
    void reconnectsWhenTheDeviceComesBack();
    void staysClosedWithoutReconnect();
    void openClickTakesTheMarkAway();
    void lostPortComesBackAfterAnotherWasTried();

private:
    Form1 &form() { return m_window->form(); }
    SerialSession &session() { return *form().serialSession(); }
    QString receiveTitle() { return form().Frame7->title(); }
    bool openPort();
    // Pulls the adapter: the old pty's far end hangs up and the link points nowhere.
    void pullAdapter();
    // Plugs a new adapter in at the link.
    bool plugAdapter();

    std::unique_ptr<SerialWindow> m_window;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PtyPair> m_pulled;
    PtyPair *m_pty = nullptr;
    std::unique_ptr<PtyPair> m_plugged;
    QString m_link;
};

void tst_Replug::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
    m_answerer = std::make_unique<ModalAnswerer>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_pty = &m_window->pty();
    m_link = m_dir->filePath(QStringLiteral("usb-Bench_Adapter_0001-if00-port0"));
    QVERIFY(QFile::link(m_pty->slavePath(), m_link));
    QVERIFY(m_window->pointPort(1, m_link));
}

void tst_Replug::cleanup()
{
    m_window.reset();
    m_plugged.reset();
    m_answerer.reset();
    m_dir.reset();
}

bool tst_Replug::openPort()
{
    click(form().COMOpen);
    return form().COMPortOn && form().MSComm1->PortOpen();
}

void tst_Replug::pullAdapter()
{
    m_pty->closeMaster();
    QFile::remove(m_link);
}

bool tst_Replug::plugAdapter()
{
    m_plugged = std::make_unique<PtyPair>();
    m_pty = m_plugged.get();
    return m_pty->isValid() && QFile::link(m_pty->slavePath(), m_link);
}

void tst_Replug::reconnectsWhenTheDeviceComesBack_data()
{
    QTest::addColumn<bool>("onWhileLost");
    // The link names something that does not open yet, as a node does before udev gives it
    // its group.
    QTest::addColumn<bool>("notReadyFirst");
    QTest::newRow("on before the loss") << false << false;
    QTest::newRow("turned on while lost") << true << false;
    QTest::newRow("device not ready at first") << false << true;
}

// The port opens again by itself, as an open click leaves it, and the recording and automatic
// sending carry on across the gap.
void tst_Replug::reconnectsWhenTheDeviceComesBack()
{
    QFETCH(bool, onWhileLost);
    QFETCH(bool, notReadyFirst);

    QAction *reconnect = form().serialPanel()->lineMenu().reconnect;
    if (!onWhileLost) {
        QVERIFY(pickFromMenu(form().COMReText, reconnectItem));
        QVERIFY(reconnect->isChecked());
    }
    QVERIFY(openPort());
    m_answerer->paths << m_dir->path();
    QVERIFY(pickFromMenu(form().COMReText, QStringLiteral("记录到文件(&L)…")));
    PanelView &view = form().serialPanel()->view();
    QVERIFY(view.isRecording());
    const QStringList files = view.recordingFiles();
    QCOMPARE(files.size(), 3);

    form().COMSeText->setText(QStringLiteral("ping"));
    form().COMTextTimer->setText(QStringLiteral("50"));
    click(form().COMCheckAuto);
    QCOMPARE(m_pty->read(4), QByteArray("ping"));
    QVERIFY(m_pty->write("before"));
    QTRY_COMPARE(form().COMRxCount(), 6);

    pullAdapter();
    QTRY_VERIFY_WITH_TIMEOUT(!form().COMPortOn, 1000);
    QCOMPARE(receiveTitle(),
        QStringLiteral("COM接收区") + PanelView::RecordingMark.toString() + lostMark);
    QVERIFY(form().Frame7->toolTip().contains(m_link));
    QVERIFY(form().Frame7->toolTip().contains(session().lostAt().toString("yyyy-MM-dd HH:mm:ss")));
    QVERIFY(session().isLost());
    if (onWhileLost) {
        QVERIFY(pickFromMenu(form().COMReText, reconnectItem));
        QVERIFY(reconnect->isChecked());
    }
    // Nothing to open yet: the panel waits, closed.
    QTest::qWait(2 * SerialSession::ReplugPollMs);
    QVERIFY(!form().COMPortOn);

    if (notReadyFirst) {
        const QString plain = m_dir->filePath(QStringLiteral("not-a-tty"));
        QVERIFY(writeFile(plain, "x"));
        QVERIFY(QFile::link(plain, m_link));
        QTest::qWait(3 * SerialSession::ReplugPollMs);
        QVERIFY(!form().COMPortOn);
        QVERIFY(QFile::remove(m_link));
    }
    QVERIFY(plugAdapter());
    QTRY_VERIFY_WITH_TIMEOUT(form().COMPortOn, backWithinMs);
    QVERIFY(form().MSComm1->PortOpen());
    QVERIFY(!session().isLost());
    QCOMPARE(receiveTitle(), QStringLiteral("COM接收区") + PanelView::RecordingMark.toString());
    QVERIFY(m_answerer->shown.isEmpty());
    const QStringList back = panelState(form());

    // Automatic sending goes on into the new device, and what it says arrives.
    QCOMPARE(m_pty->read(8), QByteArray("pingping"));
    QVERIFY(m_pty->write("after"));
    QTRY_COMPARE(form().COMRxCount(), 11);
    QVERIFY(form().COMReText->Text().endsWith(QStringLiteral("after")));

    QVERIFY(view.isRecording());
    QCOMPARE(view.recordingFiles(), files);
    view.stopRecording();
    QVERIFY(session().waitForRecordings());
    QCOMPARE(readFile(files.at(0)), QByteArray("beforeafter"));
    const QByteArray sent = readFile(files.at(1));
    QVERIFY(sent.startsWith("ping") && sent.size() >= 12);
    QCOMPARE(sent, QByteArray("ping").repeated(sent.size() / 4));
    const QStringList events = logEvents(files.at(2));
    const qsizetype lost = events.indexOf(QStringLiteral("port lost"));
    const qsizetype backAt = events.indexOf(QStringLiteral("port back"));
    QVERIFY2(lost >= 0 && backAt > lost, qPrintable(events.join(u'\n')));
    QCOMPARE(events.count(QStringLiteral("port lost")), 1);
    // The port that came back took its kept lines as an open does: the flow control applied,
    // and a pty's missing modem lines found again.
    QVERIFY2(events.indexOf(QStringLiteral("flow control none"), backAt) > backAt,
        qPrintable(events.join(u'\n')));
    // The tries while the device was missing stay out of the log.
    QVERIFY2(events.filter(QStringLiteral("refused")).isEmpty(), qPrintable(events.join(u'\n')));

    // Exactly as an open click leaves the panel in the same state.
    click(form().COMOpen);
    QVERIFY(!form().COMPortOn);
    click(form().COMOpen);
    QVERIFY(form().COMPortOn);
    QCOMPARE(back, panelState(form()));
}

void tst_Replug::staysClosedWithoutReconnect()
{
    QVERIFY(!form().serialPanel()->lineMenu().reconnect->isChecked());
    QVERIFY(openPort());
    pullAdapter();
    QTRY_VERIFY_WITH_TIMEOUT(!form().COMPortOn, 1000);
    QVERIFY(plugAdapter());
    QTest::qWait(backWithinMs + SerialSession::ReplugPollMs);
    QVERIFY(!form().COMPortOn);
    QVERIFY(!form().MSComm1->PortOpen());
    QCOMPARE(receiveTitle(), QStringLiteral("COM接收区") + lostMark);
}

// The mark stays until the port opens again, whoever opens it.
void tst_Replug::openClickTakesTheMarkAway()
{
    QVERIFY(openPort());
    pullAdapter();
    QTRY_VERIFY_WITH_TIMEOUT(!form().COMPortOn, 1000);
    QCOMPARE(receiveTitle(), QStringLiteral("COM接收区") + lostMark);
    // An open that fails leaves it.
    click(form().COMOpen);
    QVERIFY(!form().COMPortOn);
    QCOMPARE(m_answerer->shown.size(), 1);
    QCOMPARE(receiveTitle(), QStringLiteral("COM接收区") + lostMark);
    QVERIFY(plugAdapter());
    QVERIFY(openPort());
    QCOMPARE(receiveTitle(), QStringLiteral("COM接收区"));
    QVERIFY(form().Frame7->toolTip().isEmpty());
    QVERIFY(!session().isLost());
}

// An open of another port that failed meanwhile does not change which port comes back.
void tst_Replug::lostPortComesBackAfterAnotherWasTried()
{
    QVERIFY(pickFromMenu(form().COMReText, reconnectItem));
    QVERIFY(openPort());
    pullAdapter();
    QTRY_VERIFY_WITH_TIMEOUT(!form().COMPortOn, 1000);
    const QString missing = m_dir->filePath(QStringLiteral("usb-Other_Adapter-if00-port0"));
    QVERIFY(m_window->pointPort(2, missing));
    form().ComPort->setCurrentText(QStringLiteral("COM2"));
    click(form().COMOpen);
    QVERIFY(!form().COMPortOn);
    QCOMPARE(m_answerer->shown.size(), 1);

    QVERIFY(plugAdapter());
    QTRY_VERIFY_WITH_TIMEOUT(form().COMPortOn, backWithinMs);
    QCOMPARE(form().MSComm1->CommPort(), 1);
    QCOMPARE(form().ComPort->currentText(), QStringLiteral("COM1"));
    QVERIFY(m_pty->write("x"));
    QTRY_COMPARE(form().COMRxCount(), 1);
}

QTEST_MAIN(tst_Replug)
#include "tst_replug.moc"
