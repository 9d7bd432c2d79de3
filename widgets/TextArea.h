#pragma once

#include <QPlainTextEdit>

// A wrapping multi-line box with a vertical scroll bar. Its text is held the way the links carry
// it: a line break reads back as CR LF, and text given to it (a receive box) is kept exactly, CR
// and LF as received, while the widget shows each CR LF, lone CR or lone LF as one break.
class TextArea : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TextArea(QWidget *parent = nullptr);

    QString Text() const;
    // Appends in place when the new text only extends the old, so a growing receive box costs
    // the new piece, not the whole box.
    void setText(const QString &text);
    void moveCaretToEnd();

Q_SIGNALS:
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Tab types a tab, which a send box may need to send; Ctrl+Tab leaves the box.
    void keyPressEvent(QKeyEvent *event) override;

private:
    static QString shownText(QStringView text);

    // What was last given; once the user edits the box, the widget is the source of the text.
    QString m_text;
};
