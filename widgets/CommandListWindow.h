#pragma once

#include "session/CommandRow.h"
#include "session/SequenceRunner.h"

#include <QList>
#include <QString>
#include <QWidget>

class DialogFolders;
class LinkSession;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// A panel's command list, in a window of its own beside the main one: rows to send with a click,
// a double-click or their key, or to run a number of times through the panel's session, with the
// outcome on the status line. The rows are kept as the list's file holds them.
class CommandListWindow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString rowsJson READ rowsJson WRITE setRowsJson NOTIFY rowsChanged)

public:
    enum Column { NameColumn, TextColumn, HexColumn, KeyColumn };

    // The list's files are chosen where the panels' files are.
    CommandListWindow(LinkSession &session, DialogFolders &folders, const QString &title,
        QWidget *parent = nullptr);

    QList<CommandRow> rows() const { return m_rows; }
    void setRows(const QList<CommandRow> &rows);
    QString rowsJson() const;
    // A text the list's file would refuse leaves the rows as they are.
    void setRowsJson(const QString &json);

    // Shows the window, or brings it to the front.
    void present();

    // Sends a payload row, or runs a sequence row once; a row with an error does nothing.
    void sendRow(int row);
    // Runs the selected row as many times as 次数 says, 0 until stopped.
    void runSelected();
    void stop();

Q_SIGNALS:
    void rowsChanged();

private:
    void startRow(int row, int times);
    void addRow();
    void removeRow();
    void moveRow(int by);
    void importList();
    void exportList();
    void showRow(int row);
    void showAll();
    void showSelected();
    void editSelected();
    void showStep(int run, int step);
    void showRunEnd(const SequenceRunner::Result &result);
    void showFinished(const SequenceRunner::Summary &summary);
    void showButtons();
    void changed();
    void refuse(const QString &text);
    int selectedRow() const;

    LinkSession &m_session;
    DialogFolders &m_folders;
    SequenceRunner m_runner;
    QList<CommandRow> m_rows;
    QTableWidget *m_table = nullptr;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QCheckBox *m_hex = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_run = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_export = nullptr;
    QSpinBox *m_times = nullptr;
    QLabel *m_status = nullptr;
    // The row running, -1 when none, with its steps as they were when it started.
    int m_runningRow = -1;
    CommandScript m_script;
    int m_timesAsked = 1;
    // While the editors are filled from a row, which is no edit of it.
    bool m_filling = false;
};
