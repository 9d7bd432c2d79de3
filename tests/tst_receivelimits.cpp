#include "app/Form1.h"
#include "components/SerialPortComponent.h"
#include "net/NetworkPanel.h"
#include "payload/HexCodec.h"
#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"
#include "payload/TextFind.h"
#include "serial/SerialPanel.h"
#include "tests/support/Controls.h"
#include "tests/support/Files.h"
#include "tests/support/FreePorts.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/FindWindow.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int floodTimeoutMs = 60000;
const QString limitMenu = QStringLiteral("接收区上限(&K)");
const QString findItem = QStringLiteral("查找(&F)…");

// Numbered lines from `first`, each "line 0000123\r\n".
QByteArray numberedLines(int first, int count)
{
    QByteArray lines;
    for (int line = first; line < first + count; ++line) {
        lines += "line " + QByteArray::number(line).rightJustified(7, '0') + "\r\n";
    }
    return lines;
}

// What the document shows, read back as Text() would read it with every break as LF: breaks
// of the box's own read as nothing.
QString shownAsText(const TextArea &box)
{
    QString shown;
    const QTextBlock first = box.document()->begin();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block != first && !TextArea::isOwnBreak(block)) {
            shown += u'\n';
        }
        shown += block.text();
    }
    return shown;
}

// In one pass, as a large box needs.
QString withLineFeeds(QStringView text)
{
    QString lines;
    lines.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] != u'\r') {
            lines += text[at];
        } else if (at + 1 == text.size() || text[at + 1] != u'\n') {
            lines += u'\n';
        }
    }
    return lines;
}

// The document holds as many characters as the text it shows, once all of it has gone in.
bool showsAll(TextArea &box, const QString &shown)
{
    box.showNow();
    return QTest::qWaitFor(
        [&] { return box.document()->characterCount() - 1 >= shown.size(); }, 60000);
}

// Sensor lines with two-byte GB18030 characters ("温度", "压力") and a four-byte one.
QByteArray gbLines(int first, int count)
{
    QByteArray lines;
    for (int line = first; line < first + count; ++line) {
        lines += "12:34:56." + QByteArray::number(line) + " \xCE\xC2\xB6\xC8="
            + QByteArray::number(line % 97) + " \x95\x32\x82\x36 \xD1\xB9\xC1\xA6 OK\r\n";
    }
    return lines;
}

QString hexText(QByteArrayView bytes)
{
    QString text;
    for (const char byte : bytes) {
        text += HexByteText(quint8(byte));
    }
    return text;
}

} // namespace

class tst_ReceiveLimits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void submenuOffersTheLimits_data();
    void submenuOffersTheLimits();
    void standardLimitEmptiesTheBox();
    void largerLimitDropsWholeOldLines_data();
    void largerLimitDropsWholeOldLines();
    void lineLongerThanTheLimitKeepsItsEnd();
    void hexDisplayKeepsTheNewestPairs();
    void floodInOneGoKeepsTheNewest_data();
    void floodInOneGoKeepsTheNewest();
    void floodGoesBehindWhatCameBefore_data();
    void floodGoesBehindWhatCameBefore();
    void switchingBetweenFloods_data();
    void switchingBetweenFloods();
    void clearingDropsWhatIsHeld();
    void olderLinesShowWhileASlowStreamGoesOn();
    void recordingIsUnchangedByTheLimit();

    void findOpensFromTheMenuAndCtrlF();
    void find_data();
    void find();
    void findWhileTheBoxGrows();

private:
    Form1 &form() const { return m_window->form(); }
    bool openPort();
    // The network panel as client of a loopback server; the server's end, or null.
    QTcpSocket *connectNetworkPanel();
    // The serial port opened, or the network panel connected to a peer.
    bool openLink(bool serial, QTcpSocket *&peer);
    // The network panel's box set to keep 1 MB, the panel connected to a peer.
    QTcpSocket *connectKeepingOneMegabyte();
    bool floodNetwork(QTcpSocket *peer, const QByteArray &bytes);
    bool floodSerial(const QByteArray &bytes);
    // The peer's writes read one at a time, as many arrivals within a frame, the way the pty's
    // come anyway.
    bool floodInPieces(bool serial, QTcpSocket *peer, const QByteArray &bytes);
    FindWindow *openFind(TextArea *box);
    // The box takes the keyboard, its window active.
    static bool focus(TextArea *box);

    std::unique_ptr<SerialWindow> m_window;
    std::unique_ptr<QTcpServer> m_server;
};

void tst_ReceiveLimits::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
    m_server = std::make_unique<QTcpServer>();
}

void tst_ReceiveLimits::cleanup()
{
    m_window.reset();
    m_server.reset();
}

bool tst_ReceiveLimits::openPort()
{
    click(form().COMOpen);
    return form().MSComm1->PortOpen();
}

QTcpSocket *tst_ReceiveLimits::connectNetworkPanel()
{
    if (!m_server->listen(QHostAddress::LocalHost)) {
        return nullptr;
    }
    form().TCPIP->setText(QStringLiteral("127.0.0.1"));
    form().TCPPort->setText(QString::number(m_server->serverPort()));
    click(form().TCPConnect);
    if (!QTest::qWaitFor([this] { return m_server->hasPendingConnections(); })) {
        return nullptr;
    }
    QTcpSocket *peer = m_server->nextPendingConnection();
    return QTest::qWaitFor([this] { return form().TCPSeText->isEnabled(); }) ? peer : nullptr;
}

bool tst_ReceiveLimits::openLink(bool serial, QTcpSocket *&peer)
{
    if (serial) {
        return openPort();
    }
    peer = connectNetworkPanel();
    return peer != nullptr;
}

QTcpSocket *tst_ReceiveLimits::connectKeepingOneMegabyte()
{
    if (!pickFromSubmenu(form().TCPReText, limitMenu, QStringLiteral("1 MB(&1)"))) {
        return nullptr;
    }
    return connectNetworkPanel();
}

bool tst_ReceiveLimits::floodNetwork(QTcpSocket *peer, const QByteArray &bytes)
{
    const qint64 before = form().TCPRxCount();
    peer->write(bytes);
    return QTest::qWaitFor(
        [&] { return form().TCPRxCount() - before >= bytes.size(); }, floodTimeoutMs);
}

bool tst_ReceiveLimits::floodInPieces(bool serial, QTcpSocket *peer, const QByteArray &bytes)
{
    if (serial) {
        return floodSerial(bytes);
    }
    constexpr qsizetype piece = 16 * 1024;
    const qint64 before = form().TCPRxCount();
    QElapsedTimer spent;
    spent.start();
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        peer->write(bytes.sliced(at, qMin(piece, bytes.size() - at)));
        peer->flush();
        while (form().TCPRxCount() - before < qMin(at + piece, bytes.size())
            && spent.elapsed() < floodTimeoutMs) {
            QCoreApplication::processEvents();
        }
    }
    return form().TCPRxCount() - before == bytes.size();
}

bool tst_ReceiveLimits::floodSerial(const QByteArray &bytes)
{
    const qint64 before = form().COMRxCount();
    return m_window->pty().write(bytes, floodTimeoutMs)
        && QTest::qWaitFor(
            [&] { return form().COMRxCount() - before >= bytes.size(); }, floodTimeoutMs);
}

FindWindow *tst_ReceiveLimits::openFind(TextArea *box)
{
    if (!pickFromMenu(box, findItem)) {
        return nullptr;
    }
    PanelView &view
        = box == form().COMReText ? form().serialPanel()->view() : form().networkPanel()->view();
    FindWindow *find = view.findWindow();
    return QTest::qWaitFor([find] { return find->isVisible(); }) ? find : nullptr;
}

bool tst_ReceiveLimits::focus(TextArea *box)
{
    box->window()->activateWindow();
    box->setFocus();
    return QTest::qWaitFor([box] { return QApplication::focusWidget() == box; });
}

void tst_ReceiveLimits::submenuOffersTheLimits_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("network") << QStringLiteral("TCPReText");
    QTest::newRow("serial") << QStringLiteral("COMReText");
}

// Radio items, the standard one first and ticked; a pick ticks it alone and sets the view's limit.
void tst_ReceiveLimits::submenuOffersTheLimits()
{
    QFETCH(QString, box);
    auto *area = control<TextArea>(form(), box);
    QVERIFY(area);
    PanelView &view
        = area == form().COMReText ? form().serialPanel()->view() : form().networkPanel()->view();
    QSignalSpy changed(&view, &PanelView::receiveLimitChanged);
    QVERIFY(changed.isValid());
    const QStringList captions = menuCaptions(area);
    QVERIFY(captions.contains(limitMenu));
    QVERIFY(captions.contains(findItem));
    QMenu *menu = openSubmenu(area, limitMenu);
    QVERIFY(menu);
    QStringList items;
    QList<bool> ticked;
    for (QAction *action : menu->actions()) {
        items << action->text();
        QVERIFY(action->isCheckable());
        QVERIFY(action->actionGroup() && action->actionGroup()->isExclusive());
        ticked << action->isChecked();
    }
    closeMenus();
    QCOMPARE(items,
        (QStringList { QStringLiteral("按设计(&D)"), QStringLiteral("1 MB(&1)"),
            QStringLiteral("16 MB(&6)") }));
    QCOMPARE(ticked, (QList<bool> { true, false, false }));
    QCOMPARE(view.receiveLimit(), ReceiveLimit::Standard);

    QVERIFY(pickFromSubmenu(area, limitMenu, QStringLiteral("16 MB(&6)")));
    QCOMPARE(view.receiveLimit(), ReceiveLimit::Keep16MB);
    QCOMPARE(view.property("receiveLimit").toString(), QStringLiteral("16MB"));
    QVERIFY(pickFromSubmenu(area, limitMenu, QStringLiteral("1 MB(&1)")));
    QCOMPARE(view.receiveLimit(), ReceiveLimit::Keep1MB);
    menu = openSubmenu(area, limitMenu);
    QVERIFY(menu);
    ticked.clear();
    for (QAction *action : menu->actions()) {
        ticked << action->isChecked();
    }
    closeMenus();
    QCOMPARE(ticked, (QList<bool> { false, true, false }));
    QCOMPARE(changed.count(), 2);
    // The other panel keeps its own.
    PanelView &other = &view == &form().serialPanel()->view() ? form().networkPanel()->view()
                                                              : form().serialPanel()->view();
    QCOMPARE(other.receiveLimit(), ReceiveLimit::Standard);
}

// By default a box past 20000 characters empties itself and goes on with the newest text.
void tst_ReceiveLimits::standardLimitEmptiesTheBox()
{
    QVERIFY(openPort());
    const QByteArray lines = numberedLines(0, 2300);
    QVERIFY(floodSerial(lines));
    const QString box = form().COMReText->Text();
    QVERIFY(box.size() <= TextReceiveLimit);
    QVERIFY(QString::fromLatin1(lines).endsWith(box));
    // Emptied, never dropped from.
    QCOMPARE(form().COMReText->droppedSoFar(), 0);
}

void tst_ReceiveLimits::largerLimitDropsWholeOldLines_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("lines");
    // 14 characters a line: 1 MB is 74898 lines and a bit.
    QTest::newRow("serial-1mb") << true << int(ReceiveLimit::Keep1MB) << QStringLiteral("1 MB(&1)")
                                << 160000;
    QTest::newRow("tcp-1mb") << false << int(ReceiveLimit::Keep1MB) << QStringLiteral("1 MB(&1)")
                             << 200000;
    QTest::newRow("tcp-16mb") << false << int(ReceiveLimit::Keep16MB) << QStringLiteral("16 MB(&6)")
                              << 1300000;
}

// Numbered lines past the limit, in arrivals that split lines and CR LFs: the box holds the
// newest lines exactly, from a line's start, never more than the limit; the document shows the
// same text.
void tst_ReceiveLimits::largerLimitDropsWholeOldLines()
{
    QFETCH(bool, serial);
    QFETCH(int, limit);
    QFETCH(QString, caption);
    QFETCH(int, lines);
    TextArea *box = serial ? form().COMReText : form().TCPReText;
    QVERIFY(pickFromSubmenu(box, limitMenu, caption));
    QTcpSocket *peer = nullptr;
    QVERIFY(openLink(serial, peer));
    const qsizetype keep = KeptSize(ReceiveLimit(limit));
    const QByteArray sent = numberedLines(0, lines);
    // In pieces of odd sizes, so arrivals end inside lines.
    for (qsizetype at = 0; at < sent.size();) {
        const qsizetype size = qMin<qsizetype>(sent.size() - at, 300007);
        const QByteArray piece = sent.sliced(at, size);
        QVERIFY(serial ? floodSerial(piece) : floodNetwork(peer, piece));
        QVERIFY(box->Text().size() <= keep);
        at += size;
    }
    const QString text = box->Text();
    QVERIFY(text.size() <= keep);
    QVERIFY(text.size() >= ReceiveDropTo(keep) - 14);
    QVERIFY(text.startsWith(QStringLiteral("line ")));
    QVERIFY(QString::fromLatin1(sent).endsWith(text));
    QVERIFY(box->droppedSoFar() > 0);
    // The older lines go in front of the newest between other events.
    const QString expected = withLineFeeds(text);
    QVERIFY(showsAll(*box, expected));
    QCOMPARE(shownAsText(*box), expected);
    // The caret at the end, as every arrival leaves it.
    QCOMPARE(box->textCursor().position(), box->document()->characterCount() - 1);
}

// One line with no break, longer than the limit: its oldest part goes; then lines after it.
void tst_ReceiveLimits::lineLongerThanTheLimitKeepsItsEnd()
{
    TextArea *box = form().TCPReText;
    QVERIFY(pickFromSubmenu(box, limitMenu, QStringLiteral("1 MB(&1)")));
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    const qsizetype keep = KeptSize(ReceiveLimit::Keep1MB);
    QByteArray line;
    for (int word = 0; line.size() < keep * 3 / 2; ++word) {
        line += QByteArray::number(word) + ',';
    }
    QVERIFY(floodNetwork(peer, line));
    QString text = box->Text();
    QVERIFY(text.size() <= keep);
    QVERIFY(QString::fromLatin1(line).endsWith(text));
    QVERIFY(text.size() >= ReceiveDropTo(keep));
    QVERIFY(showsAll(*box, text));
    QCOMPARE(shownAsText(*box), text);
    // Paragraphs of the box's own: the long line is not laid out as one.
    QVERIFY(box->document()->blockCount() > 1);

    const QByteArray after = numberedLines(0, 80000);
    QVERIFY(floodNetwork(peer, after));
    text = box->Text();
    QVERIFY(text.size() <= keep);
    QVERIFY(QString::fromLatin1(line + after).endsWith(text));
    // The long line went whole once lines came after it.
    QVERIFY(text.startsWith(QStringLiteral("line ")));
    QVERIFY(showsAll(*box, withLineFeeds(text)));
    QCOMPARE(shownAsText(*box), withLineFeeds(text));
}

// Hexadecimal display has no line breaks: the oldest pairs go, cut between pairs; the document
// holds the pairs in paragraphs of the box's own.
void tst_ReceiveLimits::hexDisplayKeepsTheNewestPairs()
{
    TextArea *box = form().TCPReText;
    click(form().TCPCheckReHex);
    QVERIFY(pickFromSubmenu(box, limitMenu, QStringLiteral("1 MB(&1)")));
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    const qsizetype keep = KeptSize(ReceiveLimit::Keep1MB);
    const QByteArray bytes = randomBytes(keep / 3 * 2, 7);
    for (qsizetype at = 0; at < bytes.size(); at += 100003) {
        QVERIFY(floodNetwork(peer, bytes.sliced(at, qMin<qsizetype>(100003, bytes.size() - at))));
    }
    const QString text = box->Text();
    QVERIFY(text.size() <= keep);
    QVERIFY(text.size() >= ReceiveDropTo(keep) - 3);
    QCOMPARE(text.size() % 3, 0);
    QCOMPARE(text, hexText(bytes.last(text.size() / 3)));
    QVERIFY(showsAll(*box, text));
    QCOMPARE(shownAsText(*box), text);
    QVERIFY(box->document()->blockCount() >= text.size() / TextArea::LongestParagraph);
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        QVERIFY(block.length() <= TextArea::LongestParagraph + 2);
    }
}

void tst_ReceiveLimits::floodInOneGoKeepsTheNewest_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("readAtOnce");
    QTest::addColumn<QByteArray>("stream");
    const QByteArray lines = gbLines(0, 80000);
    const QByteArray random = randomBytes(1500000, 23);
    QTest::newRow("tcp-text-read") << false << false << int(ReceiveLimit::Keep1MB) << true << lines;
    QTest::newRow("tcp-text-quiet")
        << false << false << int(ReceiveLimit::Keep1MB) << false << lines;
    QTest::newRow("tcp-hex-read") << false << true << int(ReceiveLimit::Keep1MB) << true << random;
    QTest::newRow("tcp-hex-quiet")
        << false << true << int(ReceiveLimit::Keep1MB) << false << random;
    QTest::newRow("serial-text-read")
        << true << false << int(ReceiveLimit::Keep1MB) << true << lines;
    QTest::newRow("tcp-text-16mb-quiet")
        << false << false << int(ReceiveLimit::Keep16MB) << false << gbLines(0, 700000);
}

// A peer writes megabytes at once: arrivals come faster than frames, so the box takes a frame's
// worth together and decodes at first only what it shows. Read at once, or left alone until the
// rest has gone in: the box holds the end of the stream exactly, from a line's start, within the
// limit, and the document shows the same.
void tst_ReceiveLimits::floodInOneGoKeepsTheNewest()
{
    QFETCH(bool, serial);
    QFETCH(bool, hex);
    QFETCH(int, limit);
    QFETCH(bool, readAtOnce);
    QFETCH(QByteArray, stream);
    TextArea *box = serial ? form().COMReText : form().TCPReText;
    if (hex) {
        click(serial ? form().COMCheckReHex : form().TCPCheckReHex);
    }
    QVERIFY(pickFromSubmenu(box, limitMenu,
        limit == int(ReceiveLimit::Keep1MB) ? QStringLiteral("1 MB(&1)")
                                            : QStringLiteral("16 MB(&6)")));
    QTcpSocket *peer = nullptr;
    QVERIFY(openLink(serial, peer));
    QVERIFY(serial ? floodSerial(stream) : floodNetwork(peer, stream));
    const qsizetype keep = KeptSize(ReceiveLimit(limit));
    if (!readAtOnce) {
        // Without anyone reading it the rest goes in while nothing arrives.
        QVERIFY(QTest::qWaitFor(
            [&] { return box->document()->characterCount() > keep / 2; }, floodTimeoutMs));
    }
    const QString text = box->Text();
    QVERIFY2(text.size() <= keep, qPrintable(QString::number(text.size())));
    if (hex) {
        QVERIFY(text.size() >= ReceiveDropTo(keep) - 3);
        QCOMPARE(text, hexText(stream.last(text.size() / 3)));
    } else {
        QVERIFY(text.size() >= ReceiveDropTo(keep) - 60);
        QVERIFY(text.startsWith(QStringLiteral("12:34:56.")));
        NarrowCodec codec;
        QVERIFY(codec.decode(stream).endsWith(text));
    }
    const QString expected = withLineFeeds(text);
    QVERIFY(showsAll(*box, expected));
    QCOMPARE(shownAsText(*box), expected);
    // Nothing more comes in once it was read.
    QTest::qWait(100);
    QCOMPARE(box->Text(), text);
}

void tst_ReceiveLimits::floodGoesBehindWhatCameBefore_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("readBetween");
    QTest::addColumn<int>("lines");
    for (const bool serial : { false, true }) {
        for (const bool hex : { false, true }) {
            for (const bool readBetween : { false, true }) {
                QTest::addRow("%s-%s%s", serial ? "serial" : "tcp", hex ? "hex" : "text",
                    readBetween ? "-read" : "")
                    << serial << hex << readBetween << (hex ? 2500 : 8000);
            }
        }
    }
}

// Lines already in a box that keeps 1 MB, then floods of less than that with a single line
// between them: each flood goes in with only what a screen shows decoded at first, and the box
// holds every byte in order whether it is read between the floods or not.
void tst_ReceiveLimits::floodGoesBehindWhatCameBefore()
{
    QFETCH(bool, serial);
    QFETCH(bool, hex);
    QFETCH(bool, readBetween);
    QFETCH(int, lines);
    TextArea *box = serial ? form().COMReText : form().TCPReText;
    if (hex) {
        click(serial ? form().COMCheckReHex : form().TCPCheckReHex);
    }
    QVERIFY(pickFromSubmenu(box, limitMenu, QStringLiteral("1 MB(&1)")));
    QTcpSocket *peer = nullptr;
    QVERIFY(openLink(serial, peer));
    const auto send = [&](const QByteArray &bytes) { return floodInPieces(serial, peer, bytes); };
    const QByteArray before = gbLines(0, lines / 4);
    const QByteArray first = gbLines(lines / 4, lines);
    const QByteArray line = gbLines(lines * 2, 1);
    const QByteArray second = gbLines(lines * 2 + 1, lines);
    const auto shown = [hex](const QByteArray &bytes) {
        NarrowCodec codec;
        return hex ? hexText(bytes) : codec.decode(bytes);
    };
    QVERIFY(send(before));
    QTRY_COMPARE(box->Text(), shown(before));
    QVERIFY(send(first));
    if (readBetween) {
        QCOMPARE(box->Text(), shown(before + first));
    } else if (!serial) {
        // The peer's pace is the test's own: the flood went in with its bytes held in front.
        QVERIFY(QTest::qWaitFor([box] { return box->heldFront() != nullptr; }, floodTimeoutMs));
    }
    // A frame apart, so the line goes in as it comes.
    QTest::qWait(50);
    QVERIFY(send(line));
    QVERIFY(send(second));
    const QString all = shown(before + first + line + second);
    QVERIFY(all.size() < KeptSize(ReceiveLimit::Keep1MB));
    QCOMPARE(box->Text(), all);
    const QString expected = withLineFeeds(all);
    QVERIFY(showsAll(*box, expected));
    QCOMPARE(shownAsText(*box), expected);
}

void tst_ReceiveLimits::switchingBetweenFloods_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("toHex");
    for (const bool serial : { false, true }) {
        QTest::addRow("%s-to-hex", serial ? "serial" : "tcp") << serial << true;
        QTest::addRow("%s-to-16mb", serial ? "serial" : "tcp") << serial << false;
    }
}

// A flood into a box that keeps 1 MB, then the display or the limit switched before the next:
// what the box held stays in front as it was shown, and the next flood shows as chosen behind it.
void tst_ReceiveLimits::switchingBetweenFloods()
{
    QFETCH(bool, serial);
    QFETCH(bool, toHex);
    TextArea *box = serial ? form().COMReText : form().TCPReText;
    QVERIFY(pickFromSubmenu(box, limitMenu, QStringLiteral("1 MB(&1)")));
    QTcpSocket *peer = nullptr;
    QVERIFY(openLink(serial, peer));
    const QByteArray first = gbLines(0, 6000);
    const QByteArray second = gbLines(6000, 2000);
    QVERIFY(floodInPieces(serial, peer, first));
    if (toHex) {
        click(serial ? form().COMCheckReHex : form().TCPCheckReHex);
    } else {
        QVERIFY(pickFromSubmenu(box, limitMenu, QStringLiteral("16 MB(&6)")));
    }
    QVERIFY(floodInPieces(serial, peer, second));
    NarrowCodec codec;
    const QString shownFirst = codec.decode(first);
    const QString all = shownFirst + (toHex ? hexText(second) : codec.decode(second));
    QVERIFY(all.size() < KeptSize(ReceiveLimit::Keep1MB));
    QCOMPARE(box->Text(), all);
    QVERIFY(showsAll(*box, withLineFeeds(all)));
}

// A double click empties the box; bytes still waiting to go in when it comes go with what it
// held and do not show up after it.
void tst_ReceiveLimits::clearingDropsWhatIsHeld()
{
    TextArea *box = form().TCPReText;
    QTcpSocket *peer = connectKeepingOneMegabyte();
    QVERIFY(peer);
    QVERIFY(floodNetwork(peer, numberedLines(0, 200000)));
    QTest::mouseDClick(box->viewport(), Qt::LeftButton);
    QCOMPARE(box->Text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(box->document()->characterCount(), 1, floodTimeoutMs);
    QTest::qWait(100);
    QCOMPARE(box->document()->characterCount(), 1);
    QCOMPARE(box->Text(), QString());
    // And the link goes on into the empty box.
    QVERIFY(floodNetwork(peer, "after\r\n"));
    QTRY_COMPARE(box->Text(), QStringLiteral("after\r\n"));
}

// After a flood, a device goes on with a line every few milliseconds: the lines the flood left
// undecoded and not yet shown still go in, without waiting for the stream to stop.
void tst_ReceiveLimits::olderLinesShowWhileASlowStreamGoesOn()
{
    TextArea *box = form().TCPReText;
    QTcpSocket *peer = connectKeepingOneMegabyte();
    QVERIFY(peer);
    QVERIFY(floodNetwork(peer, gbLines(0, 80000)));
    // The device's own pace, whatever the window's: written beside the event loop, which only
    // reads, so a window slowed down (a sanitizer, a busy machine) still sees the stream go on.
    std::atomic<int> line = 80000;
    std::atomic<bool> stop = false;
    const int descriptor = int(peer->socketDescriptor());
    std::thread stream([&] {
        for (int written = 0; !stop && written < 100000; ++written) {
            const QByteArray next = gbLines(line, 1);
            if (::send(descriptor, next.constData(), size_t(next.size()), MSG_NOSIGNAL)
                != next.size()) {
                return;
            }
            ++line;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    const qsizetype keep = KeptSize(ReceiveLimit::Keep1MB);
    const bool shown = QTest::qWaitFor(
        [&] { return box->document()->characterCount() > keep / 2; }, floodTimeoutMs);
    stop = true;
    stream.join();
    QVERIFY(shown);
    QVERIFY(line > 80010);
    const QByteArray sent = gbLines(0, line);
    QVERIFY(QTest::qWaitFor([&] { return form().TCPRxCount() >= sent.size(); }, floodTimeoutMs));
    const QString text = box->Text();
    NarrowCodec codec;
    QVERIFY(codec.decode(sent).endsWith(text));
    QVERIFY(text.size() >= ReceiveDropTo(keep) - 60);
}

// The .rx file holds every byte whatever the box keeps.
void tst_ReceiveLimits::recordingIsUnchangedByTheLimit()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ModalAnswerer answerer;
    TextArea *box = form().TCPReText;
    QVERIFY(pickFromSubmenu(box, limitMenu, QStringLiteral("1 MB(&1)")));
    answerer.paths << folder.path();
    QVERIFY(pickFromMenu(box, QStringLiteral("记录到文件(&L)…")));
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    const QByteArray sent = numberedLines(0, 100000);
    QVERIFY(floodNetwork(peer, sent));
    PanelView &view = form().networkPanel()->view();
    QVERIFY(pickFromMenu(box, QStringLiteral("停止记录(&O)")));
    QVERIFY(QTest::qWaitFor([&view] { return !view.isFinishingRecording(); }, floodTimeoutMs));
    const QStringList rx = QDir(folder.path()).entryList({ QStringLiteral("*.rx") });
    QCOMPARE(rx.size(), 1);
    QCOMPARE(readFile(folder.filePath(rx.first())), sent);
    QVERIFY(box->droppedSoFar() > 0);
}

// "查找(&F)…" and Ctrl+F open the box's find window, not modal, with its field in focus;
// Escape closes it.
void tst_ReceiveLimits::findOpensFromTheMenuAndCtrlF()
{
    FindWindow *find = openFind(form().COMReText);
    QVERIFY(find);
    QVERIFY(!find->isModal());
    auto *field = control<QLineEdit>(*find, QStringLiteral("FindText"));
    QVERIFY(field);
    QCOMPARE(field->accessibleName(), QStringLiteral("查找内容"));
    for (const char *name : { "FindNext", "FindPrevious", "FindClose" }) {
        QVERIFY(!control<QPushButton>(*find, QString::fromLatin1(name))->text().isEmpty());
    }
    QCOMPARE(control<QLabel>(*find, QStringLiteral("FindStatus"))->accessibleName(),
        QStringLiteral("查找结果"));
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_Escape);
    QTRY_VERIFY(!find->isVisible());
    // The main window goes on taking input meanwhile, and Ctrl+F in the box opens it again.
    QVERIFY(focus(form().TCPReText));
    QTest::keyClick(form().TCPReText, Qt::Key_F, Qt::ControlModifier);
    FindWindow *network = form().networkPanel()->view().findWindow();
    QTRY_VERIFY(network->isVisible());
    QVERIFY(!find->isVisible());
}

void tst_ReceiveLimits::find_data()
{
    QTest::addColumn<QByteArray>("textFirst");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matchCase");
    // n: the button 下一个, p: 上一个, f: F3 in the box, b: Shift+F3 in the box, r: Return in the
    // field; each with where the match selected starts in Text(), -1 when none is found.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("starts");
    const QByteArray text = "Alpha beta\r\nALPHA gamma\r\nalphabet\r\n";
    // The caret stands at the end, so the first forward search wraps to the start.
    QTest::newRow("forwards-without-case")
        << QByteArray() << false << text << QStringLiteral("alpha") << false
        << QStringLiteral("nnnn") << QList<int> { 0, 12, 25, 0 };
    QTest::newRow("forwards-with-case") << QByteArray() << false << text << QStringLiteral("alpha")
                                        << true << QStringLiteral("nn") << QList<int> { 25, 25 };
    QTest::newRow("backwards") << QByteArray() << false << text << QStringLiteral("ALPHA") << false
                               << QStringLiteral("ppp") << QList<int> { 25, 12, 0 };
    QTest::newRow("backwards-wraps") << QByteArray() << false << text << QStringLiteral("gamma")
                                     << false << QStringLiteral("pp") << QList<int> { 18, 18 };
    QTest::newRow("keys") << QByteArray() << false << text << QStringLiteral("alpha") << false
                          << QStringLiteral("rffb") << QList<int> { 0, 12, 25, 12 };
    QTest::newRow("not-found") << QByteArray() << false << text << QStringLiteral("delta") << false
                               << QStringLiteral("np") << QList<int> { -1, -1 };
    // 41 42 0D 0A 41 42 42 43 as "41 42 0D 0A 41 42 42 43 ".
    const QByteArray bytes = QByteArray::fromHex("41420d0a41424243");
    QTest::newRow("hex-pairs") << QByteArray() << true << bytes << QStringLiteral("4142") << false
                               << QStringLiteral("nnn") << QList<int> { 0, 12, 0 };
    QTest::newRow("hex-spaced-lower") << QByteArray() << true << bytes << QStringLiteral("0d 0a")
                                      << false << QStringLiteral("np") << QList<int> { 6, 6 };
    QTest::newRow("hex-on-pair-edges") << QByteArray() << true << bytes << QStringLiteral("2 0")
                                       << false << QStringLiteral("n") << QList<int> { -1 };
    // Text shown before the display switched stays; only the pairs shown are matched.
    QTest::newRow("hex-after-text")
        << QByteArray("A41B\r\n") << true << bytes << QStringLiteral("41") << false
        << QStringLiteral("nnn") << QList<int> { 6, 18, 6 };
    QTest::newRow("hex-across-pairs-only")
        << QByteArray() << true << bytes << QStringLiteral("42 42 43") << false
        << QStringLiteral("nb") << QList<int> { 15, 15 };
}

void tst_ReceiveLimits::find()
{
    QFETCH(QByteArray, textFirst);
    QFETCH(bool, hex);
    QFETCH(QByteArray, received);
    QFETCH(QString, typed);
    QFETCH(bool, matchCase);
    QFETCH(QString, steps);
    QFETCH(QList<int>, starts);
    TextArea *box = form().COMReText;
    QVERIFY(openPort());
    if (!textFirst.isEmpty()) {
        QVERIFY(floodSerial(textFirst));
    }
    if (hex) {
        click(form().COMCheckReHex);
    }
    QVERIFY(floodSerial(received));
    FindWindow *find = openFind(box);
    QVERIFY(find);
    auto *field = control<QLineEdit>(*find, QStringLiteral("FindText"));
    QVERIFY(field);
    type(field, typed);
    if (matchCase) {
        click(*find, QStringLiteral("FindMatchCase"));
    }
    QSignalSpy answered(find, &FindWindow::answered);
    QVERIFY(answered.isValid());
    for (qsizetype step = 0; step < steps.size(); ++step) {
        switch (steps[step].unicode()) {
        case u'n':
            click(*find, QStringLiteral("FindNext"));
            break;
        case u'p':
            click(*find, QStringLiteral("FindPrevious"));
            break;
        case u'r':
            QTest::keyClick(field, Qt::Key_Return);
            break;
        case u'f':
            QVERIFY(focus(box));
            QTest::keyClick(box, Qt::Key_F3);
            break;
        case u'b':
            QVERIFY(focus(box));
            QTest::keyClick(box, Qt::Key_F3, Qt::ShiftModifier);
            break;
        }
        QTRY_COMPARE(answered.count(), step + 1);
        const QTextCursor selection = box->textCursor();
        if (starts[step] < 0) {
            QCOMPARE(answered.last().first().toBool(), false);
            QVERIFY(find->status().contains(typed));
            continue;
        }
        QCOMPARE(answered.last().first().toBool(), true);
        QCOMPARE(box->textPosition(selection.selectionStart()), starts[step]);
        const QString matched = box->Text().sliced(
            starts[step], box->textPosition(selection.selectionEnd()) - starts[step]);
        QCOMPARE(matched.compare(hex ? HexFindNeedle(typed) : typed,
                     matchCase || hex ? Qt::CaseSensitive : Qt::CaseInsensitive),
            0);
        // The matches in sight are highlighted, the one selected among them.
        QVERIFY(!box->extraSelections().isEmpty());
    }
}

// A 16 MB box that grows and drops its front while the search runs: the match found is where
// the box holds it now, and the window served its events meanwhile.
void tst_ReceiveLimits::findWhileTheBoxGrows()
{
    TextArea *box = form().TCPReText;
    QVERIFY(pickFromSubmenu(box, limitMenu, QStringLiteral("16 MB(&6)")));
    QTcpSocket *peer = connectNetworkPanel();
    QVERIFY(peer);
    QByteArray lines = numberedLines(0, 1300000);
    lines.insert(lines.size() / 2, "needle\r\n");
    QVERIFY(floodNetwork(peer, lines));
    // Full: the lines that come while it looks push old ones out.
    QVERIFY(box->Text().size() >= ReceiveDropTo(KeptSize(ReceiveLimit::Keep16MB)) - 14);
    FindWindow *find = openFind(box);
    QVERIFY(find);
    type(control<QLineEdit>(*find, QStringLiteral("FindText")), QStringLiteral("NEEDLE"));
    QSignalSpy answered(find, &FindWindow::answered);
    QVERIFY(answered.isValid());
    click(*find, QStringLiteral("FindNext"));
    // More lines come while it looks.
    peer->write(numberedLines(2000000, 200000));
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, floodTimeoutMs);
    QVERIFY(answered.first().first().toBool());
    const QTextCursor selection = box->textCursor();
    QCOMPARE(selection.selectedText(), QStringLiteral("needle"));
    QCOMPARE(box->Text().sliced(box->textPosition(selection.selectionStart()), 8),
        QStringLiteral("needle\r\n"));
}

QTEST_MAIN(tst_ReceiveLimits)
#include "tst_receivelimits.moc"
