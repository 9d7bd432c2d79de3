/*
 * Points the XDG data and configuration homes into a temporary folder and puts both variables back
 * at the end. m_dir is declared before the two Redirects and must stay so: its path is needed to
 * build them, and the folder is then removed only after the variables are restored.
 */
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>

TempHome::TempHome()
    : m_data("XDG_DATA_HOME", dataHome())
    , m_config("XDG_CONFIG_HOME", configHome())
{
    QDir(m_dir.path()).mkpath(QStringLiteral("share"));
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    // Where the desktop says the documents are, as xdg-user-dirs writes it.
    QFile userDirs(configHome() + QStringLiteral("/user-dirs.dirs"));
    if (userDirs.open(QIODevice::WriteOnly)) {
        userDirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documentsFolder()) + "\"\n");
    }
}

TempHome::~TempHome() = default;

QString TempHome::dataHome() const
{
    return m_dir.path() + QStringLiteral("/share");
}

QString TempHome::programFolder() const
{
    return dataHome() + QStringLiteral("/tessaline");
}

QString TempHome::configHome() const
{
    return m_dir.path() + QStringLiteral("/config");
}

QString TempHome::settingsFile() const
{
    return configHome() + QStringLiteral("/tessaline/tessaline.conf");
}

QString TempHome::documentsFolder() const
{
    return m_dir.path() + QStringLiteral("/Documents");
}

TempHome::Redirect::Redirect(const char *name, const QString &value)
    : m_name(name)
    , m_previous(qgetenv(name))
    , m_hadPrevious(qEnvironmentVariableIsSet(name))
{
    qputenv(name, QFile::encodeName(value));
}

TempHome::Redirect::~Redirect()
{
    // A variable set to nothing differs from one not set, so the flag decides, not whether
    // m_previous is empty.
    if (m_hadPrevious) {
        qputenv(m_name, m_previous);
    } else {
        qunsetenv(m_name);
    }
}
