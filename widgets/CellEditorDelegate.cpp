#include "widgets/CellEditorDelegate.h"

#include <QSpinBox>

CellEditorDelegate::CellEditorDelegate(const QString &name, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_name(name)
{ }

CellEditorDelegate::CellEditorDelegate(
    const QString &name, int most, const QString &suffix, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_name(name)
    , m_most(most)
    , m_suffix(suffix)
{ }

QWidget *CellEditorDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (!editor) {
        return nullptr;
    }
    editor->setAccessibleName(m_name);
    if (auto *number = qobject_cast<QSpinBox *>(editor); number && m_most >= 0) {
        number->setRange(0, m_most);
        number->setSuffix(m_suffix);
    }
    return editor;
}
