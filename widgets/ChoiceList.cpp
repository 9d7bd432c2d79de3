#include "widgets/ChoiceList.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>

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
        default:
            return QAccessibleWidget::text(t);
        }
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
        return QAccessibleWidget::actionNames() << showMenuAction();
    }

    void doAction(const QString &action) override
    {
        if (action == showMenuAction()) {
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
    return list && className == QLatin1String("ChoiceList") ? new ChoiceListAccessible(list)
                                                            : nullptr;
}

} // namespace

ChoiceList::ChoiceList(QWidget *parent)
    : QComboBox(parent)
{
    QAccessible::installFactory(choiceListFactory);
}
