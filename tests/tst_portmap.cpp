// Which COM number is which adapter, through the real window: the port list's descriptions, and
// the port map opened from the boxes' menus, following a device tree laid out in a temporary
// folder and writing the real port table.

#include "app/Form1.h"
#include "app/Module1.h"
#include "components/PortTable.h"
#include "components/SerialAdapters.h"
#include "components/SerialPortComponent.h"
#include "serial/SerialPanel.h"
#include "tests/support/FakeDeviceTree.h"
#include "tests/support/Files.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/TextArea.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include <cstdio>

namespace {

const QString lineMenu = QStringLiteral("串口线路(&N)");
const QString portMapItem = QStringLiteral("端口映射(&M)…");
const QString adapterName = QStringLiteral("ttyUSB0");
// The fields are product, manufacturer, serial number, vendor id and product id. The ids are shown
// as four hexadecimal digits each, so 0x0403 and 0x6001 become 0403:6001; change them together
// with ftdiLines and the checks that spell them out.
const FakeDeviceTree::Identity ftdi { QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"),
    QStringLiteral("A50285BI"), 0x0403, 0x6001 };
// How the descriptions name the adapter above.
const QString ftdiLines
    = QStringLiteral("产品：FT232R USB UART\n厂商：FTDI\n序列号：A50285BI\nUSB ID：0403:6001");

// The two text boxes whose menus offer the port map. openPortMap() turns Receive into COMReText
// and Send into COMSeText.
enum class Box { Receive, Send };

} // namespace

// Lets a Box be stored in a QVariant, which QTest's data columns need. The macro has to stand at
// global scope, so it cannot move into the unnamed namespace above.
Q_DECLARE_METATYPE(Box)

class tst_PortMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each test function, and again for each data row, so
    // no row sees the table, the window or the adapters of the row before.
    void init();
    void cleanup();

    void portItemsDescribeTheirDevice_data();
    void portItemsDescribeTheirDevice();
    void portItemsFollowAnEditOfTheTable();
    void openedFromEitherBoxWithoutBlocking_data();
    void openedFromEitherBoxWithoutBlocking();
    void mapWritesTheTable_data();
    void mapWritesTheTable();
    void followsAdaptersWhileOpen();
    void tableThatCannotBeWrittenIsTold();
    void keyboardAndScreenReader();

private:
    // The reference is good only until cleanup() destroys the window.
    Form1 &form() const { return m_window->form(); }
    PtyPair &pty() { return m_window->pty(); }
    // Gives null when the menu item cannot be picked or no map window is found, so callers check
    // the result before using it.
    QWidget *openPortMap(Box box = Box::Receive);
    // The tree's adapter is what the window follows.
    void followTree() { form().serialPanel()->adapters().setSource(m_tree->source()); }

    std::unique_ptr<SerialWindow> m_window;
    std::unique_ptr<FakeDeviceTree> m_tree;
};

// The window does not follow the tree yet. A test calls followTree() itself, which lets it choose
// whether the adapter is plugged before or after the window starts to look.
void tst_PortMap::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
    m_tree = std::make_unique<FakeDeviceTree>();
    QVERIFY(m_tree->isValid());
}

void tst_PortMap::cleanup()
{
    // The window goes first, because it may still be following a source that came from the tree.
    m_window.reset();
    m_tree.reset();
}

QWidget *tst_PortMap::openPortMap(Box box)
{
    TextArea *area = box == Box::Receive ? form().COMReText : form().COMSeText;
    if (!pickFromSubmenu(area, lineMenu, portMapItem)) {
        return nullptr;
    }
    // The map is looked up by object name among the form's descendants, so it must stay a child of
    // the form even though it is a window of its own.
    return form().findChild<QWidget *>(QStringLiteral("PortMapWindow"));
}

void tst_PortMap::portItemsDescribeTheirDevice_data()
{
    // The description under test is a first line made of the port and its device, followed by the
    // text in the "after" column, where {node} stands for the adapter's device node.
    QTest::addColumn<int>("port");
    // "pty", "link", "node" or an absolute path.
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("pulled");
    QTest::addColumn<QString>("after");

    QTest::newRow("pty present") << 1 << QStringLiteral("pty") << false
                                 << QStringLiteral("设备存在");
    QTest::newRow("absent device")
        << 2 << QStringLiteral("/nonexistent/ttyUSB9") << false << QStringLiteral("设备不存在");
    // The table names a link here, so the description also tells the node the link leads to. The
    // next row names the node itself, and the extra line is left out.
    QTest::newRow("adapter by its by-id link")
        << 3 << QStringLiteral("link") << false
        << QStringLiteral("设备存在\n设备节点：{node}\n") + ftdiLines;
    QTest::newRow("adapter by its node")
        << 9 << QStringLiteral("node") << false << QStringLiteral("设备存在\n") + ftdiLines;
    // The table still names the link, but the device is gone: the description falls back to the
    // absent line, with no adapter details.
    QTest::newRow("adapter pulled")
        << 3 << QStringLiteral("link") << true << QStringLiteral("设备不存在");
}

// Sets up the table, the adapters and, for one row, the pulled device, then waits for the item's
// description to settle. The same text must reach the tool tip, the accessible description, the
// list's own tip and the accessibility interface.
void tst_PortMap::portItemsDescribeTheirDevice()
{
    QFETCH(int, port);
    QFETCH(QString, device);
    QFETCH(bool, pulled);
    QFETCH(QString, after);

    // The adapter is plugged in for the pty and absent rows too, so they also show that its
    // details are not given to a port that names another device.
    QVERIFY(m_tree->plug(adapterName, ftdi));
    // Resolved while the device is there, since canonicalFilePath() gives an empty string for a
    // missing file. It also follows any links in the path of the temporary folder.
    const QString node = QFileInfo(m_tree->node(adapterName)).canonicalFilePath();
    const QString named = device == u"pty" ? pty().slavePath()
        : device == u"link"                ? m_tree->byIdLink(ftdi)
        : device == u"node"                ? node
                                           : device;
    QVERIFY(m_window->pointPort(port, named));
    followTree();
    if (pulled) {
        QVERIFY(m_tree->pull(adapterName, ftdi));
    }
    // For COM2 in the absent row this gives "COM2：/nonexistent/ttyUSB9", a line break and "设备不存在".
    // The text is copied first because replace() edits in place.
    const QString description = QStringLiteral("COM%1：%2\n").arg(port).arg(named)
        + QString(after).replace(QStringLiteral("{node}"), node);

    // Nobody hovers: the items are described as the adapters and the table are scanned.
    QComboBox *list = form().ComPort;
    const int index = list->findText(QStringLiteral("COM%1").arg(port));
    QVERIFY(index >= 0);
    // The scan happens on its own time, so the tool tip is polled. Once it is right, the
    // accessible description must already agree, as the next check does not wait.
    QTRY_COMPARE(list->itemData(index, Qt::ToolTipRole).toString(), description);
    QCOMPARE(list->itemData(index, Qt::AccessibleDescriptionRole).toString(), description);

    // The list's own tip is the shown item's.
    list->setCurrentIndex(index);
    QCOMPARE(list->toolTip(), description);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(list);
    QVERIFY(face);
    // A combo box's first accessible child is its list, and the entries are children of that list.
    // This is the way a screen reader gets to an item without opening the popup.
    QAccessibleInterface *items = face->childCount() > 0 ? face->child(0) : nullptr;
    QVERIFY(items);
    QAccessibleInterface *entry = items->child(index);
    QVERIFY(entry);
    QCOMPARE(entry->text(QAccessible::Description), description);
}

// Changes the table file in three ways, first in place, then by a rename over it, then in place
// again, and expects the port list and the open map to follow without any action in the window.
void tst_PortMap::portItemsFollowAnEditOfTheTable()
{
    QVERIFY(m_tree->plug(adapterName, ftdi));
    followTree();
    QWidget *map = openPortMap();
    QVERIFY(map);
    auto *ports = map->findChild<QTableWidget *>(QStringLiteral("PortMapPorts"));
    QVERIFY(ports);
    QComboBox *list = form().ComPort;
    // Item 1 is COM2. It must begin with its old device, or the checks below could pass without a
    // change having been noticed.
    QVERIFY(list->itemData(1, Qt::AccessibleDescriptionRole)
                .toString()
                .startsWith(QStringLiteral("COM2：/dev/ttyS1\n")));

    // Edited by hand, as a text editor saves it; nobody hovers.
    QVERIFY(m_window->pointPort(2, m_tree->byIdLink(ftdi)));
    QTRY_VERIFY(
        list->itemData(1, Qt::AccessibleDescriptionRole)
            .toString()
            .startsWith(QStringLiteral("COM2：%1\n设备存在\n").arg(m_tree->byIdLink(ftdi))));
    // Row 1 is COM2 as well; column 1 holds the device and column 2 whether it is present. The two
    // views are polled separately because the list may be updated before the map.
    QTRY_COMPARE(ports->item(1, 1)->text(), m_tree->byIdLink(ftdi));
    QCOMPARE(ports->item(1, 2)->text(), QStringLiteral("存在"));

    // Saved by putting a new file in its place.
    const QString replacement = PortTablePath() + QStringLiteral(".new");
    // The new file is written beside the table, so the rename stays within one file system.
    QVERIFY(writeFile(replacement,
        QStringLiteral("COM1 %1\nCOM2 /nonexistent/ttyUSB9\n").arg(pty().slavePath()).toUtf8()));
    // The system call replaces an existing file in one step, while QFile::rename() refuses when
    // the target exists.
    QVERIFY(::rename(QFile::encodeName(replacement).constData(),
                QFile::encodeName(PortTablePath()).constData())
        == 0);
    QTRY_COMPARE(list->itemData(1, Qt::AccessibleDescriptionRole).toString(),
        QStringLiteral("COM2：/nonexistent/ttyUSB9\n设备不存在"));
    QTRY_COMPARE(ports->item(1, 2)->text(), QStringLiteral("不存在"));

    // And in place again after that.
    QVERIFY(m_window->pointPort(2, pty().slavePath()));
    // A watch that clung to the replaced file would stay silent here, so this holds only if
    // changes to the new file are noticed too.
    QTRY_COMPARE(list->itemData(1, Qt::AccessibleDescriptionRole).toString(),
        QStringLiteral("COM2：%1\n设备存在").arg(pty().slavePath()));
}

void tst_PortMap::openedFromEitherBoxWithoutBlocking_data()
{
    QTest::addColumn<Box>("box");
    QTest::newRow("receive box") << Box::Receive;
    QTest::newRow("send box") << Box::Send;
}

// Opens the map from one box, works the main window while it is up, asks for it again from the
// other box and then closes it.
void tst_PortMap::openedFromEitherBoxWithoutBlocking()
{
    QFETCH(Box, box);

    QWidget *map = openPortMap(box);
    QVERIFY(map);
    QVERIFY(QTest::qWaitForWindowExposed(map));
    QCOMPARE(map->windowTitle(), QStringLiteral("端口映射"));
    // The map has the form as an ancestor, so this tells a separate window from a widget placed
    // inside the form.
    QVERIFY(map->isWindow());
    QCOMPARE(map->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());

    auto *ports = map->findChild<QTableWidget *>(QStringLiteral("PortMapPorts"));
    QVERIFY(ports);
    // There is one row for each port, so COM n sits in row n - 1: COM1 in row 0 and COM16 in row
    // 15.
    QCOMPARE(ports->rowCount(), 16);
    QCOMPARE(ports->item(0, 0)->text(), QStringLiteral("COM1"));
    QCOMPARE(ports->item(0, 1)->text(), pty().slavePath());
    QCOMPARE(ports->item(0, 2)->text(), QStringLiteral("存在"));
    QCOMPARE(ports->item(15, 0)->text(), QStringLiteral("COM16"));

    // The main window takes clicks meanwhile: the port opens and closes.
    click(form().COMOpen);
    // A modal map would keep the main window from being used. Opening COM1's pseudo-terminal and
    // closing it again shows that the port can be worked while the map stays up.
    QVERIFY(form().MSComm1->PortOpen());
    QCOMPARE(form().COMOpen->text(), QStringLiteral("关闭"));
    click(form().COMOpen);
    QVERIFY(!form().MSComm1->PortOpen());
    QVERIFY(map->isVisible());

    // Asked again, the same window comes to the front.
    QCOMPARE(openPortMap(box == Box::Receive ? Box::Send : Box::Receive), map);
    // Counting the children also catches a second map that was created but not returned by the
    // lookup.
    QCOMPARE(form().findChildren<QWidget *>(QStringLiteral("PortMapWindow")).size(), 1);
    click(map->findChild<QPushButton *>(QStringLiteral("PortMapClose")));
    // Closing must remove the window from the form, not just hide it, since findChild() also finds
    // hidden widgets. The removal may come a little later, hence the polling.
    QTRY_VERIFY(!form().findChild<QWidget *>(QStringLiteral("PortMapWindow")));
}

void tst_PortMap::mapWritesTheTable_data()
{
    // A row gives the table before, the port to map, whether the adapter has a by-id link, and the
    // whole table expected afterwards.
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("byLink");
    QTest::addColumn<QString>("written");

    // {pty} is COM1's pseudo-terminal, {adapter} what the adapter is named by.
    QTest::newRow("replace a line")
        << QStringLiteral("COM1 {pty}\nCOM3 /dev/ttyS2\nCOM4 /dev/ttyS3\n") << 3 << true
        << QStringLiteral("COM1 {pty}\nCOM3 {adapter}\nCOM4 /dev/ttyS3\n");
    // No line names COM12, so one is added at the end.
    QTest::newRow("add a missing COM line") << QStringLiteral("COM1 {pty}\n") << 12 << true
                                            << QStringLiteral("COM1 {pty}\nCOM12 {adapter}\n");
    // Only the device on the COM5 line may change; the two blanks and the comment after it stay as
    // they were, like the lines around it.
    QTest::newRow("comments and blank lines kept")
        << QStringLiteral("# my bench\n\nCOM1 {pty}\n\nCOM5 /dev/ttyUSB0  # the old one\n# end\n")
        << 5 << true
        << QStringLiteral("# my bench\n\nCOM1 {pty}\n\nCOM5 {adapter}  # the old one\n# end\n");
    QTest::newRow("plain path for an adapter without a link")
        << QStringLiteral("COM1 {pty}\nCOM3 /dev/ttyS2\n") << 3 << false
        << QStringLiteral("COM1 {pty}\nCOM3 {adapter}\n");
}

// Maps a port through the window as a user would and compares the file's full text, then checks
// that the component, the map and the port list agree on the new device.
void tst_PortMap::mapWritesTheTable()
{
    QFETCH(QString, table);
    QFETCH(int, port);
    QFETCH(bool, byLink);
    QFETCH(QString, written);

    QString adapter;
    if (byLink) {
        QVERIFY(m_tree->plug(adapterName, ftdi));
        followTree();
        adapter = m_tree->byIdLink(ftdi);
    } else {
        // Only the system's own ports come without a link; such a port is listed as found.
        QVERIFY(writeFile(m_tree->node(adapterName), {}));
        adapter = m_tree->node(adapterName);
        // A fixed list takes the place of the tree's source and names the node directly. The empty
        // file written above makes that path exist, which the check for "存在" further down relies
        // on.
        form().serialPanel()->adapters().setSource(
            std::make_unique<ListedAdapters>(QList<SerialAdapter> { SerialAdapter { adapter, {},
                QStringLiteral("USB Serial"), QStringLiteral("QinHeng"), {}, 0x1a86, 0x7523 } }));
    }
    // Takes its text by value, so the fetched templates stay unchanged. It reads the adapter's
    // name when called, so it must not be used before that name is set.
    const auto filled = [&](QString text) {
        return text.replace(QStringLiteral("{pty}"), pty().slavePath())
            .replace(QStringLiteral("{adapter}"), adapter);
    };
    QVERIFY(writeFile(PortTablePath(), filled(table).toUtf8()));

    QWidget *map = openPortMap();
    QVERIFY(map);
    auto *ports = map->findChild<QTableWidget *>(QStringLiteral("PortMapPorts"));
    auto *adapters = map->findChild<QTableWidget *>(QStringLiteral("PortMapAdapters"));
    auto *apply = map->findChild<QPushButton *>(QStringLiteral("PortMapApply"));
    QVERIFY(ports && adapters && apply);
    QCOMPARE(adapters->rowCount(), 1);
    // Apply needs a choice in both tables. It is checked with nothing chosen, then with only a
    // port, and is enabled once an adapter is chosen too.
    QVERIFY(!apply->isEnabled());

    // Chosen by clicks, as a person chooses.
    const auto clickRow = [](QTableWidget *table, int row) {
        // Item rectangles are in the viewport's coordinates, so the click has to go to the
        // viewport and not to the table itself.
        const QRect cell = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    };
    // COM12 is in row 11, which may be outside the visible part, where a click would miss it.
    ports->scrollToItem(ports->item(port - 1, 0));
    clickRow(ports, port - 1);
    QVERIFY(!apply->isEnabled());
    clickRow(adapters, 0);
    QVERIFY(apply->isEnabled());
    click(apply);

    QCOMPARE(QString::fromUtf8(readFile(PortTablePath())), filled(written));
    // None of these checks polls, so the component, the map and the port list must all be up to
    // date by the time the click on Apply has returned.
    QCOMPARE(form().MSComm1->DevicePath(port), adapter);
    QCOMPARE(ports->item(port - 1, 1)->text(), adapter);
    QCOMPARE(ports->item(port - 1, 2)->text(), QStringLiteral("存在"));
    // The port list says so at once.
    const int index = form().ComPort->findText(QStringLiteral("COM%1").arg(port));
    QVERIFY(form()
                .ComPort->itemData(index, Qt::ToolTipRole)
                .toString()
                .startsWith(QStringLiteral("COM%1：%2\n设备存在\n").arg(port).arg(adapter)));
    // A failed write would have raised a message box, which the test after next looks for.
    QVERIFY(!QApplication::activeModalWidget());
}

// Keeps the map open while the adapter comes and goes. Both tables must follow: the adapters table
// gains and loses a row, and the port that names the adapter changes its state.
void tst_PortMap::followsAdaptersWhileOpen()
{
    // COM3 is pointed at the link before the device exists. The link's name follows from the
    // identity alone, so it can be written in advance.
    QVERIFY(m_window->pointPort(3, m_tree->byIdLink(ftdi)));
    followTree();
    QWidget *map = openPortMap();
    QVERIFY(map);
    auto *ports = map->findChild<QTableWidget *>(QStringLiteral("PortMapPorts"));
    auto *adapters = map->findChild<QTableWidget *>(QStringLiteral("PortMapAdapters"));
    QVERIFY(ports && adapters);
    QCOMPARE(adapters->rowCount(), 0);
    QCOMPARE(ports->item(2, 2)->text(), QStringLiteral("不存在"));

    QVERIFY(m_tree->plug(adapterName, ftdi));
    QTRY_COMPARE(adapters->rowCount(), 1);
    // The columns are the name to be written to the table, the node, the product, the
    // manufacturer, the serial number and the USB id.
    QCOMPARE(adapters->item(0, 0)->text(), m_tree->byIdLink(ftdi));
    QCOMPARE(
        adapters->item(0, 1)->text(), QFileInfo(m_tree->node(adapterName)).canonicalFilePath());
    QCOMPARE(adapters->item(0, 2)->text(), ftdi.product);
    QCOMPARE(adapters->item(0, 3)->text(), ftdi.manufacturer);
    QCOMPARE(adapters->item(0, 4)->text(), ftdi.serialNumber);
    QCOMPARE(adapters->item(0, 5)->text(), QStringLiteral("0403:6001"));
    QTRY_COMPARE(ports->item(2, 2)->text(), QStringLiteral("存在"));
    // Column 3 joins the product and the serial number. It must be emptied again when the adapter
    // goes, not keep the last one seen.
    QCOMPARE(ports->item(2, 3)->text(), QStringLiteral("FT232R USB UART A50285BI"));

    QVERIFY(m_tree->pull(adapterName, ftdi));
    QTRY_COMPARE(adapters->rowCount(), 0);
    QTRY_COMPARE(ports->item(2, 2)->text(), QStringLiteral("不存在"));
    QCOMPARE(ports->item(2, 3)->text(), QString());
}

// Makes the write fail and checks that the failure is shown with the table's path and a reason.
void tst_PortMap::tableThatCannotBeWrittenIsTold()
{
    QVERIFY(m_tree->plug(adapterName, ftdi));
    followTree();
    // A folder where the table should be: nothing can replace it.
    QVERIFY(QFile::remove(PortTablePath()));
    // The file has to be removed first, because a folder cannot be made where a file has the same
    // name. A folder also blocks the write for root, which file permissions would not.
    QVERIFY(QDir().mkpath(PortTablePath()));

    QWidget *map = openPortMap();
    QVERIFY(map);
    auto *ports = map->findChild<QTableWidget *>(QStringLiteral("PortMapPorts"));
    auto *adapters = map->findChild<QTableWidget *>(QStringLiteral("PortMapAdapters"));
    QVERIFY(ports && adapters);
    // Row 2 is COM3. With a row selected in both tables Apply is enabled, so the click reaches the
    // write.
    ports->selectRow(2);
    adapters->selectRow(0);
    click(map->findChild<QPushButton *>(QStringLiteral("PortMapApply")));

    QPointer<QMessageBox> box
        = map->findChild<QMessageBox *>(QStringLiteral("PortMapWriteFailure"));
    // The box must exist as soon as the click returns, so it has to be shown without blocking the
    // caller. The QPointer turns null if the box is deleted.
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("端口表无法写入。"));
    QVERIFY(box->informativeText().contains(PortTablePath()));
    QVERIFY(box->informativeText().contains(QStringLiteral("原因：")));
    // Takes what follows the label, so a label with no reason behind it fails.
    QVERIFY(box->informativeText().section(QStringLiteral("原因："), 1).size() > 0);
    // The box holds the map window only; the main one goes on.
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    click(form().COMOpen);
    QVERIFY(form().MSComm1->PortOpen());
    // Closes the box before cleanup() destroys the windows.
    box->accept();
}

// Maps COM3 through the focus order of the map, and checks the names and labels that assistive
// tools depend on.
void tst_PortMap::keyboardAndScreenReader()
{
    QVERIFY(m_tree->plug(adapterName, ftdi));
    followTree();
    QWidget *map = openPortMap();
    QVERIFY(map);
    // Widgets get the keyboard focus only in the active window, so the hasFocus() checks would
    // fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(map));
    auto *ports = map->findChild<QTableWidget *>(QStringLiteral("PortMapPorts"));
    auto *adapters = map->findChild<QTableWidget *>(QStringLiteral("PortMapAdapters"));
    auto *apply = map->findChild<QPushButton *>(QStringLiteral("PortMapApply"));
    auto *close = map->findChild<QPushButton *>(QStringLiteral("PortMapClose"));
    QVERIFY(ports && adapters && apply && close);
    QCOMPARE(ports->accessibleName(), QStringLiteral("端口"));
    QCOMPARE(adapters->accessibleName(), QStringLiteral("找到的适配器"));

    // Each table has a label whose mnemonic reaches it.
    QList<QWidget *> buddies;
    for (const QLabel *label : map->findChildren<QLabel *>()) {
        // A label without a buddy adds a null pointer, which does not disturb the lookups below.
        buddies << label->buddy();
    }
    QVERIFY(buddies.contains(ports));
    QVERIFY(buddies.contains(adapters));

    // Tab walks the tables and buttons in order, and the keys alone map a port.
    ports->setFocus();
    QTRY_VERIFY(ports->hasFocus());
    QTest::keyClick(ports, Qt::Key_Down);
    QTest::keyClick(ports, Qt::Key_Down);
    // Two steps down from row 0 reach row 2, which is COM3.
    QCOMPARE(ports->currentRow(), 2);
    ports->selectRow(ports->currentRow());
    // QTableWidget by default uses Tab to go from cell to cell. The focus reaches the adapters
    // table only if the map has that turned off.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(adapters->hasFocus());
    // This comes before the next Tab because a disabled button is skipped in the focus order, and
    // Apply is enabled only with both rows chosen.
    adapters->selectRow(0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(apply->hasFocus());
    QTest::keyClick(apply, Qt::Key_Space);
    QCOMPARE(form().MSComm1->DevicePath(3), m_tree->byIdLink(ftdi));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(close->hasFocus());
}

QTEST_MAIN(tst_PortMap)
#include "tst_portmap.moc"
