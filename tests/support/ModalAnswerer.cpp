#include "tests/support/ModalAnswerer.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QThread>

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
            box->buttons().size(), box->standardButtons(), QThread::currentThread()->loopLevel() });
        box->done(QMessageBox::Ok);
        return;
    }
    if (auto *input = qobject_cast<QInputDialog *>(modal)) {
        inputDialogs << input->windowTitle();
        auto *field = input->findChild<QLineEdit *>();
        if (inputs.isEmpty() || !field) {
            input->reject();
            return;
        }
        // Typed key by key, so the field's own check refuses what it would refuse a person.
        field->selectAll();
        QTest::keyClicks(field, inputs.takeFirst());
        inputsTaken << field->text();
        input->done(QDialog::Accepted);
        return;
    }
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        fileDialogs << dialog->windowTitle();
        fileDialogFolders << dialog->directory().absolutePath();
        if (paths.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name field, as a person would: what the dialog's list selects depends on
        // a file system model that fills in later. Not through accept() for the same reason.
        const QString path = paths.takeFirst();
        dialog->selectFile(path);
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            name->setText(path);
        }
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    }
}
