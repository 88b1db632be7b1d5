/*
 * Turns left-button drags on the viewport into scroll-bar moves, keeps the cursor showing whether
 * a drag is possible, and sorts wheel input into scrolling, zoom steps or page steps. A press
 * records the drag state (m_dragging, the press point and the scroll values at that moment), a
 * move reads it and a release clears it. updateCursor runs on each of these and whenever a scroll
 * bar's range changes. Wheel deltas are summed across events in m_wheelRest, so partial notches
 * add up.
 */
#include "PanningScrollArea.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

PanningScrollArea::PanningScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    // The content keeps its own size and is only centred, so content larger than the viewport
    // gives scroll ranges to pan through.
    setWidgetResizable(false);
    // A range change means the content now fits or no longer fits, so the hand cursor may need to
    // appear or go.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &PanningScrollArea::updateCursor);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &PanningScrollArea::updateCursor);
}

bool PanningScrollArea::canPan() const
{
    // A maximum above 0 means the content is larger than the viewport in that direction.
    return horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0;
}

void PanningScrollArea::updateCursor()
{
    if (m_dragging)
        viewport()->setCursor(Qt::ClosedHandCursor);
    else if (canPan())
        viewport()->setCursor(Qt::OpenHandCursor);
    else
        viewport()->unsetCursor();
}

bool PanningScrollArea::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !canPan())
            break;
        m_dragging = true;
        m_dragStart = mouse->position().toPoint();
        // Each move then sets absolute values from the press, so offsets do not pile up from move
        // to move.
        m_scrollAtDragStart = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
        updateCursor();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            break;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint moved = mouse->position().toPoint() - m_dragStart;
        // Subtracted so that the content follows the hand: dragging right lowers the horizontal
        // value.
        horizontalScrollBar()->setValue(m_scrollAtDragStart.x() - moved.x());
        verticalScrollBar()->setValue(m_scrollAtDragStart.y() - moved.y());
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // Any other button's double click goes to the base class; the left one is consumed after
        // the signal.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            break;
        emit doubleClicked();
        return true;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A release of another button, or one with no drag under way, goes on to the base class.
        if (!m_dragging || mouse->button() != Qt::LeftButton)
            break;
        m_dragging = false;
        updateCursor();
        return true;
    }
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

void PanningScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Emitted after the base resize, so listeners see the new viewport size.
    emit roomChanged();
}

int PanningScrollArea::takeWheelSteps(int delta)
{
    // Turning back drops what was left over in the other direction.
    if ((delta > 0) != (m_wheelRest > 0))
        m_wheelRest = 0;
    m_wheelRest += delta;
    // Integer division truncates toward zero. Example: two 60-unit touchpad events give 1 step and
    // rest 0, and -200 gives -1 step with -80 kept.
    const int steps = m_wheelRest / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRest -= steps * QWheelEvent::DefaultDeltasPerStep;
    return steps;
}

void PanningScrollArea::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    const bool zoom = event->modifiers() & Qt::ControlModifier;
    // The plain wheel over pannable content scrolls as usual; a purely horizontal wheel (vertical
    // delta 0) without Ctrl also goes to the base class.
    if (!zoom && (canPan() || delta == 0)) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Accepted even when no whole step is reached yet, so the event does not travel on to a
    // parent.
    event->accept();
    const int steps = takeWheelSteps(delta);
    if (steps == 0)
        return;
    if (zoom)
        emit zoomWheel(steps, event->position().toPoint());
    else
        emit pageWheel(-steps);
}
