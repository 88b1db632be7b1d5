#include "ScreenLockWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");
// logind's name for the caller's own session, or the user's graphical one when the
// program runs outside a session (as programs started by the user's service
// manager do).
const QString kOwnSession = QStringLiteral("auto");

} // namespace

ScreenLockWatch::ScreenLockWatch(QObject *parent) : QObject(parent)
{
    // Any sender and any object path: desktops announce the screen saver under
    // different paths (/ScreenSaver, /org/freedesktop/ScreenSaver, ...).
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        for (const QString &interface :
             {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")}) {
            session.connect(QString(), QString(), interface, QStringLiteral("ActiveChanged"), this,
                            SLOT(screenSaverActiveChanged(bool)));
        }
    }

    // logind sends Lock from the session's own object, whose path it has to be asked
    // for; the answer comes later, so start-up never waits on the bus.
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected())
        return;
    QDBusMessage request = QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager,
                                                          QStringLiteral("GetSession"));
    request << kOwnSession;
    auto *call = new QDBusPendingCallWatcher(system.asyncCall(request), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &ScreenLockWatch::loginSessionFound);
}

void ScreenLockWatch::loginSessionFound(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    // No logind, or no session of this user: there is nothing to listen to.
    if (reply.isError())
        return;
    const QString path = reply.value().path();
    if (path.isEmpty())
        return;
    if (QDBusConnection::systemBus().connect(kLogind, path, kLogindSession, QStringLiteral("Lock"), this,
                                             SLOT(loginSessionLocked())))
        m_loginSessionPath = path;
}

void ScreenLockWatch::screenSaverActiveChanged(bool active)
{
    if (active)
        emit screenLocked();
}

void ScreenLockWatch::loginSessionLocked()
{
    emit screenLocked();
}
