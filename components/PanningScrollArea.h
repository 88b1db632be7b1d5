#pragma once

#include <QPoint>
#include <QScrollArea>

// A scroll area whose content the user drags with the left mouse button, and
// that says when the room it offers its content changes.
class PanningScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit PanningScrollArea(QWidget *parent = nullptr);

    // The room for the content when no scroll bar takes any of it.
    QSize roomForContent() const { return maximumViewportSize(); }

signals:
    void roomChanged();

protected:
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool canPan() const;
    void updateCursor();

    bool m_dragging = false;
    QPoint m_dragStart;
    QPoint m_scrollAtDragStart;
};
