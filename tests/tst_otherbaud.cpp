#include "app/Form1.h"
#include "components/SerialChoices.h"
#include "serial/SerialPanel.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RateCeiling.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/TextArea.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <termios.h>

namespace {

const QStringList otherBaudItem
    = { QStringLiteral("串口线路(&N)"), QStringLiteral("其他波特率(&U)…") };

QStringList listItems(const QComboBox *list)
{
    QStringList items;
    for (int index = 0; index < list->count(); ++index) {
        items << list->itemText(index);
    }
    return items;
}

} // namespace

// "其他波特率…" through the real window, the rate read back from a real pty's termios.
class tst_OtherBaud : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void portRunsAtTheRate_data();
    void portRunsAtTheRate();
    void listKeepsOnlyTheRateChosen();
    void rateOutOfRangeIsRefused_data();
    void rateOutOfRangeIsRefused();
    void cancelChangesNothing();
    void rateTheDeviceRefusesKeepsTheSettings_data();
    void rateTheDeviceRefusesKeepsTheSettings();

private:
    Form1 &form() { return m_window->form(); }
    PtyPair &pty() { return m_window->pty(); }
    bool openPort();
    bool askForRate(const QString &typed);

    std::unique_ptr<SerialWindow> m_window;
    std::unique_ptr<ModalAnswerer> m_answerer;
};

void tst_OtherBaud::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
    m_answerer = std::make_unique<ModalAnswerer>();
}

void tst_OtherBaud::cleanup()
{
    m_window.reset();
    m_answerer.reset();
}

bool tst_OtherBaud::openPort()
{
    click(form().COMOpen);
    return form().COMPortOn && form().MSComm1->PortOpen();
}

bool tst_OtherBaud::askForRate(const QString &typed)
{
    m_answerer->inputs << typed;
    return pickFromMenu(form().COMSeText, otherBaudItem);
}

void tst_OtherBaud::portRunsAtTheRate_data()
{
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<int>("rate");
    // The code termios shows for it: its own, or the one for a rate given as a number.
    QTest::addColumn<uint>("code");

    constexpr uint asNumber = 0010000;
    QTest::newRow("921600, chosen while closed") << false << 921600 << uint(B921600);
    QTest::newRow("250000, chosen while closed") << false << 250000 << asNumber;
    QTest::newRow("921600, chosen while open") << true << 921600 << uint(B921600);
    QTest::newRow("250000, chosen while open") << true << 250000 << asNumber;
    QTest::newRow("12000000, the highest") << true << 12000000 << asNumber;
    QTest::newRow("50, the lowest") << false << 50 << uint(B50);
}

void tst_OtherBaud::portRunsAtTheRate()
{
    QFETCH(bool, openFirst);
    QFETCH(int, rate);
    QFETCH(uint, code);

    if (openFirst) {
        QVERIFY(openPort());
        QCOMPARE(pty().slaveSpeed(), 115200);
    }
    QVERIFY(askForRate(QString::number(rate)));
    QCOMPARE(m_answerer->inputDialogs, QStringList { QStringLiteral("其他波特率") });
    if (!openFirst) {
        QVERIFY(openPort());
    }
    QVERIFY(m_answerer->shown.isEmpty());
    QCOMPARE(pty().slaveSpeed(), rate);
    termios tio = {};
    QVERIFY(pty().slaveTermios(&tio));
    QCOMPARE(uint(cfgetospeed(&tio)), code);
    QCOMPARE(form().MSComm1->Settings(), QStringLiteral("%1,n,8,1").arg(rate));

    // After the list's own items, and chosen.
    const QStringList ownItems = SerialChoices::baudItems();
    QCOMPARE(listItems(form().ComBaud), ownItems + QStringList { QString::number(rate) });
    QCOMPARE(form().ComBaud->currentIndex(), ownItems.size());
    QCOMPARE(form().serialPanel()->baud(), QString::number(rate));

    // A close and an open keep it.
    click(form().COMOpen);
    QVERIFY(openPort());
    QCOMPARE(pty().slaveSpeed(), rate);
}

// The rate stands after the list's items only while it is chosen.
void tst_OtherBaud::listKeepsOnlyTheRateChosen()
{
    const QStringList ownItems = SerialChoices::baudItems();
    QVERIFY(askForRate(QStringLiteral("250000")));
    QVERIFY(askForRate(QStringLiteral("921600")));
    QCOMPARE(listItems(form().ComBaud), ownItems + QStringList { QStringLiteral("921600") });
    QCOMPARE(form().ComBaud->currentText(), QStringLiteral("921600"));

    // A rate the list has is chosen among its items.
    QVERIFY(askForRate(QStringLiteral("9600")));
    QCOMPARE(listItems(form().ComBaud), ownItems);
    QCOMPARE(form().ComBaud->currentText(), QStringLiteral("9600"));

    QVERIFY(askForRate(QStringLiteral("250000")));
    form().ComBaud->setCurrentText(QStringLiteral("19200"));
    QCOMPARE(listItems(form().ComBaud), ownItems);
    QVERIFY(openPort());
    QCOMPARE(pty().slaveSpeed(), 19200);
}

void tst_OtherBaud::rateOutOfRangeIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    // What the dialog's field took of it, key by key.
    QTest::addColumn<QString>("taken");

    QTest::newRow("one past the highest")
        << QStringLiteral("12000001") << QStringLiteral("1200000");
    QTest::newRow("far past the highest")
        << QStringLiteral("99999999") << QStringLiteral("9999999");
    QTest::newRow("letters") << QStringLiteral("abc") << QStringLiteral("115200");
}

// The field takes no key that would make the rate out of range; what it did take is a rate in
// range and runs the port.
void tst_OtherBaud::rateOutOfRangeIsRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, taken);

    QVERIFY(openPort());
    QVERIFY(askForRate(typed));
    QCOMPARE(m_answerer->inputsTaken, QStringList { taken });
    const qint64 speed = pty().slaveSpeed();
    QVERIFY(speed >= SerialChoices::MinBaud && speed <= SerialChoices::MaxBaud);
    QCOMPARE(speed, taken.toLongLong());
    for (const QString &item : listItems(form().ComBaud)) {
        QVERIFY2(SerialChoices::isBaudChoice(item), qPrintable(item));
    }
}

void tst_OtherBaud::cancelChangesNothing()
{
    QVERIFY(openPort());
    QVERIFY(pickFromMenu(form().COMSeText, otherBaudItem));
    QCOMPARE(m_answerer->inputDialogs.size(), 1);
    QCOMPARE(pty().slaveSpeed(), 115200);
    QCOMPARE(listItems(form().ComBaud), SerialChoices::baudItems());
}

// A pty runs at any rate, so the driver that refuses one is played (see RateCeiling): the box
// names the rate and the system's reason, and the port and the lists keep what is in force.
void tst_OtherBaud::rateTheDeviceRefusesKeepsTheSettings_data()
{
    QTest::addColumn<bool>("chosenWhileOpen");
    QTest::addColumn<RateCeiling::Answer>("answer");
    QTest::addColumn<QString>("reason");

    // Refused termios2, Qt tries the old custom divisor next, which a pty lacks: that refusal
    // is the one it reports.
    const QString refusal = QString::fromLocal8Bit(std::strerror(ENOTTY));
    const QString rounding = QStringLiteral("the device runs at 3000000 baud instead");
    QTest::newRow("refused, while open") << true << RateCeiling::Answer::Refuses << refusal;
    QTest::newRow("rounded, while open") << true << RateCeiling::Answer::Rounds << rounding;
    QTest::newRow("refused, at the open") << false << RateCeiling::Answer::Refuses << refusal;
    QTest::newRow("rounded, at the open") << false << RateCeiling::Answer::Rounds << rounding;
}

void tst_OtherBaud::rateTheDeviceRefusesKeepsTheSettings()
{
    QFETCH(bool, chosenWhileOpen);
    QFETCH(RateCeiling::Answer, answer);
    QFETCH(QString, reason);

    const RateCeiling ceiling(3000000, answer);
    if (chosenWhileOpen) {
        QVERIFY(openPort());
        QVERIFY(askForRate(QStringLiteral("5000000")));
    } else {
        QVERIFY(askForRate(QStringLiteral("5000000")));
        QCOMPARE(form().ComBaud->currentText(), QStringLiteral("5000000"));
        QVERIFY(openPort());
    }
    QVERIFY(ceiling.refused() > 0);
    // At an open the lists go back to what is in force, as for any settings refused there,
    // without a box: the refused text may be the rate's fault or the line's.
    const int boxes = chosenWhileOpen ? 1 : 0;
    QCOMPARE(m_answerer->shown.size(), boxes);
    if (chosenWhileOpen) {
        const ModalAnswerer::Shown &box = m_answerer->shown.first();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.text, QStringLiteral("此端口不接受波特率 5000000。"));
        QCOMPARE(box.informativeText, reason);
    }
    QCOMPARE(form().MSComm1->settingsFailure(), reason);
    QCOMPARE(pty().slaveSpeed(), 115200);
    QCOMPARE(form().MSComm1->Settings(), QStringLiteral("115200,n,8,1"));
    QCOMPARE(form().ComBaud->currentText(), QStringLiteral("115200"));
    QCOMPARE(listItems(form().ComBaud), SerialChoices::baudItems());
    QVERIFY(form().COMPortOn);

    // A rate it takes still goes.
    QVERIFY(askForRate(QStringLiteral("2500001")));
    QCOMPARE(m_answerer->shown.size(), boxes);
    QCOMPARE(pty().slaveSpeed(), 2500001);
}

QTEST_MAIN(tst_OtherBaud)
#include "tst_otherbaud.moc"
