#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A throw-away home: the program's data folder and its settings land inside it for the
// fixture's life.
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
    // The configuration home, and the program's settings file in it (which may not exist yet).
    QString configHome() const;
    QString settingsFile() const;
    // The user's documents folder, named in the configuration home (which may not exist yet).
    QString documentsFolder() const;

private:
    // An environment variable pointed into the home, and put back as it was.
    class Redirect
    {
    public:
        Redirect(const char *name, const QString &value);
        ~Redirect();
        Redirect(const Redirect &) = delete;
        Redirect &operator=(const Redirect &) = delete;

    private:
        const char *m_name;
        QByteArray m_previous;
        bool m_hadPrevious = false;
    };

    QTemporaryDir m_dir;
    Redirect m_data;
    Redirect m_config;
};
