#include "tests/support/TempHome.h"

#include <QDir>

TempHome::TempHome()
    : m_previous(qgetenv("XDG_DATA_HOME"))
    , m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("share"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
}

TempHome::~TempHome()
{
    if (m_hadPrevious) {
        qputenv("XDG_DATA_HOME", m_previous);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}

QString TempHome::dataHome() const
{
    return m_dir.path() + QStringLiteral("/share");
}

QString TempHome::programFolder() const
{
    return dataHome() + QStringLiteral("/tessaline");
}
