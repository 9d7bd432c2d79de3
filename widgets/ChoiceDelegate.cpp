/*
 * A table cell's choice travels as a number: createEditor fills the drop-down, setEditorData opens
 * it at the cell's number, and setModelData writes back number and caption.
 */
#include "widgets/ChoiceDelegate.h"

#include "widgets/ChoiceList.h"

ChoiceDelegate::ChoiceDelegate(const QStringList &captions, const QString &name, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_captions(captions)
    , m_name(name)
{ }

QWidget *ChoiceDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *list = new ChoiceList(parent);
    list->addItems(m_captions);
    list->setAccessibleName(m_name);
    list->setFrame(false);
    return list;
}

void ChoiceDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // A cell without a number reads as 0, so the drop-down opens at the first caption.
    static_cast<ChoiceList *>(editor)->setCurrentIndex(index.data(Qt::UserRole).toInt());
}

void ChoiceDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const int chosen = static_cast<ChoiceList *>(editor)->currentIndex();
    // With nothing chosen the index is -1, which has no caption; the cell keeps its value.
    if (chosen < 0) {
        return;
    }
    // Both at once, so that whoever watches the cell sees the number and its caption agree.
    model->setItemData(
        index, { { Qt::DisplayRole, m_captions.at(chosen) }, { Qt::UserRole, chosen } });
}
