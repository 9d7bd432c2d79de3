#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

// Edits a table cell by a drop-down of fixed captions. The cell shows the caption and keeps the
// chosen number in Qt::UserRole beside it, so nothing is decided from the caption.
class ChoiceDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The number of a caption is its place in captions; name is what a screen reader calls the
    // drop-down.
    ChoiceDelegate(const QStringList &captions, const QString &name, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    QStringList m_captions;
    QString m_name;
};
