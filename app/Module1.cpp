#include "app/Module1.h"

#include "app/BenchKeeper.h"
#include "app/Form1.h"
#include "app/TerminationSignals.h"
#include "net/NetworkPanel.h"
#include "serial/SerialPanel.h"
#include "widgets/PanelView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int systemFolderId = 37;

struct ComponentFile
{
    const char *name;
    const char *resource;
};

constexpr ComponentFile componentFiles[] = {
    { "MSCOMM32.OCX", ":/CUSTOM/101" },
    { "MSWINSCK.OCX", ":/CUSTOM/102" },
};

bool writeWhenAbsent(const QString &path, const QByteArray &content)
{
    if (QFileInfo::exists(path)) {
        return true;
    }
    // Written whole or not at all, so a half-written file never counts as present later.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
        && file.commit();
}

// Where the user's data goes. Qt takes the home from HOME and, without it, puts the data under
// the root; the user database knows the home all the same.
QString dataHome()
{
    if (!qEnvironmentVariableIsEmpty("HOME") || !qEnvironmentVariableIsEmpty("XDG_DATA_HOME")) {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    }
    const passwd *user = getpwuid(getuid());
    if (!user || !user->pw_dir || !*user->pw_dir) {
        return {};
    }
    return QFile::decodeName(user->pw_dir) + QStringLiteral("/.local/share");
}

} // namespace

QString GetSpecialFolder(int folderId)
{
    if (folderId != systemFolderId) {
        return {};
    }
    const QString base = dataHome();
    if (base.isEmpty()) {
        return {};
    }
    const QString folder = base + QStringLiteral("/tessaline");
    QDir().mkpath(folder);
    return folder;
}

QString PortTablePath()
{
    const QString folder = GetSpecialFolder(systemFolderId);
    return folder.isEmpty() ? QString() : folder + QLatin1String("/MSCOMM32.OCX");
}

bool ProvisionComponentFiles()
{
    const QString folder = GetSpecialFolder(systemFolderId);
    if (folder.isEmpty()) {
        return false;
    }
    for (const ComponentFile &file : componentFiles) {
        QFile resource(QLatin1String(file.resource));
        if (!resource.open(QIODevice::ReadOnly)) {
            return false;
        }
        if (!writeWhenAbsent(
                folder + QLatin1Char('/') + QLatin1String(file.name), resource.readAll())) {
            return false;
        }
    }
    return true;
}

bool Main(const StartOptions &options)
{
    ProvisionComponentFiles();
    auto *form = new Form1;
    form->setAttribute(Qt::WA_DeleteOnClose);
    // A hang-up, Ctrl+C or kill ends the program as closing the window does: the port and the
    // socket are let go, and the exit is a normal one. A message box is closed first.
    auto *termination = new TerminationSignals(form);
    QObject::connect(
        termination, &TerminationSignals::Received, form, &QApplication::closeAllWindows);
    // Refused before the window shows, as any other mistake on the command line.
    if (!options.recordFolder.isEmpty() && !RecordBothPanels(*form, options.recordFolder)) {
        delete form;
        return false;
    }
    form->show();
    if (options.restoreBench) {
        auto *keeper = new BenchKeeper(*form, BenchSettings::DefaultPath(), form);
        keeper->restore();
    }
    return true;
}

bool RecordBothPanels(Form1 &form, const QString &folder)
{
    const QString absolute = QDir(folder).absolutePath();
    PanelView *const panels[] = { &form.networkPanel()->view(), &form.serialPanel()->view() };
    for (PanelView *files : panels) {
        QString reason;
        if (!files->startRecording(absolute, &reason)) {
            // Both panels or neither: the folder is the same, so one line says it.
            for (PanelView *started : panels) {
                if (started->isRecording()) {
                    started->stopRecording();
                }
            }
            qWarning(
                "tessaline: cannot record into %s: %s", qPrintable(absolute), qPrintable(reason));
            return false;
        }
    }
    return true;
}
