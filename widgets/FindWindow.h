#pragma once

#include <QElapsedTimer>
#include <QStringMatcher>
#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TextArea;

// Finds what is typed in a receive box, forwards or backwards from the caret and round past the
// end, without holding the window up: the box's text is searched a slice at a time between
// other events, the match selected, and the matches in sight highlighted. In hexadecimal display
// what is typed is pairs, matched on the pairs the box shows. A window of its own, beside the
// main window, which goes on taking input; Escape closes it.
class FindWindow : public QWidget
{
    Q_OBJECT

public:
    // hexDisplay tells whether the box shows hexadecimal now.
    FindWindow(TextArea *box, std::function<bool()> hexDisplay, const QString &title);

    void present();
    void findNext();
    void findPrevious();
    // Whether a search is under way, and whether the last one found a match that is selected.
    bool isSearching() const { return m_step.isActive(); }
    bool holdsMatch() const { return isVisible() && m_holdsMatch; }
    QString status() const;

    // Positions of Text() searched in one slice, between which the window serves its events.
    static constexpr qsizetype SliceSize = 1 << 20;
    // What one turn of searching may take before it lets the window's events run.
    static constexpr int TurnMs = 8;
    // How many matches in sight are highlighted at most.
    static constexpr int MostHighlighted = 500;

Q_SIGNALS:
    // A search ended: with a match selected, or without one.
    void answered(bool found);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void start(bool forward);
    void searchTurn();
    void found(qsizetype at);
    void notFound();
    QString needle() const;
    void showStatus(const QString &text);
    void highlight();
    void scheduleHighlight();

    TextArea *m_box;
    std::function<bool()> m_hexDisplay;
    QLineEdit *m_field = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_previous = nullptr;
    QLabel *m_status = nullptr;

    // The search under way: its text as the box held it, what is looked for and where.
    QString m_text;
    QString m_needle;
    QStringMatcher m_matcher;
    bool m_pairs = false;
    bool m_forward = true;
    qsizetype m_start = 0;
    qsizetype m_at = 0;
    bool m_wrapped = false;
    qint64 m_droppedAtStart = 0;
    quint64 m_replacementsAtStart = 0;
    int m_restarts = 0;
    QTimer m_step;
    bool m_holdsMatch = false;
    // What the highlight looks for, and when it is brought up to date again.
    QString m_highlighted;
    bool m_highlightPairs = false;
    Qt::CaseSensitivity m_highlightCase = Qt::CaseInsensitive;
    QTimer m_highlightLater;
};
