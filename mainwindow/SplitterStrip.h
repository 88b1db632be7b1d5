#pragma once

#include <QPointF>
#include <QWidget>

// The transparent strip between the left column and the image pane that the user
// drags. It only reports its mouse events; the window decides what they do. While a
// button is held the strip keeps receiving moves, also beyond its own edges.
class SplitterStrip : public QWidget
{
    Q_OBJECT
public:
    explicit SplitterStrip(QWidget *parent = nullptr);

signals:
    // pos is in pixels, relative to the strip's top left corner.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos);
    void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPointF pos);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
