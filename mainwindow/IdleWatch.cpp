#include "IdleWatch.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

} // namespace

IdleWatch::IdleWatch(QObject *parent) : QObject(parent)
{
    m_timer.setObjectName(QStringLiteral("tmrSessionIdle"));
    m_timer.setParent(this);
    m_timer.setSingleShot(true);
    // A coarse timer may fire 5% late: three minutes after an hour's limit.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_running = false;
        emit idle();
    });
    QCoreApplication::instance()->installEventFilter(this);
}

IdleWatch::~IdleWatch()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void IdleWatch::setLimit(std::chrono::milliseconds limit)
{
    m_limit = std::max(limit, std::chrono::milliseconds(0));
    if (m_running)
        restartCount();
}

void IdleWatch::start()
{
    m_running = true;
    restartCount();
}

void IdleWatch::stop()
{
    m_running = false;
    m_timer.stop();
}

void IdleWatch::restartCount()
{
    if (m_limit.count() > 0)
        m_timer.start(m_limit);
    else
        m_timer.stop();
}

bool IdleWatch::eventFilter(QObject *watched, QEvent *event)
{
    // A mouse event that no widget takes travels to the parents and passes here
    // again; starting the count once more costs nothing.
    if (m_running && isUserInput(event->type()))
        restartCount();
    return QObject::eventFilter(watched, event);
}
