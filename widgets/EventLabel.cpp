/*
 * Turns mouse, keyboard and screen-reader input on a label into the same Click and DblClick
 * signals. The mouse handlers emit them directly, with m_pressed carrying a left press through to
 * its release; a key press and a screen reader's press both go through activate(), which picks the
 * signal by m_keyAction. The accessible interface adds no state of its own and asks the label at
 * each call, so setKeyAction(), setAccessibleRole() and setActionCaption() may be called in any
 * order.
 */
#include "widgets/EventLabel.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace {

class EventLabelAccessible : public QAccessibleWidget
{
public:
    explicit EventLabelAccessible(EventLabel *label)
        : QAccessibleWidget(label, label->accessibleRole())
    { }

    // Asked again each time, so a role set after the first question still holds.
    QAccessible::Role role() const override { return label()->accessibleRole(); }

    QString text(QAccessible::Text t) const override
    {
        // QAccessibleWidget does not look at a label's text, so without this a label given no
        // accessible name would be announced without one.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return label()->text();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = label()->accessibleRole() == QAccessible::Link;
        state.readOnly = label()->keyAction() == EventLabel::KeyAction::None;
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // With no key action a press would do nothing, so none is offered.
        if (label()->keyAction() != EventLabel::KeyAction::None) {
            names << pressAction();
        }
        return names;
    }

    QString localizedActionName(const QString &action) const override
    {
        if (action == pressAction() && !label()->actionCaption().isEmpty()) {
            return label()->actionCaption();
        }
        return QAccessibleWidget::localizedActionName(action);
    }

    // AT-SPI hands on the description, not the name.
    QString localizedActionDescription(const QString &action) const override
    {
        return localizedActionName(action);
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction()) {
            label()->activate();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    EventLabel *label() const { return static_cast<EventLabel *>(widget()); }
};

// Asked for the most derived class first, so this one answers before Qt's for QLabel.
QAccessibleInterface *eventLabelFactory(const QString &className, QObject *object)
{
    // A subclass is still served: Qt goes on to ask with the base classes' names, and the cast
    // succeeds for it too.
    auto *label = qobject_cast<EventLabel *>(object);
    return label && className == QLatin1String("EventLabel") ? new EventLabelAccessible(label)
                                                             : nullptr;
}

} // namespace

EventLabel::EventLabel(QWidget *parent)
    : QLabel(parent)
{
    setMouseTracking(true);
    // Every label asks for this, but Qt keeps a factory once however often it is installed.
    QAccessible::installFactory(eventLabelFactory);
}

void EventLabel::setKeyAction(KeyAction action)
{
    m_keyAction = action;
    setFocusPolicy(action == KeyAction::None ? Qt::NoFocus : Qt::StrongFocus);
}

void EventLabel::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed while the left one is held clears this, and the release that follows
    // counts as no click.
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void EventLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click is a press and release of the left button over the label.
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click) {
        Q_EMIT Click();
    }
}

void EventLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pressed = false;
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        Q_EMIT DblClick();
    }
}

void EventLabel::mouseMoveEvent(QMouseEvent *event)
{
    QLabel::mouseMoveEvent(event);
    Q_EMIT MouseMove();
}

void EventLabel::keyPressEvent(QKeyEvent *event)
{
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Space;
    // Enter on the keypad carries KeypadModifier, so that one is masked out; Ctrl, Shift or Alt
    // with the key leaves it to QLabel. Auto-repeat is turned away too, so holding the key down
    // acts once.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (m_keyAction == KeyAction::None || !activates || !plain || event->isAutoRepeat()) {
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
    activate();
}

void EventLabel::activate()
{
    if (m_keyAction == KeyAction::Click) {
        Q_EMIT Click();
    } else if (m_keyAction == KeyAction::DblClick) {
        Q_EMIT DblClick();
    }
}

void EventLabel::paintEvent(QPaintEvent *event)
{
    // The label paints first, so the focus frame lies over its text.
    QLabel::paintEvent(event);
    // A label draws no focus of its own; without this the keyboard's place would not show.
    if (hasFocus()) {
        QStylePainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = contentsRect();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}
