#pragma once

#include <QLabel>

// A label that reports clicks, double-clicks and mouse moves, as the counters and the web link
// need. Mouse tracking is on so a move is seen without a button held. Given a key action, it
// takes the keyboard focus, and Return, Enter or Space do what that mouse action does.
class EventLabel : public QLabel
{
    Q_OBJECT

public:
    enum class KeyAction { None, Click, DblClick };

    explicit EventLabel(QWidget *parent = nullptr);

    void setKeyAction(KeyAction action);
    KeyAction keyAction() const { return m_keyAction; }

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
};
