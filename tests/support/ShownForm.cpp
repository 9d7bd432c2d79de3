/*
 * Goes through the application's top-level widgets and returns the first visible Form1, passing
 * over hidden ones.
 */
#include "tests/support/ShownForm.h"

#include "app/Form1.h"

#include <QApplication>

Form1 *shownForm()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<Form1 *>(widget); form && form->isVisible()) {
            return form;
        }
    }
    return nullptr;
}
