#pragma once

#include <QString>
#include <QStyledItemDelegate>

// Edits a table cell as Qt's own delegate does, with the editor named for a screen reader after
// what the cell holds (a table's editor is otherwise a field without a name), a text's editor
// taking the whole text however long, and a number's editor kept to its range.
class CellEditorDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CellEditorDelegate(const QString &name, QObject *parent = nullptr);
    // A whole number from 0 to most, shown with its unit after it.
    CellEditorDelegate(
        const QString &name, int most, const QString &suffix, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

private:
    QString m_name;
    int m_most = -1;
    QString m_suffix;
};
