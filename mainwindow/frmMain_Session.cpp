// The privacy session: the key given once at Session > Login and used for every
// protected file until the session ends: at Login again, Esc, when the window
// closes, when the screen locks, or after the idle time the person chose. The key
// and the strong keys derived while the session lasts stay in the session store
// (SessionKeys), in locked memory that is wiped when the session ends.

#include "frmMain.h"

#include "IdleWatch.h"
#include "ImageDisplay.h"
#include "KeyPrompt.h"
#include "ScreenLockWatch.h"
#include "SessionKeys.h"
#include "modMain.h"

#include <QAction>
#include <QInputDialog>

#include <algorithm>
#include <chrono>

namespace {

// A day: longer than that nobody means to stay away from the window.
constexpr int kMaxIdleMinutes = 24 * 60;
const QString kIdleQuestion =
    QStringLiteral("End the privacy session after this many minutes without input (0: never):");
const QString kSessionStarted = QStringLiteral("Privacy session started.");
const QString kSessionEnded = QStringLiteral("Privacy session ended.");

QString IdleEndText(int minutes)
{
    return minutes == 1 ? QStringLiteral("Privacy session ended: idle for 1 minute.")
                        : QStringLiteral("Privacy session ended: idle for %1 minutes.").arg(minutes);
}

} // namespace

void frmMain::ConnectSession()
{
    ConnectCommand(mnuModePrivacy, &frmMain::mnuModePrivacy_Click);
    ConnectCommand(mnuSessionIdle, &frmMain::mnuSessionIdle_Click);
    m_idleWatch = new IdleWatch(this);
    m_idleWatch->setObjectName(QStringLiteral("idleWatch"));
    m_screenLockWatch = new ScreenLockWatch(this);
    m_screenLockWatch->setObjectName(QStringLiteral("screenLockWatch"));
    connect(m_idleWatch, &IdleWatch::idle, this, [this] { EndSessionWhileAway(SessionEnd::Idle); });
    connect(m_screenLockWatch, &ScreenLockWatch::screenLocked, this,
            [this] { EndSessionWhileAway(SessionEnd::ScreenLocked); });
}

QString frmMain::SessionKey() const
{
    return m_privacyMode == 1 ? m_keys.keyText() : QString();
}

void frmMain::setPrivacyMode(int mode)
{
    if (mode == 1) {
        // The login dialog comes up empty; its answer goes straight to the store.
        QString key;
        m_keys.clear();
        if (PromptForKey(key, false) == 0) {
            m_keys.setKeyText(key);
            // The store holds it now; the dialog's answer in ordinary memory goes.
            wipeText(key);
            m_privacyMode = 1;
            mnuModePrivacy->setChecked(true);
            m_idleWatch->start();
            ShowNote(kSessionStarted);
        } else {
            // A cancelled login is a choice: nothing is said.
            m_privacyMode = 0;
            mnuModePrivacy->setChecked(false);
            m_idleWatch->stop();
        }
        return;
    }
    EndSession(SessionEnd::Asked);
}

QString frmMain::EndSession(SessionEnd why)
{
    const bool wasOpen = m_privacyMode == 1;
    m_privacyMode = 0;
    m_endSessionAfterJob = false;
    mnuModePrivacy->setChecked(false);
    m_idleWatch->stop();
    // Stops the work that reads with the session's keys before they are wiped.
    ForgetProtectedImages();
    m_keys.clear();
    // An image shown with the session's key must not stay on screen.
    IV->showFile(QString());
    if (!wasOpen)
        return QString();
    QString note = kSessionEnded;
    if (why == SessionEnd::ScreenLocked)
        note = QStringLiteral("Privacy session ended: the screen locked.");
    else if (why == SessionEnd::Idle)
        note = IdleEndText(m_sessionIdleMinutes);
    ShowNote(note);
    return note;
}

void frmMain::mnuModePrivacy_Click()
{
    // The menu toggled its own check mark; the session state decides it.
    mnuModePrivacy->setChecked(m_privacyMode != 0);
    setPrivacyMode(m_privacyMode != 0 ? 0 : 1);
}

void frmMain::setSessionIdleMinutes(int minutes)
{
    m_sessionIdleMinutes = std::clamp(minutes, 0, kMaxIdleMinutes);
    m_idleWatch->setLimit(std::chrono::minutes(m_sessionIdleMinutes));
}

void frmMain::mnuSessionIdle_Click()
{
    bool given = false;
    const int minutes = QInputDialog::getInt(this, ProgramName(), kIdleQuestion, m_sessionIdleMinutes, 0,
                                             kMaxIdleMinutes, 1, &given);
    if (given)
        setSessionIdleMinutes(minutes);
}

void frmMain::EndSessionWhileAway(SessionEnd why)
{
    if (m_privacyMode != 1)
        return;
    // The job holds the keys of its files until its end; the window takes no command
    // meanwhile, and the session ends as soon as the job has.
    if (JobRunning()) {
        if (!m_endSessionAfterJob)
            m_sessionEndAfterJob = why;
        m_endSessionAfterJob = true;
        return;
    }
    EndSession(why);
}

void frmMain::ForgetKeysOutsideSession()
{
    if (m_privacyMode != 1)
        m_keys.strongKeys().clear();
}

void frmMain::ForgetProtectedImagesOutsideSession()
{
    if (m_privacyMode != 1)
        m_prefetcher->forgetProtected();
}
