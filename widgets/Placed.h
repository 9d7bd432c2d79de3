#pragma once

#include "widgets/SongFont.h"
#include "widgets/Twips.h"

#include <QGroupBox>
#include <QString>
#include <QWidget>

// A control made where the window's layout puts it, in twips, under its name in the handlers.
template<class Widget>
Widget *place(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(TwipsRect(left, top, width, height));
    // Inherited where the parent has it: setting it again costs a font change, for which a list
    // builds its popup at once.
    const QFont font = SongFont(9);
    if (parent->font() != font) {
        widget->setFont(font);
    }
    return widget;
}

template<class Widget>
Widget *captioned(QWidget *parent, const char *name, const QString &caption, int left, int top,
    int width, int height)
{
    auto *widget = place<Widget>(parent, name, left, top, width, height);
    widget->setText(caption);
    return widget;
}

inline QGroupBox *frame(QWidget *parent, const char *name, const QString &title, int left, int top,
    int width, int height)
{
    auto *box = place<QGroupBox>(parent, name, left, top, width, height);
    box->setTitle(title);
    return box;
}
