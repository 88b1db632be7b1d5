#include "BusyCursor.h"

#include <QApplication>

namespace {

// Busy cursors now on the application's cursor stack, all above any other.
int activeBusyCursors = 0;

} // namespace

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++activeBusyCursors;
}

BusyCursor::~BusyCursor()
{
    --activeBusyCursors;
    QApplication::restoreOverrideCursor();
}

BusyCursor::Lifted::Lifted() : m_lifted(activeBusyCursors)
{
    for (int i = 0; i < m_lifted; ++i)
        QApplication::restoreOverrideCursor();
    activeBusyCursors = 0;
}

BusyCursor::Lifted::~Lifted()
{
    for (int i = 0; i < m_lifted; ++i)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    activeBusyCursors += m_lifted;
}
