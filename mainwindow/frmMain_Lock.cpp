// Locking and unlocking: the selected file, or every file the list shows, in
// place under a privacy key; and telling the person what became of each file.
// Files are done by a worker thread (FolderJob), never on the window's: a strong key
// takes a third of a second and more to derive. A folder's files go one at a time:
// the window shows each file's name, lets its event loop run once, hands the file
// over, and takes the next step when the worker reports back (AdvanceJob,
// JobFileDone). The selected file of Lock > File or Unlock > File is a job of one
// file, without a progress window (StartFileCommand, FinishFileCommand).

#include "frmMain.h"

#include "BusyCursor.h"
#include "FileListBox.h"
#include "FileNames.h"
#include "FolderJob.h"
#include "FolderJobRun.h"
#include "ImageDisplay.h"
#include "KeyPrompt.h"
#include "LockOutcomeText.h"
#include "ProtectionText.h"
#include "SessionKeys.h"
#include "StrongKey.h"
#include "frmProgress.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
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
    StartFileCommand(LockAction::Lock, name, key);
    wipeText(key);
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
    // Nobody can be asked on the worker: a file asking for an unusually slow key check
    // is asked about here first, unless its key is at hand already. Cancel is a choice,
    // told as such a decline always is.
    std::optional<StrongLimits> slowAgreed;
    if (const std::optional<StrongHeader> header = StrongHeaderOf(SelectedFilePath());
        header && IsUnusuallySlow(header->kdf.limits) && m_keys.strongKeys().cached(key, header->kdf).isCleared()) {
        if (!ConfirmSlowKeyCheck(header->kdf.limits)) {
            wipeText(key);
            FileOutcome declined;
            declined.reason = FailureReason::SlowKeyCheckDeclined;
            ForgetKeysOutsideSession();
            LockStateChanged(name);
            Tell(FileOutcomeNotice(LockAction::Unlock, ShownFileName(name), declined));
            return;
        }
        slowAgreed = header->kdf.limits;
    }
    StartFileCommand(LockAction::Unlock, name, key, slowAgreed);
    wipeText(key);
}

void frmMain::StartFileCommand(LockAction action, const QString &name, const QString &key,
                               std::optional<StrongLimits> slowAgreed)
{
    const QString path = ListedFilePath(name);
    // A key still being derived to show the file would show it while it is rewritten.
    CancelKeyCheck();
    auto job = std::make_unique<FolderJobRun>(action, QStringList{name}, QStringList{path});
    job->singleFile = true;
    // The job's keys start as copies of the session's. Only the slow key check the
    // person agreed to runs on the worker; any other is declined there.
    std::unique_ptr<StrongKeyCache> keys = m_keys.strongKeys().shareKeys();
    keys->setSlowCheck([slowAgreed](const StrongLimits &limits) { return slowAgreed == limits; });
    job->worker = std::make_unique<FolderJob>(action, key, CommandLockOptions(action), std::move(keys));
    if (action == LockAction::Lock)
        job->keyToShow = SecretBytes::fromText(key);
    connect(job->worker.get(), &FolderJob::fileDone, this, &frmMain::JobFileDone);
    job->focus = focusWidget();
    m_job = std::move(job);

    // The list keeps its files until the command is told, so the file stays selected.
    File1->holdFolderChanges(true);
    UpdateActions();
    setCursor(Qt::BusyCursor);
    // A strong key may take a while to derive: the person sees what is going on.
    m_job->note = (action == LockAction::Lock ? tr("Locking %1…") : tr("Unlocking %1…")).arg(ShownFileName(name));
    statusBar()->showMessage(m_job->note);
    m_job->worker->process(path);
}

void frmMain::GiveBackControls(QWidget *focus)
{
    UpdateActions();
    unsetCursor();
    File1->holdFolderChanges(false);
    // The focus comes back where it was.
    if (focus)
        focus->setFocus();
}

void frmMain::FinishFileCommand()
{
    std::unique_ptr<FolderJobRun> job = std::move(m_job);
    if (statusBar()->currentMessage() == job->note)
        statusBar()->clearMessage();
    const LockAction action = job->action;
    const QString name = job->names.first();
    const FileOutcome outcome = job->outcome.value_or(FileOutcome{});
    // The keys the worker derived go to the session's store, as a derivation on this
    // thread kept them: a file locked just now opens with the key of its lock. Outside
    // a session they are wiped once the command is over (ForgetKeysOutsideSession).
    std::unique_ptr<StrongKeyCache> jobKeys = job->worker->takeKeys();
    m_keys.strongKeys().keepKeysOf(*jobKeys);
    jobKeys.reset();
    QString key;
    if (action == LockAction::Lock && outcome.reason == FailureReason::None && !job->keyToShow.isNull())
        key = QString::fromUtf8(reinterpret_cast<const char *>(job->keyToShow.data()), job->keyToShow.size());
    const QPointer<QWidget> focus = job->focus;
    const ProtectedVersion now = job->now;
    // The worker's thread ends and the job's key texts are wiped.
    job.reset();

    GiveBackControls(focus);
    LockStateChanged(name, now);
    OutcomeNotice notice = FileOutcomeNotice(action, ShownFileName(name), outcome);
    // A file locked just now is shown again, opened with the key just typed twice
    // (and the strong key derived for the lock); a file that was not is shown as it
    // is, with the session's key or asking for its own.
    bool showAgain = action == LockAction::Lock;
    // The screen locked or the idle time passed meanwhile: the session ends now, and
    // no protected picture comes back on screen.
    if (m_endSessionAfterJob) {
        const QString sessionNote = EndSession(m_sessionEndAfterJob);
        // A note in the status bar replaces the one before: the session's end goes with it.
        if (!notice.needsBox && !sessionNote.isEmpty())
            notice.text = notice.text.isEmpty() ? sessionNote : notice.text + QLatin1Char(' ') + sessionNote;
        showAgain = false;
    }
    if (m_closeAfterJob) {
        m_closeAfterJob = false;
        wipeText(key);
        ForgetKeysOutsideSession();
        // A failure is still told before the window goes.
        if (notice.needsBox)
            ShowReport(this, notice.text);
        close();
        return;
    }
    Tell(notice);
    if (showAgain)
        ShowSelectedFile(outcome.reason == FailureReason::None ? key : SessionKey());
    // The key is not kept beyond that.
    wipeText(key);
    ForgetKeysOutsideSession();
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
    QStringList names;
    QStringList paths;
    for (int i = 0; i < File1->ListCount(); ++i) {
        names.append(File1->List(i));
        paths.append(ListedFilePath(names.last()));
    }
    auto job = std::make_unique<FolderJobRun>(action, names, paths);
    job->summary.setSubfoldersNotEntered(SubfolderCount(File1->Path()));
    // One salt for every file the job locks: the key is derived once. The job's keys
    // are its own, starting with copies of those the session holds.
    job->worker = std::make_unique<FolderJob>(action, key, CommandLockOptions(action), m_keys.strongKeys().shareKeys());
    connect(job->worker.get(), &FolderJob::fileDone, this, &frmMain::JobFileDone);
    job->focus = focusWidget();
    m_job = std::move(job);

    // Every listed file may be rewritten: no image decoded of one may stay. The list
    // keeps the files it showed when the job began and catches up with the folder
    // afterwards.
    ForgetImages();
    File1->holdFolderChanges(true);
    UpdateActions();
    // The window takes no input but keeps repainting; the progress window in front
    // takes Cancel, and keeps the ordinary pointer for it.
    setCursor(Qt::BusyCursor);
    m_job->progress = new frmProgress(this);
    // With nothing listed the window does not appear.
    m_job->progress->Initialize(0, int(names.size()), QStringLiteral("Processing"), QString(), 0);
    AdvanceJob();
}

void frmMain::AdvanceJob()
{
    if (!m_job || m_job->worker->fileInHand())
        return;
    // The question asked on closing the window decides first; its answer goes on.
    if (m_askingToClose) {
        m_job->waiting = true;
        return;
    }
    FolderJobRun &job = *m_job;
    if (job.singleFile) {
        if (job.outcome)
            FinishFileCommand();
        return;
    }
    const int count = int(job.names.size());
    if (job.next >= count) {
        FinishJob();
        return;
    }
    if (job.shown < job.next) {
        // The file's name first; the file is started once the events this lets in
        // have run: a Cancel pressed meanwhile stops the job before it.
        job.shown = job.next;
        job.progress->Update(ShownFileName(job.names.at(job.next)), 1);
        QMetaObject::invokeMethod(this, &frmMain::AdvanceJob, Qt::QueuedConnection);
        return;
    }
    if (job.stop || job.progress->CancelRequested()) {
        job.summary.setStopped();
        FinishJob();
        return;
    }
    job.worker->process(job.paths.at(job.next));
}

void frmMain::JobFileDone(const FileOutcome &outcome, ProtectedVersion now)
{
    if (!m_job)
        return;
    FolderJobRun &job = *m_job;
    if (job.singleFile) {
        // Told once the question asked on closing the window, if up, is answered.
        job.outcome = outcome;
        job.now = now;
        ++job.next;
        AdvanceJob();
        return;
    }
    const QString &name = job.names.at(job.next);
    job.summary.add(ShownFileName(name), outcome);
    LockStateChanged(name, now);
    ++job.next;
    AdvanceJob();
}

void frmMain::FinishJob()
{
    std::unique_ptr<FolderJobRun> job = std::move(m_job);
    job->progress->Destroy();
    // The keys the job derived stay with the session while one is open, so browsing
    // its files derives nothing again; otherwise they are wiped now.
    std::unique_ptr<StrongKeyCache> jobKeys = job->worker->takeKeys();
    if (m_privacyMode == 1)
        m_keys.strongKeys().keepKeysOf(*jobKeys);
    else
        jobKeys->clear();
    jobKeys.reset();
    const FolderJobSummary summary = job->summary;
    const QPointer<QWidget> focus = job->focus;
    // The worker's thread ends and the job's key text is wiped.
    job.reset();

    GiveBackControls(focus);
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
    bool stop = false;
    {
        const QScopedValueRollback asking(m_askingToClose, true);
        // The progress window stays in front of everything; the question goes in
        // front of it.
        QWidget *owner = m_job && m_job->progress ? static_cast<QWidget *>(m_job->progress) : this;
        stop = AskYesNo(owner, kStopAndClose);
    }
    if (!m_job)
        return;
    if (stop) {
        m_job->stop = true;
        m_closeAfterJob = true;
    }
    // The file in hand may have finished while the question was up.
    if (std::exchange(m_job->waiting, false))
        QMetaObject::invokeMethod(this, &frmMain::AdvanceJob, Qt::QueuedConnection);
}
