// Locking and unlocking: the selected file, or every file the list shows, in
// place under a privacy key.

#include "frmMain.h"

#include "FileListBox.h"
#include "ImageDisplay.h"
#include "KeyPrompt.h"
#include "frmProgress.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScopeGuard>

namespace {

const QString kKeysDoNotMatch = QStringLiteral("Privacy keys do not match");
const QString kEnterAKey = QStringLiteral("Please enter a privacy key");

// The hourglass while a whole file is read and written; the file routines
// themselves know nothing of the screen.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

void LockOne(const QString &path, const QString &key)
{
    const BusyCursor busy;
    // A file that is already protected, unreadable or read-only stays as it was;
    // the commands report nothing about single files.
    EncryptFile(path, key);
}

void UnlockOne(const QString &path, const QString &key)
{
    const BusyCursor busy;
    // Not protected, or under another key: left as it was, silently.
    DecryptFile(path, key);
}

} // namespace

// While a folder job runs the progress window lets every pending event run, input
// included. The window then refuses commands (JobRunning()) and its controls and
// menu bar take no input, yet everything keeps repainting. The focus comes back
// where it was.
class frmMain::JobScope
{
public:
    explicit JobScope(frmMain &window) : m_window(window), m_focus(window.focusWidget())
    {
        m_window.m_jobRunning = true;
        m_window.menuBar()->setEnabled(false);
        m_window.centralWidget()->setEnabled(false);
    }
    ~JobScope()
    {
        m_window.centralWidget()->setEnabled(true);
        m_window.menuBar()->setEnabled(true);
        m_window.m_jobRunning = false;
        if (m_focus)
            m_focus->setFocus();
    }
    JobScope(const JobScope &) = delete;
    JobScope &operator=(const JobScope &) = delete;

private:
    frmMain &m_window;
    QPointer<QWidget> m_focus;
};

void frmMain::ConnectLocking()
{
    ConnectCommand(mnuFileLockFile, &frmMain::mnuFileLockFile_Click);
    ConnectCommand(mnuFileLockDirectory, &frmMain::mnuFileLockDirectory_Click);
    ConnectCommand(mnuFileUnlockFile, &frmMain::mnuFileUnlockFile_Click);
    ConnectCommand(mnuFileUnlockDirectory, &frmMain::mnuFileUnlockDirectory_Click);
}

void frmMain::mnuFileLockFile_Click()
{
    LockFile();
}

void frmMain::mnuFileLockDirectory_Click()
{
    LockDirectory();
}

void frmMain::mnuFileUnlockFile_Click()
{
    UnlockFile();
}

void frmMain::mnuFileUnlockDirectory_Click()
{
    UnlockDirectory();
}

void frmMain::LockFile()
{
    // The session's key is offered; the user must type it again to confirm it.
    QString key = m_sessionKey;
    if (PromptForKey(key, true) != 0) {
        MsgBox(this, kKeysDoNotMatch);
        return;
    }
    if (key.isEmpty()) {
        MsgBox(this, kEnterAKey);
        return;
    }
    // The pane lets go of the file before it is rewritten.
    IV->showFile(QString());
    LockOne(SelectedFilePath(), key);
    LockStateChanged(File1->FileName());
    // Show the file as it is now: a protected one is opened with the session key
    // or asks for its key.
    File1_Click();
}

void frmMain::UnlockFile()
{
    if (!m_sessionKey.isEmpty()) {
        UnlockOne(SelectedFilePath(), m_sessionKey);
        LockStateChanged(File1->FileName());
        return;
    }
    QString key;
    if (PromptForKey(key, false) != 0) {
        MsgBox(this, kEnterAKey);
        return;
    }
    UnlockOne(SelectedFilePath(), key);
    LockStateChanged(File1->FileName());
}

void frmMain::LockDirectory()
{
    QString key = m_sessionKey;
    if (PromptForKey(key, true) != 0) {
        MsgBox(this, kKeysDoNotMatch);
        return;
    }
    ProcessListedFiles(key, true);
}

void frmMain::UnlockDirectory()
{
    // Asked even with a session open; the session's key is offered.
    QString key = m_sessionKey;
    if (PromptForKey(key, false) != 0)
        return;
    ProcessListedFiles(key, false);
}

void frmMain::ProcessListedFiles(const QString &key, bool lock)
{
    IV->showFile(QString());
    const JobScope job(*this);

    frmProgress progress(this);
    const auto hideProgress = qScopeGuard([&progress] { progress.Destroy(); });
    // With nothing listed the window does not appear.
    progress.Initialize(0, File1->ListCount(), QStringLiteral("Processing"), QString(), 0);

    // Exactly the files listed now, in list order; the names do not change, so the
    // list is not read again afterwards.
    const int count = File1->ListCount();
    for (int i = 0; i < count; ++i) {
        const QString name = File1->List(i);
        progress.Update(name, 1);
        if (lock)
            LockOne(ListedFilePath(name), key);
        else
            UnlockOne(ListedFilePath(name), key);
        LockStateChanged(name);
    }
}
