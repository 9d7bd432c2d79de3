/*
 * Drives a panel's shared view over a link that the test feeds by hand, and checks the receive
 * box, the receive counter and its label, and the link's traffic signal. A data row is a list of
 * steps played on one new panel, so a byte held back by one step is still there for the next. Each
 * step sets the hex-display box before it delivers bytes or ends the link, because that choice
 * decides how new and held-back bytes appear.
 */
#include "payload/HexCodec.h"
#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"
#include "session/LinkSession.h"
#include "widgets/DialogFolders.h"
#include "widgets/EventLabel.h"
#include "widgets/PanelView.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/TextArea.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// One thing that happens on a link: an arrival shown in text or hex display, or the link's end
// with either display ticked.
struct Step
{
    enum Kind { Text, Hex, EndInText, EndInHex };
    Kind kind;
    QByteArray bytes;
};

QString hexPieces(QByteArrayView bytes)
{
    QString text;
    for (const char byte : bytes) {
        // Where char is signed, a byte such as FF has the value -1; the cast makes it 255.
        text += HexByteText(quint8(byte));
    }
    return text;
}

// A link whose arrivals the test hands over itself, so that they come exactly in the pieces a
// row names; a socket would join or split them as it pleases.
class GivenLink : public LinkSession
{
public:
    GivenLink()
        : LinkSession(QStringLiteral("net"))
    { }

    bool linkUp() const override { return true; }
    bool canSend() const override { return true; }
    void arrive(const Arrival &arrival) { takeArrival(arrival); }
    void end() { endLink(); }

protected:
    bool write(const QByteArray &) override { return true; }
    qint64 filePieceSize() const override { return 1024; }
};

// A panel's shared view over that link: its receive box, counters and hex-display box.
struct Panel
{
    Panel()
    {
        view.attach({ &hexDisplay, &hexSend, &period, &send });
        // Picks the third and the seventh of eight parts by position, so a change in the order of
        // parts() has to be followed here.
        std::tie(std::ignore, std::ignore, area, std::ignore, std::ignore, std::ignore, rxLabel,
            std::ignore)
            = view.parts();
    }

    void take(const QByteArray &bytes, bool hex)
    {
        hexDisplay.setChecked(hex);
        link.arrive(Arrival { bytes, {} });
    }
    void endLink(bool hex)
    {
        hexDisplay.setChecked(hex);
        link.end();
    }

    QWidget window;
    QCheckBox hexDisplay;
    QCheckBox hexSend;
    QLineEdit period;
    QPushButton send;
    GivenLink link;
    DialogFolders folders;
    PeriodicTimer timer;
    // Built from window, link, folders and timer, so these must be declared above it; they then
    // also outlive it.
    PanelView view { &window,
        { { "Frame2", "Frame3", "TCPReText", "Frame4", "TCPSeText", "TCPCountTx", "TCPCountRx",
              "Frame5", {}, {}, {}, {}, {}, {} },
            0, 1440 },
        link, folders, timer };
    TextArea *area = nullptr;
    EventLabel *rxLabel = nullptr;
    LinkCounters &counters = link.counters();
};

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_Receiver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxAndCountFollowTheLine_data();
    void boxAndCountFollowTheLine();
    void eachArrivalIsToldAsItCame();
};

void tst_Receiver::boxAndCountFollowTheLine_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("box");

    const QByteArray longText = QByteArray("line ").repeated(5000);
    const QByteArray manyBytes = QByteArray("\x01\x02\x03\x04").repeated(100);

    // D6 is only the first half of a character: the box shows "A" until D0 completes the pair.
    QTest::newRow("two-byte character split 1 + 1")
        << QList<Step> { { Step::Text, "A\xD6" }, { Step::Text, "\xD0" } } << QStringLiteral("A中");
    QTest::newRow("four-byte character split 1 + 3") << QList<Step> { { Step::Text, "\x81" },
        { Step::Text, "\x30\x81\x30" } } << QStringLiteral("\u0080");
    // The held D6 is written as "D6 " ahead of the new byte's "42 ", so no byte is lost or put out
    // of order by the switch.
    QTest::newRow("held-back byte shown as hex first on a switch")
        << QList<Step> { { Step::Text, "A\xD6" }, { Step::Hex, "B" } } << QStringLiteral("AD6 42 ");
    QTest::newRow("held-back byte at the link's end, text")
        << QList<Step> { { Step::Text, "A\xD6" }, { Step::EndInText, {} } }
        << QStringLiteral("A\uFFFD");
    QTest::newRow("held-back byte at the link's end, hex") << QList<Step> { { Step::Text, "A\xD6" },
        { Step::EndInHex, {} } } << QStringLiteral("AD6 ");
    QTest::newRow("nothing held at the link's end")
        << QList<Step> { { Step::Text, "AB" }, { Step::EndInText, {} } } << QStringLiteral("AB");
    // Were D6 kept past the link's end, the bytes would pair as D6 D0 and CE C4. A fresh start
    // pairs D0 with CE, which is what a new codec given the same three bytes yields.
    QTest::newRow("the next link starts afresh") << QList<Step> {
        { Step::Text, "\xD6" }, { Step::EndInText, {} }, { Step::Text, "\xD0\xCE\xC4" }
    } << QStringLiteral("\uFFFD") + NarrowCodec().decode("\xD0\xCE\xC4");
    QTest::newRow("a long text arrival keeps its end") << QList<Step> { { Step::Text, "start " },
        { Step::Text, longText } } << QString::fromLatin1(longText.right(TextReceiveLimit));
    // The expected text comes from the append function itself, given the box's earlier text "FF "
    // and the 400 new bytes.
    QTest::newRow("hex past the limit restarts the box") << QList<Step> { { Step::Hex, "\xFF" },
        { Step::Hex, manyBytes } } << AppendHexArrival(hexPieces("\xFF"), manyBytes);
}

void tst_Receiver::boxAndCountFollowTheLine()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QString, box);

    Panel panel;
    TextArea &area = *panel.area;

    qint64 fromLine = 0;
    for (const Step &step : std::as_const(steps)) {
        switch (step.kind) {
        case Step::Text:
        case Step::Hex:
            panel.take(step.bytes, step.kind == Step::Hex);
            fromLine += step.bytes.size();
            break;
        case Step::EndInText:
        case Step::EndInHex:
            panel.endLink(step.kind == Step::EndInHex);
            break;
        }
    }
    // Text() must be right at once, while the widget's own text, compared further down, is given
    // time to catch up through the event loop.
    QCOMPARE(area.Text(), box);
    // Counted as they came off the line, once, whatever was held back or shown.
    QCOMPARE(panel.counters.rx(), qint32(fromLine));
    QCOMPARE(panel.rxLabel->text(), QStringLiteral("RX：%1").arg(fromLine));
    QCOMPARE(panel.counters.tx(), 0);
    QTRY_COMPARE(area.toPlainText(), box);
    // A document's character count includes its final paragraph separator, so the end of "AB" is
    // position 2 of a count of 3.
    QCOMPARE(area.textCursor().position(), area.document()->characterCount() - 1);
}

void tst_Receiver::eachArrivalIsToldAsItCame()
{
    Panel panel;
    QSignalSpy told(&panel.link, &LinkSession::traffic);
    QVERIFY(told.isValid());

    // Two datagrams in one arrival: "abc" starts at offset 0 and "def" at offset 3.
    const Arrival datagrams { QByteArray("abcdef"),
        { { 0, "127.0.0.1:7" }, { 3, "127.0.0.1:7" } } };
    panel.take("A\xD6", false);
    panel.link.arrive(datagrams);
    panel.endLink(false);

    // Ending the link flushes the held D6 into the box but must not tell of it again, so two
    // arrivals give two signals.
    QCOMPARE(told.count(), 2);
    const Traffic first = told.at(0).at(0).value<Traffic>();
    QCOMPARE(first.direction, Traffic::Direction::Received);
    QCOMPARE(first.bytes, QByteArray("A\xD6"));
    const Traffic second = told.at(1).at(0).value<Traffic>();
    QCOMPARE(second.bytes, datagrams.bytes);
    QCOMPARE(second.datagrams.size(), 2);
    QCOMPARE(second.datagrams.at(1).offset, 3);
    QCOMPARE(second.datagrams.at(1).from, QStringLiteral("127.0.0.1:7"));
    QVERIFY(first.steadyNs <= second.steadyNs);
}

QTEST_MAIN(tst_Receiver)
#include "tst_receiver.moc"
