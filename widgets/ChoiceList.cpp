/*
 * Gives a drop-down its own accessible interface and keeps the selection in its popup's view in
 * step with the item shown. The constructor installs a factory through which Qt's accessibility
 * layer gets a ChoiceListAccessible for the widget. That object keeps no state: it reads name,
 * value, description and child from the live list at each question.
 */
#include "widgets/ChoiceList.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QItemSelectionModel>

namespace {

class ChoiceListAccessible : public QAccessibleWidget
{
public:
    explicit ChoiceListAccessible(ChoiceList *list)
        : QAccessibleWidget(list, QAccessible::ComboBox)
    { }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return widget()->accessibleName();
        case QAccessible::Value:
            return list()->currentText();
        case QAccessible::Description:
            // An item whose caption needs saying what it means lends the list its words.
            if (const QString item = list()->currentData(Qt::AccessibleDescriptionRole).toString();
                !item.isEmpty()) {
                return item;
            }
            return QAccessibleWidget::text(t);
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The items, as Qt's own list shows them: one child, the popup's view.
    int childCount() const override { return list()->view() ? 1 : 0; }

    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && list()->view() ? QAccessible::queryAccessibleInterface(list()->view())
                                            : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The counterpart of child(): the view is found at 0, and -1 is the answer for null or for
        // an object that is not the view.
        return child && list()->view() && child->object() == list()->view() ? 0 : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Both the point and the view's rect are in screen coordinates, so they compare without
        // mapping.
        QAccessibleInterface *view = child(0);
        return view && view->rect().contains(x, y) ? view : nullptr;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = list()->view() && list()->view()->isVisible();
        return state;
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << showMenuAction() << pressAction();
    }

    void doAction(const QString &action) override
    {
        // Press and show menu both open the popup; other actions, such as setting the focus, stay
        // with the base class.
        if (action == showMenuAction() || action == pressAction()) {
            list()->showPopup();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    ChoiceList *list() const { return static_cast<ChoiceList *>(widget()); }
};

// Asked for the most derived class first, so this one answers before Qt's for QComboBox.
QAccessibleInterface *choiceListFactory(const QString &className, QObject *object)
{
    auto *list = qobject_cast<ChoiceList *>(object);
    // Qt asks again with each base class's name, so the name is checked as well as the type. For
    // "QComboBox" the answer is null and Qt's own factory gets its turn.
    return list && className == QLatin1String("ChoiceList") ? new ChoiceListAccessible(list)
                                                            : nullptr;
}

} // namespace

ChoiceList::ChoiceList(QWidget *parent)
    : QComboBox(parent)
{
    // Runs for each list made, but Qt keeps a factory it already has only once.
    QAccessible::installFactory(choiceListFactory);
    connect(this, &QComboBox::currentIndexChanged, this, &ChoiceList::selectCurrent);
}

void ChoiceList::selectCurrent()
{
    QItemSelectionModel *selection = view() ? view()->selectionModel() : nullptr;
    if (!selection) {
        return;
    }
    const QModelIndex current = model()->index(currentIndex(), modelColumn(), rootModelIndex());
    if (current.isValid()) {
        // Selected, not made current: a current item of the hidden view would take a screen
        // reader's focus from the list.
        selection->select(current, QItemSelectionModel::ClearAndSelect);
    } else {
        // An index of -1 gives an invalid model index; without the clear, the item shown before
        // would stay selected.
        selection->clear();
    }
}
