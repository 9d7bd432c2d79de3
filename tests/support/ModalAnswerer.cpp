#include "tests/support/ModalAnswerer.h"

#include <QApplication>
#include <QFileDialog>

ModalAnswerer::ModalAnswerer()
{
    connect(&m_poll, &QTimer::timeout, this, &ModalAnswerer::answer);
    m_poll.start(10);
}

QStringList ModalAnswerer::texts() const
{
    QStringList all;
    for (const Shown &box : shown) {
        all << box.text;
    }
    return all;
}

void ModalAnswerer::answer()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        return;
    }
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        shown.append({ box->text(), box->informativeText(), box->windowTitle(), box->icon(),
            box->buttons().size(), box->standardButtons() });
        box->done(QMessageBox::Ok);
        return;
    }
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        fileDialogs << dialog->windowTitle();
        if (paths.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(paths.takeFirst());
        // As the dialog's own button does, with the checks it makes.
        QMetaObject::invokeMethod(dialog, "accept");
    }
}
