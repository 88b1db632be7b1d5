// The privacy session: the key given once at Session > Login and used for every
// protected file until the session ends.

#include "frmMain.h"

#include "ImageDisplay.h"
#include "KeyPrompt.h"

#include <QAction>

void frmMain::ConnectSession()
{
    ConnectCommand(mnuModePrivacy, &frmMain::mnuModePrivacy_Click);
}

void frmMain::setPrivacyMode(int mode)
{
    if (mode == 1) {
        // The prompt offers the session key (always empty here) and writes its
        // answer straight into it: the key on OK, "" on Cancel.
        if (PromptForKey(m_sessionKey, false) == 0) {
            m_privacyMode = 1;
            mnuModePrivacy->setChecked(true);
        } else {
            m_sessionKey.clear();
            m_privacyMode = 0;
            mnuModePrivacy->setChecked(false);
        }
        return;
    }
    m_privacyMode = mode;
    mnuModePrivacy->setChecked(false);
    m_sessionKey.clear();
    ForgetProtectedImages();
    // An image shown with the session's key must not stay on screen.
    IV->showFile(QString());
}

void frmMain::mnuModePrivacy_Click()
{
    // The menu toggled its own check mark; the session state decides it.
    mnuModePrivacy->setChecked(m_privacyMode != 0);
    setPrivacyMode(m_privacyMode != 0 ? 0 : 1);
}
