#pragma once

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Tells when the desktop locks the screen, from what it announces over D-Bus: a
// screen saver's ActiveChanged(true) on the session bus (under the freedesktop.org
// name that most desktops use, and under GNOME's own), and logind's Lock signal for
// this login session on the system bus. Where a bus or a service is missing nothing
// is heard and nothing is said: the program works as before.
class ScreenLockWatch : public QObject
{
    Q_OBJECT
public:
    explicit ScreenLockWatch(QObject *parent = nullptr);

    // The object path of this login session once logind named it; "" before that,
    // and where there is no logind.
    QString loginSessionPath() const { return m_loginSessionPath; }

signals:
    void screenLocked();

private slots:
    void screenSaverActiveChanged(bool active);
    void loginSessionLocked();
    void loginSessionFound(QDBusPendingCallWatcher *call);

private:
    QString m_loginSessionPath;
};
