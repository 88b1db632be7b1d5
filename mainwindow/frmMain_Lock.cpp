// Locking and unlocking: the selected file, or every file the list shows, in
// place under a privacy key; and telling the person what became of each file.

#include "frmMain.h"

#include "BusyCursor.h"
#include "FileListBox.h"
#include "FileNames.h"
#include "ImageDisplay.h"
#include "KeyPrompt.h"
#include "LockOutcomeText.h"
#include "ProtectionText.h"
#include "SessionKeys.h"
#include "frmProgress.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QStatusBar>

namespace {

const QString kKeysDoNotMatch = QStringLiteral("Privacy keys do not match");
const QString kEnterAKey = QStringLiteral("Please enter a privacy key");
const QString kNothingSelected = QStringLiteral("No file is selected.");
const QString kStopAndClose = QStringLiteral("Stop after the current file and close?");
// Said in the key dialog when the key filled in is the open session's.
const QString kSessionKeyFilledIn = QStringLiteral("The session's key is filled in.");
// Long enough to be read after a look away; the next note replaces it anyway.
constexpr int kNoteMs = 15000;

// Locks or unlocks one file, the hourglass showing while it is read and written.
// The reason is None when the file was locked or unlocked. options say which format
// a lock writes and where strong keys are derived and kept, for unlocking too.
FileOutcome LockOrUnlock(LockAction action, const QString &path, const QString &key, const LockOptions &options)
{
    const BusyCursor busy;
    FileOutcome outcome;
    if (action == LockAction::Lock) {
        switch (EncryptFile(path, key, &outcome, options)) {
        case EncryptResult::Locked:
            outcome.reason = FailureReason::None;
            return outcome;
        case EncryptResult::AlreadyProtected:
            outcome.reason = FailureReason::AlreadyProtected;
            return outcome;
        case EncryptResult::Failed:
            break;
        }
    } else {
        switch (DecryptFile(path, key, &outcome, options.keys)) {
        case DecryptResult::Unlocked:
            outcome.reason = FailureReason::None;
            return outcome;
        case DecryptResult::NotProtected:
            outcome.reason = FailureReason::NotProtected;
            return outcome;
        case DecryptResult::KeyRefused:
            outcome.reason = FailureReason::KeyRefused;
            return outcome;
        case DecryptResult::Failed:
            break;
        }
    }
    // A failure must never read as success, whatever the routine said of it.
    if (outcome.reason == FailureReason::None)
        outcome.reason = FailureReason::Other;
    return outcome;
}

// A message box as every other (the program's title, OK, no icon) whose text can
// be selected and copied: a list of files that failed is worth keeping.
void ShowReport(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, ProgramName(), text, QMessageBox::Ok, parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

// The subfolders of a folder job's folder, as the folder tree shows them (hidden
// ones left out): the job does not enter them.
int SubfolderCount(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::AllDirs | QDir::NoDotAndDotDot).size());
}

bool AskYesNo(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, ProgramName(), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

// While a folder job runs the progress window lets every pending event run, input
// included. The window then refuses commands (JobRunning()) and its controls and
// menu bar take no input, yet everything keeps repainting. The list keeps the
// files it showed when the job began and catches up with the folder afterwards.
// The focus comes back where it was.
class frmMain::JobScope
{
public:
    explicit JobScope(frmMain &window) : m_window(window), m_focus(window.focusWidget())
    {
        m_window.m_jobRunning = true;
        // Every listed file may be rewritten: no image decoded of one may stay.
        m_window.ForgetImages();
        m_window.File1->holdFolderChanges(true);
        m_window.menuBar()->setEnabled(false);
        m_window.centralWidget()->setEnabled(false);
    }
    ~JobScope()
    {
        m_window.centralWidget()->setEnabled(true);
        m_window.menuBar()->setEnabled(true);
        m_window.m_jobRunning = false;
        m_window.File1->holdFolderChanges(false);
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

bool frmMain::StrongProtection() const
{
    return mnuFileLockStrong->isChecked();
}

void frmMain::setStrongProtection(bool on)
{
    mnuFileLockStrong->setChecked(on);
}

NewKeyText frmMain::NewKeyTextAllowed() const
{
    return StrongProtection() ? NewKeyText::AnyText : NewKeyText::CodePage;
}

LockOptions frmMain::CommandLockOptions(LockAction action)
{
    // Keys derive into the session store: kept for browsing while a session is open,
    // dropped at the end of the command otherwise (ForgetKeysOutsideSession).
    if (action == LockAction::Lock && StrongProtection())
        return LockOptions::strongJob(&m_keys.strongKeys());
    LockOptions options;
    options.keys = &m_keys.strongKeys();
    return options;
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

void frmMain::Tell(const OutcomeNotice &notice)
{
    if (notice.needsBox)
        ShowReport(this, notice.text);
    else
        ShowNote(notice.text);
}

void frmMain::ShowNote(const QString &text)
{
    statusBar()->showMessage(text, kNoteMs);
}

void frmMain::LockFile()
{
    const QString name = File1->FileName();
    // Nothing to lock: no key is asked for, and the pane stays empty.
    if (name.isEmpty()) {
        IV->showFile(QString());
        ShowNote(kNothingSelected);
        return;
    }
    // The session's key is offered; the user must type it again to confirm it.
    QString key = SessionKey();
    const int answer = PromptForKey(key, LockKeyRequest(LockFileSubject(name, StrongProtection()), key));
    // Cancel is a choice: nothing is said.
    if (answer == kKeyCancelled)
        return;
    if (answer != kKeyGiven) {
        MsgBox(this, kKeysDoNotMatch);
        return;
    }
    if (key.isEmpty()) {
        MsgBox(this, kEnterAKey);
        return;
    }
    // The pane lets go of the file before it is rewritten.
    IV->showFile(QString());
    ForgetImage(SelectedFilePath());
    const FileOutcome outcome =
        LockOrUnlock(LockAction::Lock, SelectedFilePath(), key, CommandLockOptions(LockAction::Lock));
    LockStateChanged(name);
    Tell(FileOutcomeNotice(LockAction::Lock, ShownFileName(name), outcome));
    // Show the file as it is now. A file locked just now opens with the key just
    // typed twice (and the strong key derived for the lock); the key is not kept
    // beyond that.
    ShowSelectedFile(outcome.reason == FailureReason::None ? key : SessionKey());
}

void frmMain::UnlockFile()
{
    const QString name = File1->FileName();
    if (name.isEmpty()) {
        ShowNote(kNothingSelected);
        return;
    }
    QString key = SessionKey();
    if (key.isEmpty()) {
        // Cancel is a choice: nothing is said.
        const int answer = PromptForKey(key, false);
        if (answer == kKeyCancelled)
            return;
        if (answer != kKeyGiven || key.isEmpty()) {
            MsgBox(this, kEnterAKey);
            return;
        }
    }
    ForgetImage(SelectedFilePath());
    const FileOutcome outcome =
        LockOrUnlock(LockAction::Unlock, SelectedFilePath(), key, CommandLockOptions(LockAction::Unlock));
    ForgetKeysOutsideSession();
    LockStateChanged(name);
    Tell(FileOutcomeNotice(LockAction::Unlock, ShownFileName(name), outcome));
}

KeyRequest frmMain::LockKeyRequest(const QString &subject, const QString &offered) const
{
    KeyRequest request;
    request.doubleEntry = true;
    request.allowed = NewKeyTextAllowed();
    request.subject = subject;
    if (!offered.isEmpty())
        request.notice = kSessionKeyFilledIn;
    return request;
}

bool frmMain::FolderHasNothingFor(LockAction action)
{
    if (File1->ListCount() > 0)
        return false;
    // Nothing is asked; the pane is emptied as by any folder job.
    IV->showFile(QString());
    Tell(NothingInFolderNotice(action, FolderDisplayName(File1->Path()), SubfolderCount(File1->Path())));
    return true;
}

void frmMain::LockDirectory()
{
    if (FolderHasNothingFor(LockAction::Lock))
        return;
    QString key = SessionKey();
    const int answer = PromptForKey(
        key, LockKeyRequest(LockFolderSubject(FolderDisplayName(File1->Path()), File1->ListCount(), StrongProtection()),
                            key));
    // Cancel is a choice: nothing is said.
    if (answer == kKeyCancelled)
        return;
    if (answer != kKeyGiven) {
        MsgBox(this, kKeysDoNotMatch);
        return;
    }
    ProcessListedFiles(key, LockAction::Lock);
}

void frmMain::UnlockDirectory()
{
    if (FolderHasNothingFor(LockAction::Unlock))
        return;
    // Asked even with a session open; the session's key is offered, and said to be.
    QString key = SessionKey();
    KeyRequest request;
    if (!key.isEmpty())
        request.notice = kSessionKeyFilledIn;
    if (PromptForKey(key, request) != kKeyGiven)
        return;
    ProcessListedFiles(key, LockAction::Unlock);
}

void frmMain::ProcessListedFiles(const QString &key, LockAction action)
{
    IV->showFile(QString());
    // Exactly the files listed now, in list order; names that are not valid text too.
    QStringList listed;
    for (int i = 0; i < File1->ListCount(); ++i)
        listed.append(File1->List(i));

    FolderJobSummary summary(action, int(listed.size()));
    summary.setSubfoldersNotEntered(SubfolderCount(File1->Path()));
    // One salt for every file the job locks: the key is derived once.
    const LockOptions options = CommandLockOptions(action);
    {
        const JobScope job(*this);
        frmProgress progress(this);
        m_progress = &progress;
        const auto hideProgress = qScopeGuard([&progress] { progress.Destroy(); });
        // With nothing listed the window does not appear.
        progress.Initialize(0, int(listed.size()), QStringLiteral("Processing"), QString(), 0);

        for (const QString &name : listed) {
            const QString shown = ShownFileName(name);
            // Events run here, and only here: a Cancel or a close is seen between files,
            // so the file in hand is always finished whole.
            progress.Update(shown, 1);
            if (progress.CancelRequested() || m_stopJob) {
                summary.setStopped();
                break;
            }
            summary.add(shown, LockOrUnlock(action, ListedFilePath(name), key, options));
            LockStateChanged(name);
        }
    }
    m_stopJob = false;
    ForgetKeysOutsideSession();
    // The screen locked or the idle time passed while the job ran.
    QString sessionNote;
    if (m_endSessionAfterJob)
        sessionNote = EndSession(m_sessionEndAfterJob);

    if (m_closeAfterJob) {
        m_closeAfterJob = false;
        // Files that failed are still told before the window goes.
        if (summary.hasProblems())
            ShowReport(this, summary.notice().text);
        close();
        return;
    }
    OutcomeNotice notice = summary.notice();
    // A note in the status bar replaces the one before: the session's end goes with it.
    if (!notice.needsBox && !sessionNote.isEmpty())
        notice.text += QLatin1Char(' ') + sessionNote;
    Tell(notice);
}

void frmMain::AskToStopJobAndClose()
{
    // Asked once: while the question is up, or after it was answered yes, another
    // close adds nothing.
    if (m_askingToClose || m_closeAfterJob)
        return;
    const QScopedValueRollback asking(m_askingToClose, true);
    // The progress window stays in front of everything; the question goes in front
    // of it.
    QWidget *owner = m_progress ? static_cast<QWidget *>(m_progress) : this;
    if (AskYesNo(owner, kStopAndClose)) {
        m_stopJob = true;
        m_closeAfterJob = true;
    }
}
