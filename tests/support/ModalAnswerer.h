#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Answers the window's modal dialogs as a user at the bench would: a message box is read and
// closed with its OK button, a file dialog is given the next of the paths queued, or cancelled
// when none is left; an input dialog likewise with the texts queued.
class ModalAnswerer : public QObject
{
public:
    ModalAnswerer();

    struct Shown
    {
        QString text;
        QString informativeText;
        QString title;
        QMessageBox::Icon icon;
        qsizetype buttons;
        QMessageBox::StandardButtons standardButtons;
        // Event loops running when it was answered: a box shown with exec() runs one of its own,
        // and holds whoever showed it until it is answered.
        int loopLevel;
    };
    // Every message box, in order.
    QList<Shown> shown;
    QStringList texts() const;

    // What the file dialogs are answered with, first to last.
    QStringList paths;
    // The titles of the file dialogs answered.
    QStringList fileDialogs;
    // The folders they started in.
    QStringList fileDialogFolders;

    // What the input dialogs are typed, first to last, over what their field held; one is
    // cancelled when none is left.
    QStringList inputs;
    // The titles of the input dialogs answered, and what each held when it was answered.
    QStringList inputDialogs;
    QStringList inputsTaken;

private:
    void answer();

    QTimer m_poll;
};
