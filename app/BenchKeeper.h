#pragma once

#include "app/BenchSettings.h"
#include "app/BenchState.h"

#include <QObject>
#include <QTimer>

class Form1;

// Keeps the window's bench from one run to the next. At start-up it sets the controls the last
// run left, through the clicks a person would make; from then on it writes every change soon
// after it is made, so a crash loses at most the last moments, and at the latest when the window
// closes. What only lives while the program runs (a link, an open port, automatic sending) is
// never kept.
class BenchKeeper : public QObject
{
    Q_OBJECT

public:
    // How long after a change it is written; changes made meanwhile go with it.
    static constexpr int WriteDelayMs = 500;

    // The window has loaded (it was shown) and outlives the keeper.
    BenchKeeper(Form1 &form, const QString &path, QObject *parent = nullptr);

    BenchSettings &settings() { return m_settings; }

    // Brings the kept bench back and keeps it from here on. Until a setting changes nothing is
    // written, so a file that could not be read stays as it was.
    void restore();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void noteChange();
    void writeChanges();

    Form1 &m_form;
    BenchSettings m_settings;
    // What the file holds, or what the window showed after the restore.
    BenchState m_kept;
    QTimer m_writeSoon;
};
