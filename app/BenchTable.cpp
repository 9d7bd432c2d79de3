/*
 * Holds the table of kept settings and runs each row's functions to move values between the file's
 * text, the bench and the window. On the way in, fromText checks and converts a text, and apply
 * puts the value through the row's shown function into its target. On the way out, shown reads the
 * target and passes the value through the row's kept function. Targets are looked up in the form
 * at each call, and apply and watch choose how to set or follow one by its class, so a new kind of
 * target may need a branch in both.
 */
#include "app/BenchTable.h"

#include "app/BenchSettings.h"
#include "app/ChangeRelay.h"
#include "app/Form1.h"
#include "components/SerialChoices.h"
#include "net/NetworkPanel.h"
#include "serial/SerialLineMenu.h"
#include "serial/SerialPanel.h"
#include "session/AutoReplier.h"
#include "session/CommandListFile.h"
#include "session/NetworkSession.h"
#include "session/ReplyRuleFile.h"
#include "session/SerialSession.h"
#include "widgets/CommandListWindow.h"
#include "widgets/DialogFolders.h"
#include "widgets/TextArea.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

// What a single-line box holds at most.
constexpr qsizetype lineLimit = 32767;

// Counts UTF-16 units, not bytes: 32767 of them fit, 32768 do not. Only reading asks this, and a
// longer text is then refused whole, not shortened.
bool fitsLine(const QString &text)
{
    return text.size() <= lineLimit;
}

// Measured in UTF-8 bytes, the same way keptSendText cuts, so a text shortened on writing is
// accepted when read back. 65536 ASCII letters fit; 30000 Chinese characters at three bytes each
// take 90000 and do not.
bool fitsSendBox(const QString &text)
{
    return text.toUtf8().size() <= BenchSettings::SendTextLimit;
}

// The start of a long text that fits the limit, cut between characters.
QString keptSendText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= BenchSettings::SendTextLimit) {
        return text;
    }
    qsizetype cut = BenchSettings::SendTextLimit;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to that character's
    // first byte and leaves the whole character out. If a three-byte character fills bytes 65535
    // to 65537, the cut starts at 65536, steps to 65535 and keeps 65535 bytes. The first look at
    // utf8[cut] is in range because the text is longer than the limit here.
    while (cut > 0 && (static_cast<uchar>(utf8[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return QString::fromUtf8(utf8.first(cut));
}

// Only these two spellings count; "True" or "1" is refused. fromText relies on this when it takes
// whatever is not "true" as false.
bool isFlag(const QString &text)
{
    return text == QLatin1String("true") || text == QLatin1String("false");
}

bool isPortNumber(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    // Without ok, a text that is no number would be judged as 0. Both ends of the range are
    // allowed.
    return ok && number >= SerialChoices::FirstPort && number <= SerialChoices::LastPort;
}

// The file holds the bare number while the list shows an item's text, so the number becomes the
// text that apply looks up in the list.
QVariant portItem(const QVariant &number)
{
    return SerialChoices::portItem(number.toInt());
}

// The way back from portItem. A text that names no port gives an invalid value, which makes
// BenchTable::shown leave the key out.
QVariant portNumber(const QVariant &item)
{
    const std::optional<int> number = SerialChoices::portNumber(item.toString());
    return number ? QVariant(*number) : QVariant();
}

using Type = BenchTable::Type;
using Row = BenchTable::Row;

// The settings both panels have alike, each panel's under its own group.
template<class Controls> QList<Row> panelRows(const QString &group)
{
    // The send text names no property because apply and shown reach a TextArea through its own
    // text; a target of another class would need one here. Its last entry shortens a long text on
    // writing, so that fitsSendBox takes it on the next read.
    return {
        { group + QStringLiteral("SendHex"), Type::Flag, isFlag, Controls::sendHex, "checked" },
        { group + QStringLiteral("ShowHex"), Type::Flag, isFlag, Controls::showHex, "checked" },
        { group + QStringLiteral("Period"), Type::Text, fitsLine, Controls::period, "text" },
        { group + QStringLiteral("SendText"), Type::Text, fitsSendBox, Controls::sendText, nullptr,
            nullptr, nullptr, keptSendText },
    };
}

// Handed to panelRows as a template argument. The functions are static, so they convert to the
// plain function pointers that a Row holds, and their names must match the ones panelRows uses.
struct NetworkBoxes
{
    static QObject *sendHex(Form1 &form) { return form.TCPCheckSeHex; }
    static QObject *showHex(Form1 &form) { return form.TCPCheckReHex; }
    static QObject *period(Form1 &form) { return form.TCPTextTimer; }
    static QObject *sendText(Form1 &form) { return form.TCPSeText; }
};

struct SerialBoxes
{
    static QObject *sendHex(Form1 &form) { return form.COMCheckSeHex; }
    static QObject *showHex(Form1 &form) { return form.COMCheckReHex; }
    static QObject *period(Form1 &form) { return form.COMTextTimer; }
    static QObject *sendText(Form1 &form) { return form.COMSeText; }
};

// Both folder rows share this target; only the property name tells them apart.
QObject *keptFolders(Form1 &form)
{
    return form.dialogFolders();
}

// An item of the baud list, or a rate past them that the port may run at.
bool isBaud(const QString &text)
{
    return SerialChoices::isBaudChoice(text);
}

bool isCommandList(const QString &text)
{
    QString reason;
    // Parsed only to learn whether it can be; the rows and the reason are dropped, since a refused
    // text is reported by its key alone.
    return CommandListFile::fromJson(text.toUtf8(), &reason).has_value();
}

// An empty list is not written, so that a file written without one reads as before.
QVariant keptList(const QVariant &shown)
{
    QString reason;
    const std::optional<QList<CommandRow>> rows
        = CommandListFile::fromJson(shown.toString().toUtf8(), &reason);
    // An invalid value keeps the key out of the bench, and so out of the file, which is written
    // anew each time. At the next start apply skips the missing key and the list stays as the
    // window made it.
    return rows && !rows->isEmpty() ? shown : QVariant();
}

bool isReplyRules(const QString &text)
{
    QString reason;
    return ReplyRuleFile::fromJson(text.toUtf8(), &reason).has_value();
}

// Replies as a start has them are not written, so that a file written without them reads as
// before.
QVariant keptReplies(const QVariant &shown)
{
    QString reason;
    const std::optional<ReplyRuleFile::Contents> contents
        = ReplyRuleFile::fromJson(shown.toString().toUtf8(), &reason);
    // Compared as a whole with default contents. The test for a value comes first, because the
    // contents may be dereferenced only when the text was parsed.
    return contents && *contents != ReplyRuleFile::Contents {} ? shown : QVariant();
}

// The list's function is a template argument, not a parameter, so each use is a plain function of
// one text that fits Row::valid. The match is exact, spaces and case included.
template<QStringList (*items)()> bool isItem(const QString &text)
{
    return items().contains(text);
}

QObject *serialSession(Form1 &form)
{
    return form.serialSession();
}

// The flow control as the file names it, in the order of SerialPortComponent::FlowControls.
const QStringList flowNames
    = { QStringLiteral("none"), QStringLiteral("RTS/CTS"), QStringLiteral("XON/XOFF") };

bool isFlowName(const QString &text)
{
    return flowNames.contains(text);
}

// The position in flowNames is the number, so "RTS/CTS" gives 1. A name not in the list would give
// -1, which isFlowName has ruled out for values read from the file.
QVariant flowNumber(const QVariant &name)
{
    return int(flowNames.indexOf(name.toString()));
}

// The way back: 2 gives "XON/XOFF". value() returns an empty text for a number outside the list,
// where indexing would be out of bounds.
QVariant flowName(const QVariant &number)
{
    return flowNames.value(number.toInt());
}

bool isPulseLength(const QString &text)
{
    bool ok = false;
    const int ms = text.toInt(&ok);
    return ok && ms >= SerialSession::MinPulseMs && ms <= SerialSession::MaxPulseMs;
}

// The target lambdas capture nothing, so they convert to function pointers and the table holds no
// pointer into a window. Rows are restored from first to last, so moving one changes the order in
// which the controls' handlers run.
QList<Row> makeRows()
{
    // With both modes kept, the server box is off once the UDP box is ticked and stays unticked.
    QList<Row> rows = {
        { QStringLiteral("Network/Address"), Type::Text, fitsLine,
            [](Form1 &form) -> QObject * { return form.TCPIP; }, "text" },
        { QStringLiteral("Network/Port"), Type::Text, fitsLine,
            [](Form1 &form) -> QObject * { return form.TCPPort; }, "text" },
        { QStringLiteral("Network/UdpMode"), Type::Flag, isFlag,
            [](Form1 &form) -> QObject * { return form.TCPCheckUDP; }, "checked" },
        { QStringLiteral("Network/ServerMode"), Type::Flag, isFlag,
            [](Form1 &form) -> QObject * { return form.TCPCheckServer; }, "checked" },
    };
    // The part before the slash becomes the section in the INI file and keeps the shared names of
    // the two panels apart, as in "Network/Period" and "Serial/Period".
    rows << panelRows<NetworkBoxes>(QStringLiteral("Network/"));
    rows << QList<Row> {
        { QStringLiteral("Serial/Port"), Type::Number, isPortNumber,
            [](Form1 &form) -> QObject * { return form.ComPort; }, "currentText", portItem,
            portNumber },
        // Through the panel, which adds a rate the list lacks when it is chosen.
        { QStringLiteral("Serial/Baud"), Type::Text, isBaud,
            [](Form1 &form) -> QObject * { return form.serialPanel(); }, "baud" },
        { QStringLiteral("Serial/Parity"), Type::Text, isItem<SerialChoices::parityItems>,
            [](Form1 &form) -> QObject * { return form.ComVerify; }, "currentText" },
        { QStringLiteral("Serial/DataBits"), Type::Text, isItem<SerialChoices::dataBitsItems>,
            [](Form1 &form) -> QObject * { return form.ComData; }, "currentText" },
        { QStringLiteral("Serial/StopBits"), Type::Text, isItem<SerialChoices::stopBitsItems>,
            [](Form1 &form) -> QObject * { return form.ComStop; }, "currentText" },
    };
    rows << panelRows<SerialBoxes>(QStringLiteral("Serial/"));
    // The control lines, applied at the next open; restoring them opens nothing.
    rows << QList<Row> {
        { .key = QStringLiteral("Serial/Dtr"),
            .type = Type::Flag,
            .valid = isFlag,
            .target = serialSession,
            .property = "dtr",
            .mayBeAbsent = true },
        { .key = QStringLiteral("Serial/Rts"),
            .type = Type::Flag,
            .valid = isFlag,
            .target = serialSession,
            .property = "rts",
            .mayBeAbsent = true },
        { .key = QStringLiteral("Serial/FlowControl"),
            .type = Type::Text,
            .valid = isFlowName,
            .target = serialSession,
            .property = "flowControl",
            .shown = flowNumber,
            .kept = flowName,
            .mayBeAbsent = true },
        { .key = QStringLiteral("Serial/PulseMs"),
            .type = Type::Number,
            .valid = isPulseLength,
            .target = serialSession,
            .property = "pulseMs",
            .mayBeAbsent = true },
        { .key = QStringLiteral("Serial/ShowLines"),
            .type = Type::Flag,
            .valid = isFlag,
            .target
            = [](Form1 &form) -> QObject * { return form.serialPanel()->lineMenu().showLines; },
            .property = "checked",
            .mayBeAbsent = true },
    };
    rows << Row { QStringLiteral("Serial/Reconnect"), Type::Flag, isFlag,
        [](Form1 &form) -> QObject * { return form.serialPanel()->lineMenu().reconnect; },
        "checked", nullptr, nullptr, nullptr, true };
    // Each panel's command list as its file holds it.
    rows << QList<Row> {
        { QStringLiteral("Network/CommandList"), Type::Text, isCommandList,
            [](Form1 &form) -> QObject * { return form.networkView->commandList(); }, "rowsJson",
            nullptr, keptList, nullptr, true },
        { QStringLiteral("Serial/CommandList"), Type::Text, isCommandList,
            [](Form1 &form) -> QObject * { return form.serialView->commandList(); }, "rowsJson",
            nullptr, keptList, nullptr, true },
    };
    // Each panel's automatic replies, their rules and how messages are cut; replies themselves
    // start off.
    rows << QList<Row> {
        { QStringLiteral("Network/Replies"), Type::Text, isReplyRules,
            [](Form1 &form) -> QObject * { return &form.networkSession()->replies(); }, "rulesJson",
            nullptr, keptReplies, nullptr, true },
        { QStringLiteral("Serial/Replies"), Type::Text, isReplyRules,
            [](Form1 &form) -> QObject * { return &form.serialSession()->replies(); }, "rulesJson",
            nullptr, keptReplies, nullptr, true },
    };
    // Empty until one is chosen: the dialogs start in the program's folder among the documents.
    rows << QList<Row> {
        { QStringLiteral("Folders/Recording"), Type::Text, fitsLine, keptFolders, "recording" },
        { QStringLiteral("Folders/Files"), Type::Text, fitsLine, keptFolders, "files" },
    };
    return rows;
}

} // namespace

// Built at the first call and shared from then on, so references to its rows stay good while the
// program runs.
const QList<BenchTable::Row> &BenchTable::rows()
{
    static const QList<Row> table = makeRows();
    return table;
}

QVariant BenchTable::fromText(const Row &row, const QString &text)
{
    // Checked before converting, because the conversions below cannot fail visibly: "maybe" would
    // read as false and "abc" as 0. The invalid value makes BenchSettings::read name the key among
    // the faults.
    if (!row.valid(text)) {
        return {};
    }
    switch (row.type) {
    case Type::Flag:
        return text == QLatin1String("true");
    case Type::Number:
        return text.toInt();
    case Type::Text:
        break;
    }
    return text;
}

// BenchKeeper calls this before watch, so the changes made while restoring do not start a write.
void BenchTable::apply(Form1 &form, const BenchState &bench)
{
    for (const Row &row : rows()) {
        const auto kept = bench.constFind(row.key);
        if (kept == bench.cend()) {
            continue;
        }
        const QVariant value = row.shown ? row.shown(*kept) : *kept;
        QObject *target = row.target(form);
        if (auto *box = qobject_cast<QCheckBox *>(target)) {
            // As a click sets it, so the box's handler runs; a box switched off takes no click.
            if (value.toBool() != box->isChecked()) {
                box->click();
            }
        } else if (auto *list = qobject_cast<QComboBox *>(target)) {
            // An item the list lacks gives -1 and the list keeps its present choice; setting -1
            // would clear the selection instead.
            const int index = list->findText(value.toString());
            if (index >= 0) {
                list->setCurrentIndex(index);
            }
        } else if (auto *area = qobject_cast<TextArea *>(target)) {
            area->setText(value.toString());
        } else {
            // Sets the remaining targets by property name. Qt checks the name only at run time,
            // and an undeclared one would merely add a dynamic property to the object, so the
            // names in the table must match the declared ones exactly.
            target->setProperty(row.property, value);
        }
    }
}

BenchState BenchTable::shown(Form1 &form)
{
    BenchState bench;
    for (const Row &row : rows()) {
        QObject *target = row.target(form);
        const auto *area = qobject_cast<TextArea *>(target);
        const QVariant value = area ? QVariant(area->Text()) : target->property(row.property);
        const QVariant kept = row.kept ? row.kept(value) : value;
        // A key left out here counts in BenchKeeper's comparison too: emptying a command list that
        // was kept makes the bench differ, and the file is written without it.
        if (kept.isValid()) {
            bench.insert(row.key, kept);
        }
    }
    return bench;
}

// The connections end when context is destroyed. A target that several rows share is connected
// once for each, so a single change of the serial session's line settings calls changed several
// times; the callback must bear that, as noteChange does by starting its timer only when it is
// idle.
void BenchTable::watch(Form1 &form, QObject *context, const std::function<void()> &changed)
{
    for (const Row &row : rows()) {
        QObject *target = row.target(form);
        if (auto *field = qobject_cast<QLineEdit *>(target)) {
            // textChanged also reports text set by the program, which textEdited would not.
            QObject::connect(field, &QLineEdit::textChanged, context, changed);
        } else if (auto *box = qobject_cast<QCheckBox *>(target)) {
            QObject::connect(box, &QCheckBox::toggled, context, changed);
        } else if (auto *list = qobject_cast<QComboBox *>(target)) {
            QObject::connect(list, &QComboBox::currentIndexChanged, context, changed);
        } else if (auto *area = qobject_cast<TextArea *>(target)) {
            QObject::connect(area, &TextArea::textChanged, context, changed);
        } else if (auto *folders = qobject_cast<DialogFolders *>(target)) {
            QObject::connect(folders, &DialogFolders::changed, context, changed);
        } else if (auto *list = qobject_cast<CommandListWindow *>(target)) {
            QObject::connect(list, &CommandListWindow::rowsChanged, context, changed);
        } else if (auto *session = qobject_cast<SerialSession *>(target)) {
            QObject::connect(session, &SerialSession::lineSettingsChanged, context, changed);
        } else if (auto *action = qobject_cast<QAction *>(target)) {
            // toggled reports a change of the checked state whether a person or the program made
            // it; triggered would miss the program's.
            QObject::connect(action, &QAction::toggled, context, changed);
        } else if (auto *relay = new ChangeRelay(context); relay->follow(target, row.property)) {
            QObject::connect(relay, &ChangeRelay::changed, context, changed);
        } else {
            // Without a notify signal there is nothing to follow. The value is still read by
            // shown, so a change to it is written with the next change noticed elsewhere, or when
            // the window closes.
            delete relay;
        }
    }
}
