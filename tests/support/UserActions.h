#pragma once

#include <QString>

class QAbstractButton;
class QMenu;
class QObject;
class QPlainTextEdit;
class QWidget;

// What a person does to the window, done through real input events.

// A left click where the control takes it: a check box on its indicator, a button in its middle.
void click(QAbstractButton *button);
// The same on the window's button or check box of that name.
void click(const QObject &window, const QString &name);
// Types the text where the caret stands, key by key: a line break is the Return key, and what
// has no key on the keyboard comes from the input method, as Chinese is typed.
void type(QWidget *control, const QString &text);
// Right-clicks the box and picks the item with this caption from its menu; false when the menu
// has no such item or it is disabled (the menu is closed then).
bool pickFromMenu(QPlainTextEdit *box, const QString &caption);
// The same through submenus: each caption but the last names a submenu of the one before.
bool pickFromMenu(QPlainTextEdit *box, const QStringList &captions);
// The captions of the box's right-click menu, separators as empty texts.
QStringList menuCaptions(QPlainTextEdit *box);
// Right-clicks the box and opens the submenu with this caption as the keyboard does; it stays
// open for the test to read (close it, and the box's menu under it, with closeMenus()). Null
// when there is no such submenu.
QMenu *openSubmenu(QPlainTextEdit *box, const QString &submenu);
void closeMenus();
// Picks the item with this caption from the box's submenu; false when it has no such item or
// the item is disabled (the menus are closed then).
bool pickFromSubmenu(QPlainTextEdit *box, const QString &submenu, const QString &caption);
