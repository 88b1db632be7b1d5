/*
 * Turns the strip's mouse presses, moves and releases into signals that carry the button, the
 * modifiers and the position; the strip acts on none of them itself.
 */
#include "SplitterStrip.h"

#include <QMouseEvent>

SplitterStrip::SplitterStrip(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::SplitHCursor);
}

void SplitterStrip::mousePressEvent(QMouseEvent *event)
{
    emit mouseDown(event->button(), event->modifiers(), event->position());
}

void SplitterStrip::mouseMoveEvent(QMouseEvent *event)
{
    // A move reports every button held, while a press or a release reports only the one button
    // that changed.
    emit mouseMove(event->buttons(), event->modifiers(), event->position());
}

void SplitterStrip::mouseReleaseEvent(QMouseEvent *event)
{
    emit mouseUp(event->button(), event->modifiers(), event->position());
}
