// What a screen reader learns of the window: Qt's accessibility interfaces, as the AT-SPI bridge
// hands them on.
#include "app/Form1.h"
#include "tests/support/Controls.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/EventLabel.h"
#include "widgets/TextArea.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// An object without an interface gives the same empty string as one without a name, so a
// comparison with a real name fails for both.
QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

// Empty as well when the object has no interface, so the startsWith() checks on a panel's caption
// fail then instead of crashing.
QString accessibleDescription(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Description) : QString();
}

// The interfaces of a list's items: its one child, the popup's view, holds them.
QList<QAccessibleInterface *> listItems(QAccessibleInterface *list)
{
    QList<QAccessibleInterface *> items;
    // With any other number of children the view stays null, the loop does not run and the list
    // comes back empty.
    QAccessibleInterface *view = list->childCount() == 1 ? list->child(0) : nullptr;
    for (int i = 0; view && i < view->childCount(); ++i) {
        items << view->child(i);
    }
    return items;
}

// Gives all the selected names in list order. Comparing the whole result with a list of one
// therefore catches both a lost selection and an old one that stayed marked beside the new.
QStringList selectedItems(QAccessibleInterface *list)
{
    QStringList selected;
    for (QAccessibleInterface *item : listItems(list)) {
        if (item->state().selected) {
            selected << item->text(QAccessible::Name);
        }
    }
    return selected;
}

} // namespace

// Qt Test runs the private slots, once for each row where a _data slot of the same name supplies
// rows. Every row gets a window of its own from init(), so a counter zeroed or a list changed in
// one row is not seen by the next.
class tst_Accessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void names_data();
    void names();
    void everyControlHasAName();
    void fieldsAreLabelledByTheirLabels_data();
    void fieldsAreLabelledByTheirLabels();
    void countersAndLinkTakeFocus_data();
    void countersAndLinkTakeFocus();
    void windowIsAFrame();
    void listsGiveTheirItems_data();
    void listsGiveTheirItems();
    void parityItemsSayWhichParity_data();
    void parityItemsSayWhichParity();
    void linkAndCountersAct_data();
    void linkAndCountersAct();
    void repeatedNamesSayTheirPanel_data();
    void repeatedNamesSayTheirPanel();
    void shiftF10OpensTheMenu_data();
    void shiftF10OpensTheMenu();

private:
    // Valid only between init() and cleanup(), as it dereferences m_window. When init() fails, Qt
    // Test skips the test function, so no test gets here without a window.
    Form1 &form() const { return m_window->form(); }

    std::unique_ptr<SerialWindow> m_window;
};

void tst_Accessibility::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
}

// Without the reset, make_unique() in the next init() would build the new window while the old one
// was still alive.
void tst_Accessibility::cleanup()
{
    m_window.reset();
}

// Expected names are those of a freshly built window: the counters read 0 and the status is the
// unconnected one, because the name of such a label is its current text.
void tst_Accessibility::names_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");

    // The object name serves both as the row's tag and as the value to look up, so a failure names
    // the control at once.
    const auto row = [](const char *control, const QString &name) {
        QTest::newRow(control) << QString::fromLatin1(control) << name;
    };
    // Fields by the label beside them.
    row("TCPIP", QStringLiteral("远程IP"));
    row("TCPPort", QStringLiteral("端口号"));
    row("TCPTextTimer", QStringLiteral("周  期"));
    row("COMTextTimer", QStringLiteral("周  期"));
    // Lists by what they choose.
    row("ComPort", QStringLiteral("端口"));
    row("ComBaud", QStringLiteral("波特率"));
    row("ComVerify", QStringLiteral("校验位"));
    row("ComData", QStringLiteral("数据位"));
    row("ComStop", QStringLiteral("停止位"));
    // Frames by their own captions, inner ones too.
    row("Frame2", QStringLiteral("TCP/UDP测试"));
    row("Frame3", QStringLiteral("TCP/UDP接收区"));
    row("Frame4", QStringLiteral("TCP/UDP发送区"));
    row("Frame5", QStringLiteral("TCP/UDP选项"));
    row("Frame6", QStringLiteral("COM 测试"));
    row("Frame7", QStringLiteral("COM接收区"));
    row("Frame8", QStringLiteral("COM发送区"));
    row("Frame9", QStringLiteral("COM选项"));
    // Boxes by the frame they fill; buttons, check boxes and labels by their captions.
    row("TCPReText", QStringLiteral("TCP/UDP接收区"));
    row("COMSeText", QStringLiteral("COM发送区"));
    row("COMOpen", QStringLiteral("打 开"));
    row("TCPCheckUDP", QStringLiteral("UDP 模式"));
    row("TCPStatus", QStringLiteral("未连接"));
    row("TCPCountTx", QStringLiteral("TX：0"));
    row("COMCountRx", QStringLiteral("RX：0"));
    row("LabelWeb", QStringLiteral("tldp.org"));
}

// Looks the control up as a plain QWidget, since the rows mix fields, lists, frames, buttons and
// labels.
void tst_Accessibility::names()
{
    QFETCH(QString, control);
    QFETCH(QString, name);

    auto *widget = form().findChild<QWidget *>(control);
    QVERIFY(widget);
    QCOMPARE(accessibleName(widget), name);
}

// Every control the window builds, and each of its parts that the reader can reach (a list's
// popup, a box's scroll bars), has something to say.
void tst_Accessibility::everyControlHasAName()
{
    // Walks the interface tree breadth first from the window: each interface taken from the front
    // of the queue is checked and its children are put at the back. Nameless widgets are collected
    // instead of failing at the first, so one run reports them all.
    QStringList unnamed;
    QList<QAccessibleInterface *> pending = { QAccessible::queryAccessibleInterface(&form()) };
    int visited = 0;
    // The limit ends the walk even if the tree should lead back into itself.
    while (!pending.isEmpty() && visited < 2000) {
        QAccessibleInterface *face = pending.takeFirst();
        ++visited;
        // Null for interfaces with no widget behind them, such as list items. They are not checked
        // for a name, but their children are still followed.
        QWidget *widget = qobject_cast<QWidget *>(face->object());
        // Qt's own inner parts carry names of its own making.
        const bool control = widget && !widget->objectName().isEmpty()
            && !widget->objectName().startsWith(QLatin1String("qt_"))
            && widget->objectName() != QLatin1String("Form1");
        // Trimmed, because a name of blanks alone gives a reader nothing to say.
        if (control && face->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed << widget->objectName();
        }
        for (int i = 0; i < face->childCount(); ++i) {
            if (QAccessibleInterface *child = face->child(i)) {
                pending << child;
            }
        }
    }
    // Guards against an empty success: a walk that stopped near the root would find no nameless
    // control either.
    QVERIFY2(visited > 50, qPrintable(QString::number(visited)));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u' ')));
}

// Pairs each field with the object name of the label that describes it. TCPStatus is a label
// itself and still has another one as its caption.
void tst_Accessibility::fieldsAreLabelledByTheirLabels_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::newRow("TCPIP") << QStringLiteral("TCPIP") << QStringLiteral("Label4");
    QTest::newRow("TCPPort") << QStringLiteral("TCPPort") << QStringLiteral("Label5");
    QTest::newRow("TCPStatus") << QStringLiteral("TCPStatus") << QStringLiteral("Label6");
    QTest::newRow("TCPTextTimer") << QStringLiteral("TCPTextTimer") << QStringLiteral("Label1");
    QTest::newRow("COMTextTimer") << QStringLiteral("COMTextTimer") << QStringLiteral("Label2");
}

// Checks the relation between the two objects, which names() cannot see: a field could carry the
// right name as a plain string without being tied to its label.
void tst_Accessibility::fieldsAreLabelledByTheirLabels()
{
    QFETCH(QString, field);
    QFETCH(QString, label);

    QAccessibleInterface *face
        = QAccessible::queryAccessibleInterface(form().findChild<QWidget *>(field));
    QVERIFY(face);
    // Collected in the order Qt reports them. With no relation at all, value(0) below yields an
    // empty string, so the comparison fails without reading past the end.
    QStringList labels;
    for (const auto &[other, relation] : face->relations(QAccessible::Label)) {
        labels << other->object()->objectName();
    }
    // Qt adds the frame around, as a label of a wider sense; the field's own label comes first.
    QCOMPARE(labels.value(0), label);
}

void tst_Accessibility::countersAndLinkTakeFocus_data()
{
    QTest::addColumn<QString>("control");
    for (const char *name :
        { "TCPCountTx", "TCPCountRx", "COMCountTx", "COMCountRx", "LabelWeb" }) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

// Labels take no focus by default, so these need both a focus policy that includes Tab and an
// interface that reports it.
void tst_Accessibility::countersAndLinkTakeFocus()
{
    QFETCH(QString, control);

    auto *widget = form().findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(face->state().focusable);
    QVERIFY(widget->focusPolicy() & Qt::TabFocus);

    // A widget gets the real keyboard focus only in the active window; without this step
    // setFocus() would merely mark it as the one to focus later.
    form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    widget->setFocus(Qt::TabFocusReason);
    // Retried, as the focus change may need the event loop to run before it shows.
    QTRY_VERIFY(face->state().focused);
}

// The title is compared with windowTitle() instead of a fixed text, so a new title needs no change
// here.
void tst_Accessibility::windowIsAFrame()
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&form());
    QVERIFY(face);
    // Window is what the AT-SPI bridge hands on as a frame, whose title a reader announces.
    QCOMPARE(face->role(), QAccessible::Window);
    QCOMPARE(face->text(QAccessible::Name), form().windowTitle());
}

// The shown column is the choice a new window starts with, and items is the full length of the
// list.
void tst_Accessibility::listsGiveTheirItems_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("items");
    QTest::newRow("ComPort") << QStringLiteral("ComPort") << QStringLiteral("COM1") << 16;
    QTest::newRow("ComBaud") << QStringLiteral("ComBaud") << QStringLiteral("115200") << 10;
    QTest::newRow("ComVerify") << QStringLiteral("ComVerify") << QStringLiteral("无校验") << 5;
    QTest::newRow("ComData") << QStringLiteral("ComData") << QStringLiteral("8") << 4;
    QTest::newRow("ComStop") << QStringLiteral("ComStop") << QStringLiteral("1") << 3;
}

// Covers the closed list's value, the tree below it and the selection, first as built and then
// after a change made in code.
void tst_Accessibility::listsGiveTheirItems()
{
    QFETCH(QString, list);
    QFETCH(QString, shown);
    QFETCH(int, items);

    auto *box = control<QComboBox>(form(), list);
    QVERIFY(box);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(box);
    QCOMPARE(face->role(), QAccessible::ComboBox);
    QCOMPARE(face->text(QAccessible::Value), shown);
    QCOMPARE(face->childCount(), 1);
    QAccessibleInterface *view = face->child(0);
    QCOMPARE(view->role(), QAccessible::List);
    // The tree has to agree in both directions: the list finds the view as its child 0, and the
    // view names the list's box as its parent.
    QCOMPARE(face->indexOfChild(view), 0);
    QCOMPARE(view->parent()->object(), box);

    const QList<QAccessibleInterface *> entries = listItems(face);
    // Must come before the loop, which indexes entries without a range check; a failed QCOMPARE
    // returns from the test.
    QCOMPARE(entries.size(), items);
    for (int i = 0; i < items; ++i) {
        QCOMPARE(entries[i]->role(), QAccessible::ListItem);
        QCOMPARE(entries[i]->text(QAccessible::Name), box->itemText(i));
    }
    // Exactly one entry may be selected, and it is the one the closed list shows.
    QCOMPARE(selectedItems(face), QStringList { shown });

    // Chosen without the popup, as from the keyboard, the selection follows.
    box->setCurrentIndex(0);
    QCOMPARE(selectedItems(face), QStringList { box->itemText(0) });
    QCOMPARE(face->text(QAccessible::Value), box->itemText(0));
}

// Two rows have a description and one has none, so the test also shows that an item with a plain
// caption is not given an explanation.
void tst_Accessibility::parityItemsSayWhichParity_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("description");
    // The captions stay as they are; mark sends code 1, space code 0.
    QTest::newRow("mark") << QStringLiteral(" MACK")
                          << QStringLiteral("标记校验（Mark，校验位恒为 1）");
    QTest::newRow("space") << QStringLiteral("标  记")
                           << QStringLiteral("空号校验（Space，校验位恒为 0）");
    QTest::newRow("none") << QStringLiteral("无校验") << QString();
}

void tst_Accessibility::parityItemsSayWhichParity()
{
    QFETCH(QString, item);
    QFETCH(QString, description);

    auto *box = control<QComboBox>(form(), QStringLiteral("ComVerify"));
    QVERIFY(box);
    // findText() matches the whole caption by default, so the leading blank of the mark item and
    // the inner blanks of the space item belong to the search text.
    const int index = box->findText(item);
    QVERIFY(index >= 0);
    // A role that was never set gives an invalid QVariant, whose text is empty; that is how the
    // row without a description passes here and in the next check.
    QCOMPARE(box->itemData(index, Qt::ToolTipRole).toString(), description);
    QCOMPARE(box->itemData(index, Qt::AccessibleDescriptionRole).toString(), description);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(box);
    // value() returns null for an index past the end, so a list with too few entries fails the
    // next check instead of crashing.
    QAccessibleInterface *entry = listItems(face).value(index);
    QVERIFY(entry);
    QCOMPARE(entry->text(QAccessible::Description), description);
    // Shown, the list says it too.
    box->setCurrentIndex(index);
    QCOMPARE(face->text(QAccessible::Description), description);
}

// The described column is only a part to look for in the description: the panel's caption for a
// counter, the target address for the link.
void tst_Accessibility::linkAndCountersAct_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("described");
    // The counters differ only in name and panel; role and action are the same for all. The panel
    // goes through fromUtf8() because it may hold Chinese, while object names are plain Latin.
    const auto counter = [](const char *name, const char *panel) {
        QTest::newRow(name) << QString::fromLatin1(name) << QAccessible::Button
                            << QStringLiteral("清零") << QString::fromUtf8(panel);
    };
    counter("TCPCountTx", "TCP/UDP测试");
    counter("TCPCountRx", "TCP/UDP测试");
    counter("COMCountTx", "COM 测试");
    counter("COMCountRx", "COM 测试");
    QTest::newRow("LabelWeb") << QStringLiteral("LabelWeb") << QAccessible::Link
                              << QStringLiteral("打开网页") << QStringLiteral("https://tldp.org/");
}

void tst_Accessibility::linkAndCountersAct()
{
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, action);
    QFETCH(QString, described);

    // The leading :: is needed because QFETCH has declared a local string called control, which
    // hides the function template of that name.
    auto *label = ::control<EventLabel>(form(), control);
    QVERIFY(label);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(label);
    QCOMPARE(face->role(), role);
    QVERIFY(!face->state().readOnly);
    QVERIFY2(face->text(QAccessible::Description).contains(described),
        qPrintable(face->text(QAccessible::Description)));
    QAccessibleActionInterface *actions = face->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    const QString press = QAccessibleActionInterface::pressAction();
    // The action is found by Qt's fixed key for a press, while the text a reader speaks is the
    // localized name, here the same as the localized description.
    QCOMPARE(actions->localizedActionName(press), action);
    QCOMPARE(actions->localizedActionDescription(press), action);
    // Only the counters are really pressed; for the link the test ends with the names of its
    // action.
    if (role == QAccessible::Button) {
        // The press does what a double-click does: the counter is zeroed.
        QSignalSpy zeroed(label, &EventLabel::DblClick);
        // A spy that failed to connect would count nothing, and the failure would look like a
        // press without effect.
        QVERIFY(zeroed.isValid());
        actions->doAction(press);
        // Read straight after doAction() with no wait, so the signal has to be emitted within the
        // call, and once only.
        QCOMPARE(zeroed.count(), 1);
    }
}

// Each row pairs a control of the upper panel with its twin in the lower one.
void tst_Accessibility::repeatedNamesSayTheirPanel_data()
{
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("bottom");
    const auto row = [](const char *top, const char *bottom) {
        QTest::newRow(top) << QString::fromLatin1(top) << QString::fromLatin1(bottom);
    };
    row("TCPCheckReHex", "COMCheckReHex");
    row("TCPCheckSeHex", "COMCheckSeHex");
    row("TCPCheckAuto", "COMCheckAuto");
    row("TCPSend", "COMSend");
    row("TCPCountTx", "COMCountTx");
    row("TCPCountRx", "COMCountRx");
    row("TCPTextTimer", "COMTextTimer");
    row("Label1", "Label2");
}

// The twins share one name on purpose, so the description has to tell them apart. It must begin
// with the caption of the panel's outer frame, the one names_data() expects for Frame2 above and
// Frame6 below.
void tst_Accessibility::repeatedNamesSayTheirPanel()
{
    QFETCH(QString, top);
    QFETCH(QString, bottom);

    auto *upper = control<QWidget>(form(), top);
    auto *lower = control<QWidget>(form(), bottom);
    QVERIFY(upper && lower);
    QCOMPARE(accessibleName(upper), accessibleName(lower));
    QVERIFY2(accessibleDescription(upper).startsWith(QStringLiteral("TCP/UDP测试")),
        qPrintable(accessibleDescription(upper)));
    QVERIFY2(accessibleDescription(lower).startsWith(QStringLiteral("COM 测试")),
        qPrintable(accessibleDescription(lower)));
}

void tst_Accessibility::shiftF10OpensTheMenu_data()
{
    QTest::addColumn<QString>("box");
    for (const char *name : { "TCPReText", "TCPSeText", "COMReText", "COMSeText" }) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

// The right-click menu sets the standard: its captions are read first, and the menu opened from
// the keyboard must list the same ones in the same order.
void tst_Accessibility::shiftF10OpensTheMenu()
{
    QFETCH(QString, box);

    auto *area = control<TextArea>(form(), box);
    QVERIFY(area);
    const QStringList rightClick = menuCaptions(area);
    QVERIFY(!rightClick.isEmpty());
    // A popup left over from menuCaptions() would be taken below for the one the key opened, and
    // the test would pass without the key doing anything.
    QVERIFY(!QApplication::activePopupWidget());

    // The key press is meant for the focused box, so the window is made active and the box focused
    // first.
    form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    area->setFocus(Qt::TabFocusReason);
    QTest::keyClick(area, Qt::Key_F10, Qt::ShiftModifier);
    // Looked up without waiting, so the menu has to be on screen by the time keyClick() returns.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QStringList captions;
    for (const QAction *action : menu->actions()) {
        captions << action->text();
    }
    // Closed before the comparison, because a failing QCOMPARE returns at once and would leave the
    // popup open. The captions are copies by then, so they do not depend on the menu.
    menu->close();
    QCOMPARE(captions, rightClick);
}

// Supplies main() with the application object the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
