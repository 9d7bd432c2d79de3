#pragma once

#include <QComboBox>

// A drop-down list that a screen reader names by what it chooses ("波特率"), with the item it
// shows as its value and its items as the children of its list, the shown one selected. Qt on
// Linux names a plain list after its item, so a reader would hear only "115200".
class ChoiceList : public QComboBox
{
    Q_OBJECT

public:
    explicit ChoiceList(QWidget *parent = nullptr);

private:
    // The list's selection follows the item shown, not only while the popup is open.
    void selectCurrent();
};
