#pragma once

#include "DecodeSize.h"
#include "Prefetcher.h"
#include "StrongFormat.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QHash>
#include <QString>
#include <QThreadPool>
#include <concepts>
#include <memory>
#include <functional>
#include <optional>
#include <utility>

class DecodeService;
class DecodedImageCache;
class FileListBox;
struct DecodedImage;
class FolderTree;
class HelpWindow;
class ImageDisplay;
class IdleWatch;
class LockMarks;
class QAction;
class QKeyEvent;
class QMenu;
class QMimeData;
class QPrinter;
class ScreenLockWatch;
class SessionKeys;
class SplitterStrip;
class StatusLine;
class WindowKeyFilter;
struct FolderJobRun;
struct KeyRequest;
struct LockOptions;
struct OutcomeNotice;
enum class LockAction;
enum class NewKeyText;
struct FileOutcome;

// The program's one long-lived window: the folder tree above the file list on the
// left, the image pane on the right, and a splitter strip between them. Positions
// and sizes of the window and its controls are handled in twips (1/1440 inch,
// 15 twips a pixel at 96 dpi) so they mean the same at any screen resolution.
//
// The class is split over one source file per area of work:
//   frmMain_Startup.cpp  start-up, layout, splitter, settings, caption, menus, the
//                        one gate of the commands, close
//   frmMain_Browse.cpp   file list, showing the selected image, zoom, folder choice, keys
//   frmMain_Session.cpp  the privacy session
//   frmMain_Lock.cpp     locking and unlocking a file or a folder; a folder's files
//                        are done on a worker thread (FolderJob.h, FolderJobRun.h)
//   frmMain_FileCommands.cpp  delete, print, print setup, exit, help, about
//   frmMain_View.cpp     stepping through the files, zoom steps, full screen, the
//                        status bar and the lock marks of the file list
//   frmMain_Open.cpp     opening a path given on the command line, dropped on the
//                        window or chosen with the folder chooser
//
// A folder job hands its files one at a time to a thread of its own and hears back
// what became of each by a queued call: the window's thread never waits for a file
// and keeps its one event loop (there is no other), so everything repaints and the
// progress window's Cancel is taken at once. Until the job ends the window takes no
// other command: one gate refuses them all (TakesCommands(), UpdateActions()).
// Closing the window then asks whether to stop the job after the file in hand; the
// privacy session, when it is to end meanwhile, ends with the job. Lock > File and
// Unlock > File run the same way, as a job of one file.
//
// What a command came to is told: a short note in the status bar when all went as
// asked, a message box when something did not.
class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    // startPath: a file or folder to open once the window is first shown, in place
    // of the folder shown last; "" for none. keys: where the privacy session's key
    // and the strong keys derived for it are kept; nullptr for the program's store
    // (tests pass one that counts derivations).
    explicit frmMain(QWidget *parent = nullptr, const QString &startPath = QString(),
                     SessionKeys *keys = nullptr);
    ~frmMain() override;

    // --- Start-up and layout (frmMain_Startup.cpp) ---

    // Requested left edge of the splitter strip, in twips. Never clamped itself:
    // the layout clamps a copy.
    float SplitterPos() const { return m_splitterPos; }
    void setSplitterPos(float twips) { m_splitterPos = twips; }
    bool SplitterDragging() const { return m_splitterDragging; }
    // Lays out the controls for the splitter position, which it clamps in place;
    // callers pass a copy of SplitterPos().
    void ResizeControls(float &position);
    // The caption becomes the program name, a blank and the text. Always 0.
    long SetCaption(const QString &text);
    // Selects the folder in the tree and lists its files; a folder that cannot be
    // located changes nothing. Always 0.
    long NavigateToPath(const QString &newPath);
    QString FolderPath() const { return m_folderPath; }

    // Twips a pixel at the logical DPI of the window's screen.
    double TwipsPerPixel() const;
    // A control's or the window's geometry in twips (outer geometry for the window).
    QRectF TwipsGeometry(const QWidget *widget) const;

    // --- Browsing and viewing (frmMain_Browse.cpp) ---

    // Shows the selected file of the list, asking for its key when it is protected.
    // A name that is not valid text is not opened: the person is told so.
    void File1_Click();
    void SetZoom50();
    void SetZoom100();
    void SetZoom200();
    void SetZoomFit();
    float ZoomScale() const { return m_zoomScale; }
    int ZoomMode() const { return m_zoomMode; }
    // Full path of the list's selected file: its folder, a separator and its name.
    QString SelectedFilePath() const;
    // Full path of a file named in the list: the list's folder, a separator, name.
    QString ListedFilePath(const QString &name) const;

    // --- Stepping, zoom steps, full screen, status bar (frmMain_View.cpp) ---

    // Shows the file steps places after (positive) or before the selected one,
    // stopping at either end; with none selected, the first or the last.
    void StepFile(int steps);
    // Selects and shows the file at row of the list; the selected row itself, or
    // a row that is not there, changes nothing.
    void ShowListedFile(int row);
    // One rung up or down the ladder of zoom scales, keeping the image point under
    // at (pane coordinates; the middle when not given) where it is.
    void ZoomBy(int steps, QPoint at = QPoint(-1, -1));
    void ZoomIn() { ZoomBy(1); }
    void ZoomOut() { ZoomBy(-1); }
    // The image alone on the whole screen, on a dark backdrop, or back again.
    void SetFullScreen(bool on);
    bool IsFullScreenView() const { return m_fullScreen; }
    void ToggleFullScreen() { SetFullScreen(!m_fullScreen); }

    // --- Opening a path (frmMain_Open.cpp) ---

    // Opens a folder (listed in the tree and the list) or a file (its folder is
    // opened, the file selected and shown, asking for its key when protected). A
    // path that names nothing, or a file the list does not show, is reported in a
    // message box. True when something was opened.
    bool OpenPath(const QString &path);

    // --- Privacy session (frmMain_Session.cpp) ---

    // 1 while a privacy session is open, 0 otherwise.
    int PrivacyMode() const { return m_privacyMode; }
    // 1 asks for the key and opens the session when one is given; any other value
    // ends the session, wipes its key and every strong key derived for it, and
    // clears the image pane. A session that starts or ends leaves a note in the
    // status bar; a cancelled login says nothing.
    void setPrivacyMode(int mode);
    // A copy of the open session's key, "" when none is open. The key itself lives
    // in the session store (SessionKeys); hold the copy only as long as a call needs it.
    QString SessionKey() const;
    // Minutes without input to the program after which an open session ends; 0 never.
    int SessionIdleMinutes() const { return m_sessionIdleMinutes; }
    void setSessionIdleMinutes(int minutes);

    // --- Lock and unlock (frmMain_Lock.cpp) ---

    // Asks for a new key twice (offering the session's) and locks the selected
    // file, then shows it again, opened with that key. The file is locked off the
    // window's thread (a strong key is derived there too): the call returns once it
    // is handed over, and JobRunning() is true until what became of it is told.
    void LockFile();
    // Unlocks the selected file with the session key, or with a key asked for
    // when no session is open; off the window's thread as LockFile.
    void UnlockFile();
    // Ask for a key (twice to lock) and lock or unlock every listed file in turn,
    // showing the progress.
    void LockDirectory();
    void UnlockDirectory();
    // File > Lock > Use Strong Protection: the lock commands write the strong format
    // ("002", including re-protecting "001" files the key opens) instead of the
    // compatible one. Off unless the person turned it on.
    bool StrongProtection() const;
    void setStrongProtection(bool on);
    // True while a folder job runs, or the file of Lock > File or Unlock > File is
    // being done: the window then starts no other command and takes no input, but
    // keeps repainting.
    bool JobRunning() const { return m_job != nullptr; }
    // The one gate of the window's commands: true unless a folder job runs. Every way
    // of giving a command passes it: the menu items and the window's key commands
    // (actions, enabled by UpdateActions), the keys the window sees first (Form_Key),
    // clicks in the list and the tree, the pane's wheel and double click, drops.
    bool TakesCommands() const { return !JobRunning(); }

    // --- File commands (frmMain_FileCommands.cpp) ---

    // Empties the image pane and moves the selected file to the desktop's trash.
    void mnuFileDelete_Click();
    // Moves the file at path to the trash, or deletes it for good when the trash
    // cannot take it and the user agrees; then lists the folder again. A failure
    // leaves the list as it was; one after the user agreed to delete for good is
    // told in a message box with its reason, the others are silent. Always 0.
    long DeleteFileAndRefresh(const QString &path);
    // The printer chosen in Print Setup, kept for the whole run; Print prints on it.
    QPrinter &Printer();

    // --- Decoding ahead (frmMain_Ahead.cpp) ---

    // Megabytes of decoded pixels kept for the images around the one on show.
    int CacheMiB() const { return m_cacheMiB; }
    void setCacheMiB(int mebibytes);
    // The images decoded ahead and kept (for tests and the status of memory).
    const DecodedImageCache &ImageCache() const { return *m_imageCache; }
    DecodeService &Decoder() { return *m_decoder; }
    // True while the image asked for (or more detail of it) is being decoded off
    // the window's thread.
    bool ShowPending() const { return m_showTicket != 0; }
    // True while the session's strong key for the chosen file is being derived off
    // the window's thread; the file is shown once it is.
    bool KeyCheckPending() const { return m_keyCheck.ticket != 0; }
    // An image of no more pixels than this is decoded on the window's thread when it
    // is not kept: it takes a few milliseconds, less than handing it to a worker and
    // painting a quick preview first would save.
    static constexpr qint64 kPixelsShownAtOnce = 4'000'000;
    // Another bound (tests send small images down the workers' road).
    void setPixelsShownAtOnce(qint64 pixels) { m_pixelsShownAtOnce = pixels; }

signals:
    // The image of path is on show: straight away when it was at hand or small,
    // else once it has been decoded off the window's thread.
    void imageOnShow(const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // frmMain_Startup.cpp
    void CreateControls();
    void CreateMenus();
    void Form_Load();
    void Form_Resize();
    void Form_Unload();
    void SetOuterGeometry(const QRect &twips);
    void ApplyPendingOuterSize();
    void SetTwipsGeometry(QWidget *widget, const QRectF &twips);
    void imgSplitter_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPointF pos);
    void imgSplitter_MouseMove(Qt::MouseButtons button, Qt::KeyboardModifiers shift, QPointF pos);
    void imgSplitter_MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPointF pos);

    // frmMain_Browse.cpp
    void ConnectBrowsing();
    // Shows the selected file; a protected one is opened with firstKey or asks.
    // deriveFirst: a strong key not derived yet is derived off the window's thread
    // first, and the file shown when it is.
    void ShowSelectedFile(const QString &firstKey, bool deriveFirst = true);
    // For a strong file at path whose key (key, or one to ask for) is not derived
    // yet: asks for a key when none at hand opens it, derives it on a worker (busy
    // cursor, a note) and is true; the file is shown once a key that opens it is
    // there. False when the image file object can open the file at once.
    bool DeriveBeforeShowing(const QString &path, const QString &key);
    // Asks for the key of the strong file at path (tried: the key filled in; said
    // when the last one typed did not open it), then derives it off this thread.
    void AskForKeyOf(const QString &path, const QString &tried, bool typedKeyFailed);
    // Derives key (typed for the file, or the session's) for the strong file at path
    // on a worker, after a question when the file asks for an unusually slow check.
    void StartKeyCheck(const QString &path, const QString &key, bool typed);
    // The derivation with ticket is done: key opens the file under the texts a
    // reader tries at textIndex (-1: it does not open it, -2: not derived). The file is
    // shown or asked for again, unless another one was chosen or the session changed.
    void KeyDerived(quint64 ticket, StrongKey key, int textIndex);
    // The derivation awaited, if any, is no longer wanted.
    void CancelKeyCheck();
    // Asks before deriving a key under limits above the program's own.
    bool ConfirmSlowKeyCheck(const StrongLimits &limits);
    // The header of a strong file; nullopt for any other file.
    static std::optional<StrongHeader> StrongHeaderOf(const QString &path);
    void FV_FolderChosen(const QString &folder);
    void CheckZoomItem(const QAction *chosen);
    void mnuRefresh_Click();
    // Every key of the window before its controls see it; true consumes it.
    bool Form_Key(QKeyEvent *event);
    bool Form_KeyDown(QKeyEvent *event);
    void Form_KeyPress(QKeyEvent *event);
    void Form_KeyUp(QKeyEvent *event);

    // frmMain_View.cpp
    void ConnectViewing();
    // Next, previous, first, last and leaving full screen, whatever has the focus
    // but a text field. True when the key was taken.
    bool Form_BrowseKey(QKeyEvent *event);
    // Keeps what the status bar says of the shown file: path, size, protection.
    void NoteShownFile(const QString &path);
    void UpdateStatusBar();
    // The named listed file was locked or unlocked: its mark and the status bar
    // follow at once.
    void LockStateChanged(const QString &name);
    // The same, when the file's protection is known already (a folder job's worker
    // read it): nothing is read on the window's thread.
    void LockStateChanged(const QString &name, ProtectedVersion now);

    // frmMain_Ahead.cpp
    void ConnectAhead();
    void SetCacheBudget();
    // The key at hand for a protected file without asking: the session's while one
    // is open; nullopt when there is none. A key typed for one file serves only the
    // showing it was typed for (ShownKey()).
    std::optional<QString> KeyAtHand() const;
    // The key that opened the protected image on show ("" for none or a plain one).
    QString ShownKey() const;
    // Reads a protected file's plain image in memory, on any thread, with the key
    // given or the key at hand, and names that key; an empty reader when there is
    // none, or when the key at hand is a strong key not derived yet.
    Prefetcher::ProtectedAccess ProtectedReaderFor(const QString &path, const std::optional<QString> &given) const;
    // Shows path from the images kept when it is there for the zoom and, for a
    // protected file, was opened with firstKey (the key at hand for this showing).
    bool ShowFromMemory(const QString &path, const QString &firstKey);
    // Shows the prepared file (path itself, or the view file of a protected one):
    // small images at once, large ones decoded off the window's thread.
    void ShowPrepared(const QString &path, const QString &displayable, bool isProtected);
    void ShowDecodeResult(const DecodedImage &result);
    void FetchDetail(const DecodeTarget &target);
    // The pane was emptied: the image awaited for it is no longer wanted.
    void PaneCleared();
    // Gives the image on show its full resolution at once, when it was shown from
    // a reduced decode (printing needs every pixel).
    void LoadFullDetail();
    // Plans the decoding ahead around the selected file.
    void PlanAhead();
    // Forgets what was decoded of a file about to be rewritten or removed.
    void ForgetImage(const QString &path);
    // Forgets every image (another folder, a folder job, closing).
    void ForgetImages();
    // The privacy session ended: no image of a protected file and no key typed stay.
    void ForgetProtectedImages();

    // frmMain_Open.cpp
    void ConnectOpening();
    void OpenStartPath();
    void mnuOpenFolder_Click();
    // The first local file or folder of a drag; "" when it carries none.
    static QString DroppedPath(const QMimeData *data);

    // frmMain_Session.cpp
    void ConnectSession();
    void mnuModePrivacy_Click();
    void mnuSessionIdle_Click();
    // Why an open session ended, for the note that says so.
    enum class SessionEnd { Asked, ScreenLocked, Idle };
    // Ends the session (see setPrivacyMode). When one was open, a note in the status
    // bar says it ended, and why when the person was away; the note is returned, ""
    // when no session was open.
    QString EndSession(SessionEnd why);
    // The screen locked or the person has been away for the idle time: the session
    // ends now, or right after a folder job that is running.
    void EndSessionWhileAway(SessionEnd why);
    // Outside a session no derived key outlives the command that needed it.
    void ForgetKeysOutsideSession();
    // Outside a session the picture of a protected file is kept only while it is on
    // show: the key that opened it was given for that showing alone.
    void ForgetProtectedImagesOutsideSession();

    // frmMain_Lock.cpp
    void ConnectLocking();
    void mnuFileLockFile_Click();
    void mnuFileLockDirectory_Click();
    void mnuFileUnlockFile_Click();
    void mnuFileUnlockDirectory_Click();
    // Starts a folder command on every listed file, in list order; it goes on by
    // itself (AdvanceJob) until the end or until the person stops it, and then tells
    // its summary (FinishJob).
    void ProcessListedFiles(const QString &key, LockAction action);
    // The folder job's next step, once no file is in hand: the next file's name shown,
    // then, after the event loop has run once (a Cancel pressed meanwhile is seen),
    // the file handed to the worker; or the end.
    void AdvanceJob();
    // The worker finished the file in hand.
    void JobFileDone(const FileOutcome &outcome, ProtectedVersion now);
    // Lock > File or Unlock > File hands the named listed file to a worker, as a
    // folder job of one file without a progress window: the window keeps painting,
    // shows it is busy and takes no command until the file is done. slowAgreed: the
    // unusually slow limits the person agreed to derive the file's key under.
    void StartFileCommand(LockAction action, const QString &name, const QString &key,
                          std::optional<StrongLimits> slowAgreed = std::nullopt);
    // The file of Lock > File or Unlock > File is done: the controls take input again,
    // what became of it is told, and a file locked is shown again.
    void FinishFileCommand();
    // A job (of a folder or one file) has ended: commands, the pointer, the list's
    // following of its folder and the focus come back.
    void GiveBackControls(QWidget *focus);
    // The folder job is over: the controls take input again, its keys are kept or
    // wiped, a session due to end ends, and the summary is told (or the window
    // closes, when the person asked for that).
    void FinishJob();
    // How this command's files are locked (the strong format when it is on, with one
    // fresh salt for the whole command, so its key is derived once) and where the
    // strong keys of the files it meets are derived and kept.
    LockOptions CommandLockOptions(LockAction action);
    // What a new key may hold in the format the lock commands write.
    NewKeyText NewKeyTextAllowed() const;
    // The key request of a lock command: twice, saying what is locked in which
    // format, and that the key filled in is the session's when offered is not empty.
    KeyRequest LockKeyRequest(const QString &subject, const QString &offered) const;
    // A folder job on a folder without image files: says there is nothing to do
    // and returns true, asking nothing.
    bool FolderHasNothingFor(LockAction action);
    // A note in the status bar, or a message box.
    void Tell(const OutcomeNotice &notice);
    void ShowNote(const QString &text);
    // Asked when the window is closed during a folder job: yes stops the job after
    // the file in hand and closes the window when it has. The job starts no file and
    // does not end while the question is up.
    void AskToStopJobAndClose();

    // frmMain_FileCommands.cpp
    void ConnectFileCommands();
    void mnuFilePrintSetup_Click();
    void mnuFilePrint_Click();
    void mnuFileExit_Click();
    void mnuHelpusing_Click();
    void mnuHelpAbout_Click();

    // Connects a menu item or a window key command to its handler, through the gate.
    void ConnectCommand(QAction *item, void (frmMain::*command)());
    // Decides what takes input as TakesCommands() says: every action of the menus and
    // of the window, the menu bar, the controls and drops. Run whenever the answer
    // changes (a folder job starts or ends).
    void UpdateActions();
    // handler, for a control's signal or a call put off to later, run only while the
    // window takes commands.
    template <typename Handler>
    auto Gated(Handler handler)
    {
        // Constrained, so that Qt finds how many of a signal's arguments it takes.
        return [this, handler = std::move(handler)](auto &&...args)
                   requires std::invocable<const Handler &, decltype(args)...>
        {
            if (TakesCommands())
                handler(std::forward<decltype(args)>(args)...);
        };
    }

    // Controls, named as the window's design names them.
    FolderTree *FV = nullptr;
    FileListBox *File1 = nullptr;
    ImageDisplay *IV = nullptr;
    SplitterStrip *imgSplitter = nullptr;
    QWidget *picSplitter = nullptr;
    WindowKeyFilter *m_keyFilter = nullptr;

    // Menu bar, in menu order.
    QMenu *mnuFile = nullptr;
    QAction *mnuFileDelete = nullptr;
    QAction *mnuFileSep02 = nullptr;
    QAction *mnuFilePrintSetup = nullptr;
    QAction *mnuFilePrint = nullptr;
    QAction *mnuFileSep03 = nullptr;
    QMenu *mnuFileLock = nullptr;
    QAction *mnuFileLockFile = nullptr;
    QAction *mnuFileLockDirectory = nullptr;
    QAction *mnuFileLockSep1 = nullptr;
    QAction *mnuFileLockStrong = nullptr;
    QMenu *mnuFileUnlock = nullptr;
    QAction *mnuFileUnlockFile = nullptr;
    QAction *mnuFileUnlockDirectory = nullptr;
    QAction *mnuFileExit = nullptr;
    QMenu *mnuview = nullptr;
    QAction *mnuViewZoom50 = nullptr;
    QAction *mnuViewZoom100 = nullptr;
    QAction *mnuViewZoom200 = nullptr;
    QAction *mnuViewZoomFit = nullptr;
    QAction *mnuviewsep2 = nullptr;
    QAction *mnuRefresh = nullptr;
    QMenu *mnuMode = nullptr;
    QAction *mnuModePrivacy = nullptr;
    QAction *mnuSessionIdle = nullptr;
    QMenu *mnuHelp = nullptr;
    QAction *mnuHelpusing = nullptr;
    QAction *mnuHelpSep1 = nullptr;
    QAction *mnuHelpAbout = nullptr;
    // Commands that have keys but no menu item; they belong to the window, so
    // their keys work in full screen too.
    QAction *actZoomIn = nullptr;
    QAction *actZoomOut = nullptr;
    QAction *actFullScreen = nullptr;
    QAction *actOpenFolder = nullptr;

    StatusLine *m_statusLine = nullptr;
    LockMarks *m_lockMarks = nullptr;
    QPointer<HelpWindow> m_helpWindow;

    float m_splitterPos = 0;
    bool m_splitterDragging = false;
    float m_zoomScale = 0;
    int m_zoomMode = 0;
    QString m_folderPath;
    int m_privacyMode = 0;
    SessionKeys &m_keys;
    int m_sessionIdleMinutes = 0;
    // What ends the session while the person is away: input stopping for the idle
    // time, the screen locking.
    IdleWatch *m_idleWatch = nullptr;
    ScreenLockWatch *m_screenLockWatch = nullptr;
    // The session ends once the running folder job has.
    bool m_endSessionAfterJob = false;
    SessionEnd m_sessionEndAfterJob = SessionEnd::Asked;
    // The folder job that runs; none most of the time.
    std::unique_ptr<FolderJobRun> m_job;
    // The folder job stops after the file in hand, and then the window closes.
    bool m_closeAfterJob = false;
    bool m_askingToClose = false;
    std::unique_ptr<QPrinter> m_printer;
    // Outer size (pixels) asked for before the window manager had added its
    // frame; applied once the frame is known.
    QSize m_pendingOuterSize;

    // The path to open once the window is first shown; "" once it is done.
    QString m_startPath;
    bool m_fullScreen = false;
    // What full screen replaced: the outer geometry (twips, saved at close in
    // place of the screen's), the maximized state and the focus.
    QRectF m_geometryBeforeFullScreen;
    bool m_maximizedBeforeFullScreen = false;
    QPointer<QWidget> m_focusBeforeFullScreen;
    // The file on show as the status bar describes it.
    QString m_shownPath;
    qint64 m_shownBytes = -1;
    ProtectedVersion m_shownProtection = ProtectedVersion::NotProtected;

    // Decoding ahead and off the window's thread (frmMain_Ahead.cpp).
    int m_cacheMiB = 256;
    std::unique_ptr<DecodedImageCache> m_imageCache;
    std::unique_ptr<DecodeService> m_decoder;
    std::unique_ptr<Prefetcher> m_prefetcher;
    // The file on show (not the view file it was read from); the key it was opened
    // with, when protected, is kept in m_keys (ShownKey()).
    QString m_shownSource;
    // The decode for show whose result is awaited (0: none), what it decodes for,
    // and whether it adds detail to the image on show rather than showing a new one.
    quint64 m_showTicket = 0;
    DecodeTarget m_showTarget;
    bool m_showTicketIsDetail = false;
    // The decode for show whose quick picture stands in for the image (0: none).
    quint64 m_previewTicket = 0;
    // The full size (upright) of the image the awaited decode is for, once its quick
    // picture told it; empty before.
    QSize m_awaitedFullSize;
    // A protected file that may play frames: its plain bytes, until its first frame
    // is decoded and the pane can play it from them.
    QByteArray m_awaitedBytes;
    // Images of more pixels than this are decoded off the window's thread.
    qint64 m_pixelsShownAtOnce = kPixelsShownAtOnce;
    // The way the last step went: +1 towards the end of the list, -1 back, 0 a jump.
    int m_travel = 0;
    // The strong key being derived off the window's thread for the file chosen, in
    // the session named by keyIdentity (ticket 0: none), and the note shown meanwhile.
    struct KeyCheck
    {
        quint64 ticket = 0;
        QString path;
        QByteArray keyIdentity; // of the session's key when it started
        bool typed = false;     // typed for the file, rather than the session's
        std::shared_ptr<SecretBytes> text;
    };
    KeyCheck m_keyCheck;
    // The file whose unusually slow key check the person agreed to, for this showing.
    QString m_slowCheckConfirmed;
    quint64 m_lastKeyCheck = 0;
    QString m_keyCheckNote;
    // Declared last, so it is destroyed first: the derivations running post to the
    // window, which must still be whole.
    QThreadPool m_keyCheckPool;
};
