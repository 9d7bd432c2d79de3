/*
 * Ties the line submenu to the serial session in both directions. A user's click on an item calls
 * the session; the session's signals, and the menu about to show, run showLines, which reads the
 * state afresh and sets the line items and the caption mark from it. A refusal refreshes the items
 * the same way and then tells the user.
 */
#include "serial/SerialLinesView.h"

#include "components/SerialPortComponent.h"
#include "serial/SerialLineMenu.h"
#include "session/SerialSession.h"
#include "widgets/PanelView.h"

#include <QAction>
#include <QMessageBox>

namespace {

struct InputLine
{
    int bit;
    QStringView name;
};

// The order here is the order on screen, in the menu's top line and in the caption.
constexpr InputLine inputLines[] = {
    { SerialPortComponent::LineCts, u"CTS" },
    { SerialPortComponent::LineDsr, u"DSR" },
    { SerialPortComponent::LineDcd, u"DCD" },
    { SerialPortComponent::LineRi, u"RI" },
};

// A negative value stands for no reading. The sign test is needed because -1 has all its bits set,
// so the mask alone would show every line as on.
bool isOn(int lines, int bit)
{
    return lines >= 0 && (lines & bit) != 0;
}

} // namespace

SerialLinesView::SerialLinesView(
    SerialLineMenu &menu, SerialSession &session, PanelView &view, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
    , m_session(session)
    , m_view(view)
{
    using Line = SerialSession::Line;
    // Connected to triggered, not toggled: showLines calls setChecked on these items, which emits
    // toggled only, so a refresh does not call back into the session.
    connect(menu.dtr, &QAction::triggered, this, [this](bool on) { m_session.setDtr(on); });
    connect(menu.rts, &QAction::triggered, this, [this](bool on) { m_session.setRts(on); });
    connect(menu.dtrPulse, &QAction::triggered, this, [this] { m_session.pulse(Line::Dtr); });
    connect(menu.rtsPulse, &QAction::triggered, this, [this] { m_session.pulse(Line::Rts); });
    connect(menu.sendBreak, &QAction::triggered, this, [this] { m_session.sendBreak(); });
    const std::pair<QAction *, int> flows[] = {
        { menu.noFlowControl, SerialPortComponent::FlowNone },
        { menu.hardwareFlowControl, SerialPortComponent::FlowRtsCts },
        { menu.softwareFlowControl, SerialPortComponent::FlowXonXoff },
    };
    for (const auto &[choice, flow] : flows) {
        // The init capture copies the value: the array ends with the constructor, and the lambda
        // runs long after it.
        connect(choice, &QAction::triggered, this,
            [this, flow = flow] { m_session.setFlowControl(flow); });
    }
    connect(menu.showLines, &QAction::toggled, this, &SerialLinesView::showLines);
    connect(&menu, &SerialLineMenu::aboutToShow, this, &SerialLinesView::showLines);
    connect(&session, &SerialSession::lineSettingsChanged, this, &SerialLinesView::showLines);
    connect(&session, &SerialSession::linesChanged, this, &SerialLinesView::showLines);
    connect(&session, &SerialSession::openChanged, this, &SerialLinesView::showLines);
    connect(&session, &SerialSession::lineControlRefused, this, &SerialLinesView::showRefusal);
    showLines();
}

QString SerialLinesView::inputLinesText(int lines)
{
    QStringList shown;
    for (const InputLine &line : inputLines) {
        shown << line.name.toString()
                + (isOn(lines, line.bit) ? QStringLiteral(" ●") : QStringLiteral(" ○"));
    }
    return shown.join(u' ');
}

QString SerialLinesView::linesMark(int lines)
{
    QStringList on;
    for (const InputLine &line : inputLines) {
        if (isOn(lines, line.bit)) {
            on << line.name.toString();
        }
    }
    // CTS and DCD on give two blanks and "CTS DCD"; with none on the blanks are left out too, so
    // the caption stays bare.
    return on.isEmpty() ? QString() : QStringLiteral("  ") + on.join(u' ');
}

void SerialLinesView::showLines()
{
    const bool open = m_session.isOpen();
    const bool usable = open && !m_session.linesRefused();
    // The driver owns RTS under hardware flow control.
    const bool rtsOwned = m_session.flowControl() == SerialPortComponent::FlowRtsCts;
    m_menu.dtr->setEnabled(usable);
    m_menu.rts->setEnabled(usable && !rtsOwned);
    m_menu.dtrPulse->setEnabled(usable);
    m_menu.rtsPulse->setEnabled(usable && !rtsOwned);
    m_menu.sendBreak->setEnabled(usable);
    // A click has already flipped its item; this sets it back if the session did not take the
    // change.
    m_menu.dtr->setChecked(m_session.dtr());
    m_menu.rts->setChecked(m_session.rts());
    m_menu.noFlowControl->setChecked(m_session.flowControl() == SerialPortComponent::FlowNone);
    m_menu.hardwareFlowControl->setChecked(rtsOwned);
    m_menu.softwareFlowControl->setChecked(
        m_session.flowControl() == SerialPortComponent::FlowXonXoff);

    // While closed the lines pass as -1, so the top line shows four empty circles and the mark is
    // empty.
    const int lines = open ? m_session.inputLines() : -1;
    const QString text = inputLinesText(lines);
    if (m_menu.inputLines->text() != text) {
        m_menu.inputLines->setText(text);
    }
    m_view.setMark(
        PanelView::Mark::Lines, m_menu.showLines->isChecked() ? linesMark(lines) : QString());
}

void SerialLinesView::showRefusal(const QString &device, const QString &reason)
{
    showLines();
    // The port stays open and in use; the box only tells, and waits for nothing.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"),
        QStringLiteral("此端口不支持线路控制"), QMessageBox::Ok, m_view.window());
    box->setObjectName(QStringLiteral("COMLinesRefused"));
    box->setInformativeText(QStringLiteral("设备：%1\n%2").arg(device, reason));
    // No pointer to the box is kept; it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
