#pragma once

#include "session/ReplyRule.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

class AutoReplier;
class DialogFolders;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

// A panel's automatic replies, in a window of its own beside the main one: the switch, how a
// stream is cut into messages, and the rules as a table edited in place, with how often each
// answered. The replier holds the rules; the table shows them and hands it each edit.
class AutoReplyWindow : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        EnabledColumn,
        PatternColumn,
        PatternHexColumn,
        MatchColumn,
        ReplyColumn,
        ReplyHexColumn,
        DelayColumn,
        HitsColumn
    };

    // The rules' files are chosen where the panels' files are.
    AutoReplyWindow(AutoReplier &replier, DialogFolders &folders, const QString &title,
        QWidget *parent = nullptr);

    // Shows the window, or brings it to the front.
    void present();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void addRule();
    void removeRule();
    void moveRule(int by);
    void resetHits();
    void importRules();
    void exportRules();
    void editCell(QTableWidgetItem *item);
    void showAll();
    void showRule(int row, const ReplyRule &rule);
    void showHits();
    void showSettings();
    void showCurrent();
    void showButtons();
    void select(int row, int column);
    void refuse(const QString &text);
    int currentRow() const;

    AutoReplier &m_replier;
    DialogFolders &m_folders;
    QCheckBox *m_enabled = nullptr;
    QSpinBox *m_gap = nullptr;
    QCheckBox *m_byLine = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_export = nullptr;
    QLabel *m_status = nullptr;
    // Hits come as fast as messages do; the counters are shown once a screen frame at most.
    QTimer m_hits;
    // While the table is filled from the rules, which is no edit of them.
    bool m_filling = false;
    // While many rules come in at once, shown once they are all in.
    bool m_holding = false;
};
