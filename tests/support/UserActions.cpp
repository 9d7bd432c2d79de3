/*
 * Drives widgets with Qt events and works their context menus. The menu helpers share one path: a
 * context-menu event brings the menu up, the menu is read back as the active popup, an item is
 * looked up by its exact text, the menus are closed, and only then is the action triggered. No
 * menu is remembered between calls, since the popup on screen is the state; what openSubmenu()
 * leaves open is ended by closeMenus().
 */
#include "tests/support/UserActions.h"

#include "tests/support/Controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace {

// Needs a menu that is shown without blocking: with a nested exec() the sendEvent() call would
// return only after the menu had closed, and no popup would be left to find. Null when nothing
// popped up or the popup is no QMenu.
QMenu *openMenu(QPlainTextEdit *box)
{
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(box->viewport(), &event);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// The first match wins, and a disabled item is returned too, so callers check isEnabled()
// themselves.
QAction *findAction(const QMenu *menu, const QString &caption)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == caption) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

void click(QAbstractButton *button)
{
    // The middle of a wide check box can lie beyond its caption, where a click does not toggle it.
    QPoint at = button->rect().center();
    if (auto *box = qobject_cast<QCheckBox *>(button)) {
        QStyleOptionButton option;
        option.initFrom(box);
        at = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

void click(const QObject &window, const QString &name)
{
    if (auto *button = control<QAbstractButton>(window, name)) {
        click(button);
    }
}

void type(QWidget *control, const QString &text)
{
    for (const QChar c : text) {
        if (c == u'\n') {
            QTest::keyClick(control, Qt::Key_Return);
        } else if (c.unicode() < 0x80) {
            QTest::keyClicks(control, QString(c));
        } else {
            QInputMethodEvent typed;
            typed.setCommitString(QString(c));
            QApplication::sendEvent(control, &typed);
        }
    }
}

bool pickFromMenu(QPlainTextEdit *box, const QString &caption)
{
    QMenu *menu = openMenu(box);
    if (!menu) {
        return false;
    }
    QAction *chosen = findAction(menu, caption);
    const bool usable = chosen && chosen->isEnabled();
    // Closing hides the menu before the command runs, as picking an item does.
    menu->close();
    if (usable) {
        chosen->trigger();
    }
    return usable;
}

// Only the top menu is shown; the ones below are reached through QAction::menu() without being
// opened. An empty list picks nothing and gives false.
bool pickFromMenu(QPlainTextEdit *box, const QStringList &captions)
{
    QMenu *const top = openMenu(box);
    QMenu *menu = top;
    QAction *chosen = nullptr;
    for (const QString &caption : captions) {
        // Reset at each level, so a caption missing further down does not leave its parent as the
        // choice.
        chosen = nullptr;
        const QList<QAction *> actions = menu ? menu->actions() : QList<QAction *>();
        for (QAction *action : actions) {
            if (action->text() == caption && action->isEnabled()) {
                chosen = action;
            }
        }
        if (!chosen) {
            break;
        }
        // Null for a plain item; a further caption then finds no actions and the walk ends without
        // a choice.
        menu = chosen->menu();
    }
    if (top) {
        top->close();
    }
    // A path that stops at a submenu names no command, so it counts as not picked.
    const bool usable = chosen && !chosen->menu();
    if (usable) {
        chosen->trigger();
    }
    return usable;
}

QStringList menuCaptions(QPlainTextEdit *box)
{
    QMenu *menu = openMenu(box);
    if (!menu) {
        return {};
    }
    QStringList captions;
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        captions << action->text();
    }
    menu->close();
    return captions;
}

QMenu *openSubmenu(QPlainTextEdit *box, const QString &submenu)
{
    QMenu *menu = openMenu(box);
    if (!menu) {
        return nullptr;
    }
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == submenu && action->menu()) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Right);
            auto *opened = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // If the key opened nothing, the active popup is still the parent menu, which must not
            // pass for the submenu.
            if (opened == action->menu()) {
                return opened;
            }
        }
    }
    closeMenus();
    return nullptr;
}

void closeMenus()
{
    // Bounded: each close takes one popup away.
    for (int left = 8; left > 0 && QApplication::activePopupWidget(); --left) {
        QApplication::activePopupWidget()->close();
    }
}

bool pickFromSubmenu(QPlainTextEdit *box, const QString &submenu, const QString &caption)
{
    QMenu *menu = openSubmenu(box, submenu);
    if (!menu) {
        return false;
    }
    QAction *chosen = findAction(menu, caption);
    const bool usable = chosen && chosen->isEnabled();
    closeMenus();
    if (usable) {
        chosen->trigger();
    }
    return usable;
}
