/*
 * Drives the real window to check what resets the byte counters and empties the received boxes.
 * Before each case a fresh window gets known counts and box texts; the test then clicks or presses
 * a key, takes a snapshot of labels, counts and boxes, and compares it with the flags of the
 * table. The snapshot covers both panels, so a reset that reaches the wrong one fails as well. A
 * counter clears together with its partner in the same panel, while a box clears alone.
 */
#include "app/Form1.h"
#include "net/NetworkPanel.h"
#include "serial/SerialPanel.h"
#include "session/NetworkSession.h"
#include "session/SerialSession.h"
#include "tests/support/Controls.h"
#include "tests/support/SerialWindow.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>

class tst_DoubleClicks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void doubleClick_data();
    void doubleClick();
    void singleClickChangesNothing();
    void keyOnACounter_data();
    void keyOnACounter();

private:
    // A copy of what both panels show at one moment. Labels and stored counts are kept apart, so a
    // label that no longer follows its counter is noticed.
    struct Shown
    {
        QString tcpTx, tcpRx, comTx, comRx, tcpBox, comBox;
        qint32 tcpTxCount, tcpRxCount, comTxCount, comRxCount;
    };
    Shown shown() const;
    QString labelText(const char *name) const;

    Form1 &form() const { return m_window->form(); }

    std::unique_ptr<SerialWindow> m_window;
};

// Runs before each data row too, so no row sees counts or text left by another.
void tst_DoubleClicks::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());

    // Four different counts, so that a label wired to the wrong counter shows a wrong number.
    form().networkSession()->counters().addTx(11);
    form().networkSession()->counters().addRx(12);
    form().serialSession()->counters().addTx(13);
    form().serialSession()->counters().addRx(14);
    // Text set directly adds nothing to the counters, so RX stays at 12 and 14.
    form().TCPReText->setText(QStringLiteral("net\r\n"));
    form().COMReText->setText(QStringLiteral("serial"));
}

void tst_DoubleClicks::cleanup()
{
    // The window goes after each case, and its sessions' counts with it.
    m_window.reset();
}

QString tst_DoubleClicks::labelText(const char *name) const
{
    return control<QLabel>(form(), QLatin1String(name))->text();
}

tst_DoubleClicks::Shown tst_DoubleClicks::shown() const
{
    // The order must follow the members of Shown: most neighbours share a type, so a swap would
    // compile and mix up the panels.
    return { labelText("TCPCountTx"), labelText("TCPCountRx"), labelText("COMCountTx"),
        labelText("COMCountRx"), form().TCPReText->Text(), form().COMReText->Text(),
        form().TCPTxCount(), form().TCPRxCount(), form().COMTxCount(), form().COMRxCount() };
}

void tst_DoubleClicks::doubleClick_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("tcpCountersZero");
    QTest::addColumn<bool>("comCountersZero");
    QTest::addColumn<bool>("tcpBoxEmpty");
    QTest::addColumn<bool>("comBoxEmpty");

    // A click on one counter clears both TX and RX of its panel, so the flags are per panel, while
    // each box has a flag of its own.
    QTest::newRow("TCPCountTx") << QStringLiteral("TCPCountTx") << true << false << false << false;
    QTest::newRow("TCPCountRx") << QStringLiteral("TCPCountRx") << true << false << false << false;
    QTest::newRow("COMCountTx") << QStringLiteral("COMCountTx") << false << true << false << false;
    QTest::newRow("COMCountRx") << QStringLiteral("COMCountRx") << false << true << false << false;
    QTest::newRow("TCPReText") << QStringLiteral("TCPReText") << false << false << true << false;
    QTest::newRow("COMReText") << QStringLiteral("COMReText") << false << false << false << true;
}

void tst_DoubleClicks::doubleClick()
{
    QFETCH(QString, target);
    QFETCH(bool, tcpCountersZero);
    QFETCH(bool, comCountersZero);
    QFETCH(bool, tcpBoxEmpty);
    QFETCH(bool, comBoxEmpty);

    // Confirms before the click that labels follow the counters, one from each panel; otherwise a
    // later zero would prove little.
    QCOMPARE(labelText("TCPCountTx"), QStringLiteral("TX：11"));
    QCOMPARE(labelText("COMCountRx"), QStringLiteral("RX：14"));

    // Looked up as a plain QWidget because the target may be a label or a text area.
    auto *widget = form().findChild<QWidget *>(target);
    QVERIFY(widget);
    // A text area takes its clicks on the viewport.
    auto *area = qobject_cast<TextArea *>(widget);
    QTest::mouseDClick(area ? area->viewport() : widget, Qt::LeftButton);

    const Shown after = shown();
    QCOMPARE(after.tcpTx, tcpCountersZero ? QStringLiteral("TX：0") : QStringLiteral("TX：11"));
    QCOMPARE(after.tcpRx, tcpCountersZero ? QStringLiteral("RX：0") : QStringLiteral("RX：12"));
    QCOMPARE(after.tcpTxCount, tcpCountersZero ? 0 : 11);
    QCOMPARE(after.tcpRxCount, tcpCountersZero ? 0 : 12);
    QCOMPARE(after.comTx, comCountersZero ? QStringLiteral("TX：0") : QStringLiteral("TX：13"));
    QCOMPARE(after.comRx, comCountersZero ? QStringLiteral("RX：0") : QStringLiteral("RX：14"));
    QCOMPARE(after.comTxCount, comCountersZero ? 0 : 13);
    QCOMPARE(after.comRxCount, comCountersZero ? 0 : 14);
    QCOMPARE(after.tcpBox, tcpBoxEmpty ? QString() : QStringLiteral("net\r\n"));
    QCOMPARE(after.comBox, comBoxEmpty ? QString() : QStringLiteral("serial"));
    // Text() was compared at once above; what the widget itself displays is given time to catch
    // up.
    if (tcpBoxEmpty) {
        QTRY_COMPARE(form().TCPReText->toPlainText(), QString());
    }

    // A reset counter counts on from zero.
    form().serialSession()->counters().addTx(2);
    // The two bytes come on top of 0 after a reset, or of the 13 from init(), which makes 15.
    QCOMPARE(labelText("COMCountTx"),
        comCountersZero ? QStringLiteral("TX：2") : QStringLiteral("TX：15"));
}

void tst_DoubleClicks::singleClickChangesNothing()
{
    const Shown before = shown();
    // One label from each panel is enough to show that a lone click is ignored.
    for (const char *name : { "TCPCountTx", "COMCountRx" }) {
        QTest::mouseClick(form().findChild<QWidget *>(QLatin1String(name)), Qt::LeftButton);
    }
    const Shown after = shown();
    QCOMPARE(after.tcpTx, before.tcpTx);
    QCOMPARE(after.comRx, before.comRx);
    QCOMPARE(after.comRxCount, before.comRxCount);
}

// A counter is reached with Tab from the box whose bytes it counts, and a key stands for the
// double-click there.
void tst_DoubleClicks::keyOnACounter_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("tcpCountersZero");
    QTest::addColumn<bool>("comCountersZero");

    // The number of Tabs selects the counter: one from the box reaches TX, two reach RX.
    QTest::newRow("TCPCountTx-return")
        << QStringLiteral("TCPReText") << 1 << int(Qt::Key_Return) << false << true << false;
    QTest::newRow("TCPCountRx-space")
        << QStringLiteral("TCPReText") << 2 << int(Qt::Key_Space) << false << true << false;
    // Key_Enter is the key on the number pad, which Qt reports apart from Key_Return.
    QTest::newRow("COMCountTx-enter")
        << QStringLiteral("COMReText") << 1 << int(Qt::Key_Enter) << false << false << true;
    QTest::newRow("COMCountRx-return")
        << QStringLiteral("COMReText") << 2 << int(Qt::Key_Return) << false << false << true;
    // The same counter and key as a row that resets, but for Shift, so only the modifier can make
    // the difference.
    QTest::newRow("shift-return-does-nothing")
        << QStringLiteral("COMReText") << 1 << int(Qt::Key_Return) << true << false << false;
    QTest::newRow("other-key-does-nothing")
        << QStringLiteral("TCPReText") << 1 << int(Qt::Key_A) << false << false << false;
}

void tst_DoubleClicks::keyOnACounter()
{
    QFETCH(QString, before);
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(bool, tcpCountersZero);
    QFETCH(bool, comCountersZero);

    // Focus and key handling need an active window, so the test waits for that before it sets the
    // focus.
    form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    auto *box = form().findChild<QWidget *>(before);
    box->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    for (int i = 0; i < tabs; ++i) {
        // Each Tab goes to the widget that has the focus at that moment, not to the box again. The
        // box must let Tab leave it; if it kept the key as text, the focus would stay there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QWidget *counter = QApplication::focusWidget();
    // Proves that the Tabs ended on a counter before the key is sent. Without this, the rows that
    // expect no change could pass with the focus on some other widget.
    QVERIFY(qobject_cast<QLabel *>(counter));
    QVERIFY(counter->objectName().contains(QLatin1String("Count")));

    QTest::keyClick(counter, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
    const Shown after = shown();
    QCOMPARE(after.tcpTx, tcpCountersZero ? QStringLiteral("TX：0") : QStringLiteral("TX：11"));
    QCOMPARE(after.tcpRx, tcpCountersZero ? QStringLiteral("RX：0") : QStringLiteral("RX：12"));
    QCOMPARE(after.comTx, comCountersZero ? QStringLiteral("TX：0") : QStringLiteral("TX：13"));
    QCOMPARE(after.comRx, comCountersZero ? QStringLiteral("RX：0") : QStringLiteral("RX：14"));
    // A key on a counter must leave the received text alone, in both panels.
    QCOMPARE(after.tcpBox, QStringLiteral("net\r\n"));
    QCOMPARE(after.comBox, QStringLiteral("serial"));
}

// Real widgets and focus need a QApplication, which this macro creates.
QTEST_MAIN(tst_DoubleClicks)
#include "tst_doubleclicks.moc"
