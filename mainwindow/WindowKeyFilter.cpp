#include "WindowKeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

WindowKeyFilter::WindowKeyFilter(QWidget *window, Handler handler)
    : QObject(window), m_window(window), m_handler(std::move(handler))
{
    QCoreApplication::instance()->installEventFilter(this);
}

WindowKeyFilter::~WindowKeyFilter()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool WindowKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto *receiver = qobject_cast<QWidget *>(watched);
    if (!receiver || receiver->window() != m_window)
        return false;
    // A key goes first to the window's focus widget (or to the window itself when
    // nothing has the focus); a key left unhandled there is sent again to every
    // parent. Only the first delivery counts.
    QWidget *first = m_window->focusWidget();
    if (!first)
        first = m_window;
    if (receiver != first)
        return false;
    return m_handler(static_cast<QKeyEvent *>(event));
}
