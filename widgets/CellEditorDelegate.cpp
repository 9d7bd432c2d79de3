#include "widgets/CellEditorDelegate.h"

#include <QLineEdit>
#include <QSpinBox>

#include <limits>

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
    // A field cuts its text at 32767 characters unless told otherwise, and a cell's text may be
    // longer: a reply a file brought, or one pasted.
    if (auto *field = qobject_cast<QLineEdit *>(editor)) {
        field->setMaxLength(std::numeric_limits<int>::max());
    }
    if (auto *number = qobject_cast<QSpinBox *>(editor); number && m_most >= 0) {
        number->setRange(0, m_most);
        number->setSuffix(m_suffix);
    }
    return editor;
}
