#pragma once

#include <QPoint>
#include <QScrollArea>

// A scroll area whose content the user drags with the left mouse button, and
// that says when the room it offers its content changes. The wheel scrolls
// content larger than the room; over content that fits, and with Ctrl held, it
// reports whole wheel steps instead.
class PanningScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit PanningScrollArea(QWidget *parent = nullptr);

    // The room for the content when no scroll bar takes any of it.
    QSize roomForContent() const { return maximumViewportSize(); }

signals:
    void roomChanged();
    // Ctrl+wheel: steps away from the user (positive) or towards, at a point of
    // the viewport.
    void zoomWheel(int steps, QPoint at);
    // The plain wheel over content that fits: steps towards the user (positive,
    // "down") or away.
    void pageWheel(int steps);
    void doubleClicked();

protected:
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool canPan() const;
    void updateCursor();
    // Whole notches of the wheel (120 units each) turned so far; a touchpad sends
    // fractions, and the rest is kept for the next event.
    int takeWheelSteps(int delta);

    int m_wheelRest = 0;

    bool m_dragging = false;
    QPoint m_dragStart;
    QPoint m_scrollAtDragStart;
};
