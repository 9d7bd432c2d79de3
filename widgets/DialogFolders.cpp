/*
 * Remembers two folders, emitting changed() only when one really differs, and picks where a file
 * dialog starts.
 */
#include "widgets/DialogFolders.h"

#include <QDir>
#include <QStandardPaths>

void DialogFolders::setRecording(const QString &folder)
{
    if (folder != m_recording) {
        m_recording = folder;
        Q_EMIT changed();
    }
}

void DialogFolders::setFiles(const QString &folder)
{
    if (folder != m_files) {
        m_files = folder;
        Q_EMIT changed();
    }
}

QString DialogFolders::startFolder(const QString &chosen)
{
    if (!chosen.isEmpty()) {
        return chosen;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/tessaline");
    // mkpath also succeeds when the folder exists; the home folder serves when it cannot be made.
    return QDir().mkpath(folder) ? folder : QDir::homePath();
}
