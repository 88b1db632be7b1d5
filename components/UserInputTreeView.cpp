/*
 * Wraps the tree view's key, mouse-button and wheel handlers in a depth count, so code reacting to
 * a current-item change can ask handlingUserInput() whether the user caused it; userInputStarted
 * is emitted as the outermost such handler begins.
 */
#include "UserInputTreeView.h"

#include <QMouseEvent>

template<typename Handler>
void UserInputTreeView::asUserInput(Handler handler)
{
    // Emitted before the base handler runs and only at depth zero, so a nested call signals once
    // per outermost event.
    if (m_inputDepth == 0)
        emit userInputStarted();
    ++m_inputDepth;
    handler();
    --m_inputDepth;
}

void UserInputTreeView::keyPressEvent(QKeyEvent *event)
{
    asUserInput([&] { QTreeView::keyPressEvent(event); });
}

void UserInputTreeView::mousePressEvent(QMouseEvent *event)
{
    asUserInput([&] { QTreeView::mousePressEvent(event); });
}

void UserInputTreeView::mouseMoveEvent(QMouseEvent *event)
{
    // Only a drag with a button down can change the current item; hovering cannot.
    if (event->buttons() == Qt::NoButton)
        QTreeView::mouseMoveEvent(event);
    else
        asUserInput([&] { QTreeView::mouseMoveEvent(event); });
}

void UserInputTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    asUserInput([&] { QTreeView::mouseReleaseEvent(event); });
}

void UserInputTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    asUserInput([&] { QTreeView::mouseDoubleClickEvent(event); });
}

void UserInputTreeView::wheelEvent(QWheelEvent *event)
{
    asUserInput([&] { QTreeView::wheelEvent(event); });
}
