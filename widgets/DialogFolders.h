#pragma once

#include <QObject>
#include <QString>

// The folders last chosen in the panels' file dialogs, where the next dialog starts; one pair for
// the whole window, empty until one is chosen.
class DialogFolders : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString recording READ recording WRITE setRecording NOTIFY changed)
    Q_PROPERTY(QString files READ files WRITE setFiles NOTIFY changed)

public:
    using QObject::QObject;

    // Where recordings go and a saved receive box is written.
    QString recording() const { return m_recording; }
    void setRecording(const QString &folder);
    // Where a file to send is taken from.
    QString files() const { return m_files; }
    void setFiles(const QString &folder);

    // The folder to start a dialog in: the one chosen, or else the program's folder among the
    // user's documents, made when first wanted, so that an OK at once does not spill the files
    // into the home folder.
    static QString startFolder(const QString &chosen);

Q_SIGNALS:
    void changed();

private:
    QString m_recording;
    QString m_files;
};
