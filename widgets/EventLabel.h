#pragma once

#include <QAccessible>
#include <QLabel>

// A label that reports clicks, double-clicks and mouse moves, as the counters and the web link
// need. Mouse tracking is on so a move is seen without a button held. Given a key action, it
// takes the keyboard focus, and Return, Enter or Space do what that mouse action does. A screen
// reader sees it in the role given (a link, a button) with that action as its press.
class EventLabel : public QLabel
{
    Q_OBJECT

public:
    enum class KeyAction { None, Click, DblClick };

    explicit EventLabel(QWidget *parent = nullptr);

    void setKeyAction(KeyAction action);
    KeyAction keyAction() const { return m_keyAction; }
    // What the key action does, as the label stands for it: a link's Click, a counter's DblClick.
    void activate();

    void setAccessibleRole(QAccessible::Role role) { m_role = role; }
    QAccessible::Role accessibleRole() const { return m_role; }
    // What a screen reader calls the key action ("清零"), as its name and its description; Qt's
    // words for a press if empty.
    void setActionCaption(const QString &caption) { m_actionCaption = caption; }
    QString actionCaption() const { return m_actionCaption; }

Q_SIGNALS:
    void Click();
    void DblClick();
    void MouseMove();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
    KeyAction m_keyAction = KeyAction::None;
    QAccessible::Role m_role = QAccessible::StaticText;
    QString m_actionCaption;
};
