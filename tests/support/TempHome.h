#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A throw-away data home: the program's data folder lands inside it for the fixture's life.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // The data home, and the program's folder in it (which may not exist yet).
    QString dataHome() const;
    QString programFolder() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};
