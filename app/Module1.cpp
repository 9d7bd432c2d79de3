#include "app/Module1.h"

#include "app/BenchKeeper.h"
#include "app/Form1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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

} // namespace

QString GetSpecialFolder(int folderId)
{
    if (folderId != systemFolderId) {
        return {};
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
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

void Main(const StartOptions &options)
{
    ProvisionComponentFiles();
    auto *form = new Form1;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    if (options.restoreBench) {
        auto *keeper = new BenchKeeper(*form, BenchSettings::DefaultPath(), form);
        keeper->restore();
    }
}
