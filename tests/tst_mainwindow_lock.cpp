// Locking and unlocking through the main window's File menu: a file and a folder,
// the keys asked for, the messages, the progress of a folder job, the busy cursor,
// and the window refusing other commands while a folder job runs.

#include "FileListBox.h"
#include "FileNames.h"
#include "FileReplace.h"
#include "ImageDisplay.h"
#include "LockMarks.h"
#include "ScreenLockWatch.h"
#include "TestFiles.h"
#include "frmMain.h"
#include "frmProgress.h"
#include "lockfolders_testutil.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMutex>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QBuffer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lockfolders_test;
using namespace mainwindow_test;
using testutil::readFile;

namespace {

const QString kKeysDoNotMatch = QStringLiteral("Privacy keys do not match");
const QString kEnterAKey = QStringLiteral("Please enter a privacy key");

// The test's own cursor: a command must leave it on top, so every busy cursor it
// pushed was taken off again, and no more than that.
constexpr Qt::CursorShape kTestCursor = Qt::CrossCursor;

int cursorShape()
{
    const QCursor *cursor = QApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

// Records the progress windows of a folder job: how often one appeared, and each
// step it showed ("label|value/maximum"), sampled when it appears and after each
// move of its bar, once the window's thread is back in its event loop: the job
// starts the file shown only after that, so what onStep does there (a Cancel, a
// close, another command) comes before that file is begun. onStep runs at each new
// step with the label shown.
class ProgressWatcher : public QObject
{
public:
    explicit ProgressWatcher(QWidget *mainWindow) : m_mainWindow(mainWindow) { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }

    int shows = 0;
    QStringList steps;
    // The "n of N" line at each step.
    QStringList counts;
    QSet<QString> titles;
    // Paint events the main window's widgets got while a progress window was up.
    int mainWindowPaints = 0;
    std::function<void(const QString &label)> onStep;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (auto *progress = qobject_cast<frmProgress *>(watched)) {
            if (event->type() == QEvent::Show) {
                ++shows;
                m_progressUp = true;
                const QPointer<frmProgress> shown(progress);
                connect(progress->findChild<QProgressBar *>("pbar"), &QProgressBar::valueChanged, this,
                        [this, shown] { sample(shown); }, Qt::QueuedConnection);
                sample(shown);
            } else if (event->type() == QEvent::Hide) {
                m_progressUp = false;
            }
        } else if (event->type() == QEvent::Paint && m_progressUp) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window() == m_mainWindow)
                ++mainWindowPaints;
        }
        return false;
    }

private:
    void sample(const QPointer<frmProgress> &progress)
    {
        if (!progress || !progress->isVisible())
            return;
        const auto *bar = progress->findChild<QProgressBar *>("pbar");
        const QString label = progress->findChild<QLabel *>("Label1")->text();
        const QString step = QStringLiteral("%1|%2/%3").arg(label).arg(bar->value()).arg(bar->maximum());
        titles << progress->windowTitle();
        if (!steps.isEmpty() && steps.last() == step)
            return;
        steps << step;
        counts << progress->findChild<QLabel *>("lblCount")->text();
        if (onStep)
            onStep(label);
    }

    QWidget *m_mainWindow;
    bool m_progressUp = false;
};

// Counts paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

frmProgress *shownProgress()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *progress = qobject_cast<frmProgress *>(top); progress && progress->isVisible())
            return progress;
    }
    return nullptr;
}

} // namespace

class TestMainWindowLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileCommands_data();
    void fileCommands();
    void fileCommandsWithNothingSelected_data();
    void fileCommandsWithNothingSelected();
    void aFileCommandRunsOffTheWindowsThread_data();
    void aFileCommandRunsOffTheWindowsThread();
    void folderCommands_data();
    void folderCommands();
    void emptyFolderShowsNoProgress_data();
    void emptyFolderShowsNoProgress();
    void secondCommandDuringAFolderJobIsRefused_data();
    void secondCommandDuringAFolderJobIsRefused();
    void aFileInHandIsFinishedBeforeTheJobStops_data();
    void aFileInHandIsFinishedBeforeTheJobStops();
    void fileOutcomesAreTold_data();
    void fileOutcomesAreTold();
    void folderOutcomesAreTold_data();
    void folderOutcomesAreTold();
    void aNameThatIsNotTextIsLockedAndUnlocked_data();
    void aNameThatIsNotTextIsLockedAndUnlocked();

private:
    // A fresh folder holding the named files, each in its state (kPlain, kUnderKey,
    // kUnderOther); every file is a different picture.
    QString makeFolder(const QList<QPair<QString, QString>> &files, QString folder = QString());
    // A file whose name is the given bytes, holding a copy of the picture at from.
    static bool writeRawNamed(const QString &folder, const QByteArray &name, const QByteArray &bytes);
    static QByteArray readRawNamed(const QString &folder, const QByteArray &name);
    // Every name in the folder, whatever its bytes (QDir drops some of them).
    static int entryCount(const QString &folder);
    // kPlain, kUnderKey or kUnderOther when the file holds the plain picture or
    // opens to it with that key; "changed" otherwise.
    QString stateOf(const QString &path) const;
    static void login(frmMain &window, ScriptedPrompt &prompt, const QString &key);
    static ImageDisplay *viewer(frmMain &window) { return window.findChild<ImageDisplay *>("IV"); }
    static QAction *item(frmMain &window, const char *name) { return window.findChild<QAction *>(name); }
    // The pane's wheel (zoom and paging) and a double click (full screen), as the
    // pane reports them.
    static void emitPaneInput(frmMain &window);
    // A file dropped on the window, as the window system delivers a drop.
    static void dropOn(frmMain &window, const QString &path);

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_data;
    QTemporaryDir m_files;
    QString m_shownPicture;
    // The plain bytes of every file made, by path.
    QHash<QString, QByteArray> m_plain;
    int m_folders = 0;
};

void TestMainWindowLock::initTestCase()
{
    QVERIFY(m_config.isValid() && m_runtime.isValid() && m_data.isValid() && m_files.isValid());
    isolateUserFolders(m_config, m_runtime);
    // A delete that slipped through during a job must not reach the user's trash.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    m_shownPicture = m_files.filePath("shown.png");
    QImage picture(24, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(m_shownPicture));
    QSettings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName())
        .setValue("FilePath", m_files.path() + "/");
}

void TestMainWindowLock::init()
{
    QApplication::setOverrideCursor(kTestCursor);
}

void TestMainWindowLock::cleanup()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

QString TestMainWindowLock::makeFolder(const QList<QPair<QString, QString>> &files, QString folder)
{
    if (folder.isEmpty())
        folder = m_files.filePath(QStringLiteral("folder%1").arg(++m_folders));
    fillFolder(folder, files, m_plain);
    return folder;
}

bool TestMainWindowLock::writeRawNamed(const QString &folder, const QByteArray &name, const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

QByteArray TestMainWindowLock::readRawNamed(const QString &folder, const QByteArray &name)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray("<cannot open>");
    return file.readAll();
}

int TestMainWindowLock::entryCount(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(dir))
        count += qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0;
    ::closedir(dir);
    return count;
}

void TestMainWindowLock::emitPaneInput(frmMain &window)
{
    ImageDisplay *pane = viewer(window);
    emit pane->zoomWheel(2, QPoint(5, 5));
    emit pane->pageWheel(1);
    emit pane->doubleClicked();
}

void TestMainWindowLock::dropOn(frmMain &window, const QString &path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    // Opening is put off until the drop is over.
    QTest::qWait(20);
}

QString TestMainWindowLock::stateOf(const QString &path) const
{
    const QByteArray bytes = readFile(path);
    if (bytes == m_plain.value(path))
        return kPlain;
    const QString copy = m_files.filePath("state-check");
    for (const auto &[key, state] : {std::pair{kKey, kUnderKey}, std::pair{kOtherKey, kUnderOther}}) {
        QFile::remove(copy);
        QFile::copy(path, copy);
        if (DecryptFile(copy, key) == DecryptResult::Unlocked && readFile(copy) == m_plain.value(path))
            return state;
    }
    return QStringLiteral("changed");
}

void TestMainWindowLock::login(frmMain &window, ScriptedPrompt &prompt, const QString &key)
{
    if (key.isEmpty())
        return;
    prompt.answerNext({key});
    item(window, "mnuModePrivacy")->trigger();
    QCOMPARE(window.SessionKey(), key);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Privacy session started."));
    // The commands' own notes are looked at from an empty status bar.
    window.statusBar()->clearMessage();
    prompt.forget();
}

void TestMainWindowLock::fileCommands_data()
{
    QTest::addColumn<QString>("command"); // the menu item
    QTest::addColumn<QString>("session"); // "" for none
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("prefills"); // of every key request, in order
    QTest::addColumn<QList<bool>>("doubleEntries");
    // The lines each key request shows above the boxes: what the key is for, and
    // about the key filled in.
    QTest::addColumn<QStringList>("subjects");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("note"); // in the status bar
    QTest::addColumn<QString>("after");
    // "kept": the picture on show before stays; "file": the file is shown again;
    // "empty": the pane was cleared.
    QTest::addColumn<QString>("pane");

    const QString lock = QStringLiteral("mnuFileLockFile");
    const QString unlock = QStringLiteral("mnuFileUnlockFile");
    const QString locked = QStringLiteral("target.png is locked.");
    const QString unlocked = QStringLiteral("target.png is unlocked.");
    const QString refused = QStringLiteral("target.png could not be unlocked: the privacy key does not open it.");
    const QString lockSubject = QStringLiteral("target.png will be locked in the compatible format.");
    const QString sessionKey = QStringLiteral("The session's key is filled in.");
    const QStringList none;
    const QStringList nothing{QString()};
    using B = QList<bool>;

    // Locking asks twice for a new key, saying for which file and format, then
    // shows the file again, opened with the key just typed: no third request.
    QTest::newRow("lock, no session") << lock << "" << kPlain << QStringList{kKey} << QStringList{""} << B{true}
                                      << QStringList{lockSubject} << nothing << none << locked << kUnderKey
                                      << "file";
    QTest::newRow("lock, session key offered and confirmed")
        << lock << kKey << kPlain << QStringList{kKey} << QStringList{kKey} << B{true} << QStringList{lockSubject}
        << QStringList{sessionKey} << none << locked << kUnderKey << "file";
    QTest::newRow("lock, session, another key typed")
        << lock << kKey << kPlain << QStringList{kOtherKey} << QStringList{kKey} << B{true}
        << QStringList{lockSubject} << QStringList{sessionKey} << none << locked << kUnderOther << "file";
    // Cancel is a choice: nothing is said.
    QTest::newRow("lock, cancelled") << lock << "" << kPlain << QStringList{kCancel} << QStringList{""} << B{true}
                                     << QStringList{lockSubject} << nothing << none << "" << kPlain << "kept";
    QTest::newRow("lock, session, cancelled")
        << lock << kKey << kPlain << QStringList{kCancel} << QStringList{kKey} << B{true} << QStringList{lockSubject}
        << QStringList{sessionKey} << none << "" << kPlain << "kept";
    // What is not a key and no cancel either is still told as before.
    QTest::newRow("lock, neither key nor cancel")
        << lock << "" << kPlain << QStringList{kNeitherKeyNorCancel} << QStringList{""} << B{true}
        << QStringList{lockSubject} << nothing << QStringList{kKeysDoNotMatch} << "" << kPlain << "kept";
    QTest::newRow("lock, empty key") << lock << "" << kPlain << QStringList{""} << QStringList{""} << B{true}
                                     << QStringList{lockSubject} << nothing << QStringList{kEnterAKey} << ""
                                     << kPlain << "kept";
    // Said, then shown as it is: its own key is asked for.
    QTest::newRow("lock, already protected under another key")
        << lock << "" << kUnderOther << QStringList{kKey, kCancel} << QStringList{"", ""} << B{true, false}
        << QStringList{lockSubject, ""} << QStringList{"", ""} << QStringList{"target.png is already protected."}
        << "" << kUnderOther << "empty";

    // Unlocking uses the session key without a question; it never touches the pane.
    QTest::newRow("unlock, session key opens it") << unlock << kKey << kUnderKey << none << none << B{} << none
                                                  << none << none << unlocked << kPlain << "kept";
    QTest::newRow("unlock, wrong session key") << unlock << kOtherKey << kUnderKey << none << none << B{} << none
                                               << none << QStringList{refused} << "" << kUnderKey << "kept";
    QTest::newRow("unlock, no session, key given")
        << unlock << "" << kUnderKey << QStringList{kKey} << QStringList{""} << B{false} << nothing << nothing
        << none << unlocked << kPlain << "kept";
    QTest::newRow("unlock, no session, wrong key")
        << unlock << "" << kUnderKey << QStringList{kOtherKey} << QStringList{""} << B{false} << nothing << nothing
        << QStringList{refused} << "" << kUnderKey << "kept";
    QTest::newRow("unlock, no session, cancelled")
        << unlock << "" << kUnderKey << QStringList{kCancel} << QStringList{""} << B{false} << nothing << nothing
        << none << "" << kUnderKey << "kept";
    QTest::newRow("unlock, no session, neither key nor cancel")
        << unlock << "" << kUnderKey << QStringList{kNeitherKeyNorCancel} << QStringList{""} << B{false} << nothing
        << nothing << QStringList{kEnterAKey} << "" << kUnderKey << "kept";
    QTest::newRow("unlock, a plain file") << unlock << kKey << kPlain << none << none << B{} << none << none
                                          << QStringList{"target.png is not protected."} << "" << kPlain << "kept";
}

void TestMainWindowLock::fileCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, session);
    QFETCH(QString, before);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, prefills);
    QFETCH(QList<bool>, doubleEntries);
    QFETCH(QStringList, subjects);
    QFETCH(QStringList, notices);
    QFETCH(QStringList, messages);
    QFETCH(QString, note);
    QFETCH(QString, after);
    QFETCH(QString, pane);

    const QString folder = makeFolder({{"first.png", kPlain}, {"target.png", before}, {"last.png", kPlain}});
    const QString target = folder + "/target.png";
    const QByteArray bytesBefore = readFile(target);

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    // No busy cursor may stay over a dialog or a message.
    QList<int> cursorsAtQuestions;
    prompt.onRequest = [&] { cursorsAtQuestions << cursorShape(); };
    answerer.beforeAnswer = [&](QMessageBox *) { cursorsAtQuestions << cursorShape(); };

    auto window = openMainWindow();
    login(*window, prompt, session);
    openFolder(*window, folder);
    selectFile(*window, "target.png");
    viewer(*window)->showFile(m_shownPicture);

    prompt.answerNext(answers);
    item(*window, qPrintable(command))->trigger();
    waitForFileCommand(*window);

    QCOMPARE(prompt.prefills, prefills);
    QCOMPARE(prompt.doubleEntries, doubleEntries);
    QCOMPARE(prompt.subjects, subjects);
    QCOMPARE(prompt.notices, notices);
    QCOMPARE(answerer.texts(), messages);
    QCOMPARE(answerer.titles(), QStringList(messages.size(), ProgramName()));
    QCOMPARE(answerer.icons(), QList<QMessageBox::Icon>(messages.size(), QMessageBox::NoIcon));
    QCOMPARE(window->statusBar()->currentMessage(), note);
    QCOMPARE(stateOf(target), after);
    if (after == before)
        QCOMPARE(readFile(target), bytesBefore);
    // Only the selected file is touched.
    QCOMPARE(stateOf(folder + "/first.png"), kPlain);
    QCOMPARE(stateOf(folder + "/last.png"), kPlain);

    ImageDisplay *pane_ = viewer(*window);
    if (pane == QLatin1String("kept")) {
        QCOMPARE(pane_->shownFile(), m_shownPicture);
    } else if (pane == QLatin1String("file")) {
        QVERIFY(pane_->hasImage());
        QVERIFY(pane_->shownFile() != m_shownPicture);
    } else {
        QVERIFY(!pane_->hasImage());
    }
    QCOMPARE(window->SessionKey(), session);
    QCOMPARE(fileList(*window)->FileName(), QStringLiteral("target.png"));
    QCOMPARE(cursorsAtQuestions, QList<int>(cursorsAtQuestions.size(), int(kTestCursor)));
    QCOMPARE(cursorShape(), int(kTestCursor));
}

void TestMainWindowLock::fileCommandsWithNothingSelected_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("session");
    QTest::newRow("lock") << "mnuFileLockFile" << "";
    QTest::newRow("unlock with the session key") << "mnuFileUnlockFile" << kKey;
    QTest::newRow("unlock with a key asked for") << "mnuFileUnlockFile" << "";
}

void TestMainWindowLock::fileCommandsWithNothingSelected()
{
    QFETCH(QString, command);
    QFETCH(QString, session);
    const QString folder = makeFolder({{"one.png", kPlain}, {"two.png", kUnderKey}});

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    login(*window, prompt, session);
    openFolder(*window, folder);
    QCOMPARE(fileList(*window)->FileName(), QString());

    viewer(*window)->showFile(m_shownPicture);
    prompt.answerNext({kKey, kKey});
    item(*window, qPrintable(command))->trigger();

    // No key is asked for a file that is not there, and that is said.
    QCOMPARE(prompt.prefills, QStringList());
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("No file is selected."));
    // Lock empties the pane and shows no complaint of a file that cannot be shown;
    // Unlock leaves the pane alone.
    if (command == QLatin1String("mnuFileLockFile"))
        QVERIFY(!viewer(*window)->hasImage() && viewer(*window)->shownFile().isEmpty());
    else
        QCOMPARE(viewer(*window)->shownFile(), m_shownPicture);
    QCOMPARE(stateOf(folder + "/one.png"), kPlain);
    QCOMPARE(stateOf(folder + "/two.png"), kUnderKey);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(cursorShape(), int(kTestCursor));
}

void TestMainWindowLock::aFileCommandRunsOffTheWindowsThread_data()
{
    QTest::addColumn<QString>("command"); // the menu item
    QTest::addColumn<QString>("session"); // "" for none
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("answers");
    // What happens while the file is in hand: "", "close" (the window is closed) or
    // "screen lock".
    QTest::addColumn<QString>("intervention");
    QTest::addColumn<bool>("stopAndClose"); // the answer to the question on closing
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("shownAgain");
    QTest::addColumn<bool>("closed");

    const QString lock = QStringLiteral("mnuFileLockFile");
    const QString unlock = QStringLiteral("mnuFileUnlockFile");
    const QString locked = QStringLiteral("target.png is locked.");
    const QString unlocked = QStringLiteral("target.png is unlocked.");
    const QStringList none;
    const QStringList question{QStringLiteral("Stop after the current file and close?")};

    QTest::newRow("lock") << lock << "" << kPlain << QStringList{kKey} << "" << false << none << locked << kUnderKey
                          << true << false;
    QTest::newRow("unlock with the session key") << unlock << kKey << kUnderKey << none << "" << false << none
                                                 << unlocked << kPlain << false << false;
    QTest::newRow("unlock with a key asked for") << unlock << "" << kUnderKey << QStringList{kKey} << "" << false
                                                 << none << unlocked << kPlain << false << false;
    QTest::newRow("unlock, the key does not open it")
        << unlock << "" << kUnderOther << QStringList{kKey} << "" << false
        << QStringList{"target.png could not be unlocked: the privacy key does not open it."} << "" << kUnderOther
        << false << false;
    // The file in hand is finished whole either way; there is nothing after it to stop.
    QTest::newRow("lock, window closed, stop") << lock << "" << kPlain << QStringList{kKey} << "close" << true
                                               << question << "" << kUnderKey << false << true;
    QTest::newRow("lock, window closed, carry on") << lock << "" << kPlain << QStringList{kKey} << "close" << false
                                                   << question << locked << kUnderKey << true << false;
    // The session ends once the file is done, and its picture does not come back.
    QTest::newRow("lock, the screen locks meanwhile")
        << lock << kKey << kPlain << QStringList{kKey} << "screen lock" << false << none
        << "target.png is locked. Privacy session ended: the screen locked." << kUnderKey << false << false;
}

// Lock > File and Unlock > File replace their file on a worker thread: while it is
// in hand the window paints and runs its events, shows it is busy and takes no
// other command; what became of the file is told as before, once it is done.
void TestMainWindowLock::aFileCommandRunsOffTheWindowsThread()
{
    QFETCH(QString, command);
    QFETCH(QString, session);
    QFETCH(QString, before);
    QFETCH(QStringList, answers);
    QFETCH(QString, intervention);
    QFETCH(bool, stopAndClose);
    QFETCH(QStringList, messages);
    QFETCH(QString, note);
    QFETCH(QString, after);
    QFETCH(bool, shownAgain);
    QFETCH(bool, closed);

    const QString folder = makeFolder({{"first.png", kPlain}, {"target.png", before}});
    const QString target = folder + "/target.png";
    const QByteArray bytesBefore = readFile(target);

    // Every replacement, once its new content is complete and just before it takes
    // the file's place: the thread it runs on; held there until the test lets it go.
    QMutex mutex;
    QList<QThread *> threads;
    QSemaphore reached;
    QSemaphore letGo;
    setReplaceCheckpoint([&] {
        {
            const QMutexLocker hold(&mutex);
            threads << QThread::currentThread();
        }
        reached.release();
        letGo.tryAcquire(1, 20000);
    });
    auto unhook = qScopeGuard([&] {
        letGo.release();
        setReplaceCheckpoint({});
    });

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer(stopAndClose ? QMessageBox::Yes : QMessageBox::No);
    auto window = openMainWindow();
    login(*window, prompt, session);
    openFolder(*window, folder);
    selectFile(*window, "target.png");
    fileList(*window)->setFocus();
    PaintCounter listPaints(fileList(*window)->viewport());

    prompt.answerNext(answers);
    item(*window, qPrintable(command))->trigger();
    // A key that does not open the file replaces nothing: the command is over by the
    // time it is told.
    if (after != before) {
        QTRY_COMPARE(reached.available(), 1);
        QVERIFY(window->JobRunning());
        // The window's thread is not in the file: it paints and runs its timers.
        const int paintsBefore = listPaints.paints;
        fileList(*window)->viewport()->update();
        QTRY_VERIFY(listPaints.paints > paintsBefore);
        bool timerRan = false;
        QTimer::singleShot(0, window.get(), [&] { timerRan = true; });
        QTRY_VERIFY(timerRan);
        // It shows it is busy, says what it is doing, and takes no command: another
        // file clicked is not chosen, another command not started.
        QCOMPARE(window->cursor().shape(), Qt::BusyCursor);
        QCOMPARE(cursorShape(), int(kTestCursor));
        QCOMPARE(window->statusBar()->currentMessage(),
                 (command == QLatin1String("mnuFileLockFile") ? u"Locking %1…"_qs : u"Unlocking %1…"_qs).arg("target.png"));
        QVERIFY(!item(*window, "mnuFileUnlockFile")->isEnabled());
        QVERIFY(!window->centralWidget()->isEnabled());
        clickFile(*window, "first.png");
        item(*window, "mnuFileLockFile")->trigger();
        QCOMPARE(fileList(*window)->FileName(), QStringLiteral("target.png"));
        QCOMPARE(prompt.prefills.size(), answers.size());
        if (intervention == QLatin1String("close")) {
            window->close();
            QCOMPARE(answerer.texts(), QStringList{"Stop after the current file and close?"});
        } else if (intervention == QLatin1String("screen lock")) {
            emit window->findChild<ScreenLockWatch *>()->screenLocked();
            // The session's key is still the job's until the file is done.
            QCOMPARE(window->PrivacyMode(), 1);
        }
        // Nothing is told, and the file is as it was, until the replacement is done.
        QTest::qWait(50);
        QVERIFY(window->JobRunning());
        QVERIFY(window->isVisible());
        QCOMPARE(readFile(target), bytesBefore);
        letGo.release();
    }
    waitForFileCommand(*window);
    unhook.dismiss();
    setReplaceCheckpoint({});

    QCOMPARE(answerer.texts(), messages);
    QCOMPARE(window->isVisible(), !closed);
    if (!closed) {
        QCOMPARE(window->statusBar()->currentMessage(), note);
        // It takes commands again, with the pointer and the focus as they were.
        QVERIFY(item(*window, "mnuFileUnlockFile")->isEnabled());
        QVERIFY(window->centralWidget()->isEnabled());
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(window->focusWidget(), fileList(*window));
        QCOMPARE(fileList(*window)->FileName(), QStringLiteral("target.png"));
        // A file locked just now is shown again, opened with the key just typed.
        QCOMPARE(viewer(*window)->hasImage(), shownAgain);
        if (shownAgain)
            QCOMPARE(viewer(*window)->shownFile().isEmpty(), false);
    }
    QCOMPARE(window->PrivacyMode(), intervention == QLatin1String("screen lock") || session.isEmpty() ? 0 : 1);
    QCOMPARE(prompt.prefills.size(), answers.size());
    QCOMPARE(stateOf(target), after);
    QCOMPARE(stateOf(folder + "/first.png"), kPlain);
    QCOMPARE(entryCount(folder), 2);
    // Replaced once, on a thread other than the window's.
    QCOMPARE(threads.size(), after != before ? 1 : 0);
    for (const QThread *thread : std::as_const(threads))
        QVERIFY(thread != window->thread());
    QCOMPARE(cursorShape(), int(kTestCursor));
}

void TestMainWindowLock::folderCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("doubleEntry");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("note"); // the summary, when nothing failed
    // States of a.png (plain), b.jpg (under the key), c.png (under the other
    // key) and d.bmp (plain) afterwards.
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("ran");

    const QString lock = QStringLiteral("mnuFileLockDirectory");
    const QString unlock = QStringLiteral("mnuFileUnlockDirectory");
    const QStringList unchanged{kPlain, kUnderKey, kUnderOther, kPlain};
    // The folder has a subfolder, which the job does not enter, and says so.
    const QString lockedTwo = QStringLiteral("Locked 2 files; 2 were already protected. 1 subfolder was not entered.");
    const QString unlockSummary = QStringLiteral("Unlocked 1 file; 2 were not protected; 1 could not be unlocked. "
                                                 "1 subfolder was not entered.\n\n"
                                                 "%1: the privacy key does not open it.");

    // Lock locks only the plain files; unlock opens only the files under its key
    // and names the others.
    QTest::newRow("lock, no session") << lock << "" << kKey << true << QStringList() << lockedTwo
                                      << QStringList{kUnderKey, kUnderKey, kUnderOther, kUnderKey} << true;
    QTest::newRow("lock, session key offered") << lock << kKey << kKey << true << QStringList() << lockedTwo
                                               << QStringList{kUnderKey, kUnderKey, kUnderOther, kUnderKey} << true;
    QTest::newRow("lock, another key") << lock << kKey << kOtherKey << true << QStringList() << lockedTwo
                                       << QStringList{kUnderOther, kUnderKey, kUnderOther, kUnderOther} << true;
    // Cancel is a choice: nothing is said.
    QTest::newRow("lock, cancelled") << lock << "" << kCancel << true << QStringList() << "" << unchanged << false;
    QTest::newRow("lock, session, cancelled") << lock << kKey << kCancel << true << QStringList() << "" << unchanged
                                              << false;
    QTest::newRow("lock, neither key nor cancel") << lock << "" << kNeitherKeyNorCancel << true
                                                  << QStringList{kKeysDoNotMatch} << "" << unchanged << false;
    QTest::newRow("unlock, no session") << unlock << "" << kKey << false << QStringList{unlockSummary.arg("c.png")}
                                        << "" << QStringList{kPlain, kPlain, kUnderOther, kPlain} << true;
    // Asked even with a session open, the session key offered.
    QTest::newRow("unlock, session key offered")
        << unlock << kKey << kKey << false << QStringList{unlockSummary.arg("c.png")} << ""
        << QStringList{kPlain, kPlain, kUnderOther, kPlain} << true;
    QTest::newRow("unlock, the other key") << unlock << "" << kOtherKey << false
                                           << QStringList{unlockSummary.arg("b.jpg")} << ""
                                           << QStringList{kPlain, kUnderKey, kPlain, kPlain} << true;
    QTest::newRow("unlock, cancelled: nothing said") << unlock << kKey << kCancel << false << QStringList() << ""
                                                     << unchanged << false;
}

void TestMainWindowLock::folderCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, session);
    QFETCH(QString, answer);
    QFETCH(bool, doubleEntry);
    QFETCH(QStringList, messages);
    QFETCH(QString, note);
    QFETCH(QStringList, after);
    QFETCH(bool, ran);

    const QStringList listed{"a.png", "b.jpg", "c.png", "d.bmp"};
    const QStringList unchanged{kPlain, kUnderKey, kUnderOther, kPlain};
    const QString folder = makeFolder({{"a.png", kPlain},
                                       {"b.jpg", kUnderKey},
                                       {"c.png", kUnderOther},
                                       {"d.bmp", kPlain},
                                       {"notes.txt", kPlain}});
    QVERIFY(QDir(folder).mkdir("sub"));
    QVERIFY(QFile::copy(folder + "/a.png", folder + "/sub/e.png"));
    QHash<QString, QByteArray> bytesBefore;
    for (const QString &name : listed)
        bytesBefore.insert(name, readFile(folder + "/" + name));

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    QList<int> cursorsAtQuestions;
    prompt.onRequest = [&] { cursorsAtQuestions << cursorShape(); };
    answerer.beforeAnswer = [&](QMessageBox *) { cursorsAtQuestions << cursorShape(); };
    auto window = openMainWindow();
    login(*window, prompt, session);
    openFolder(*window, folder);
    selectFile(*window, "c.png");
    viewer(*window)->showFile(m_shownPicture);
    // A file that comes after the list was read is not the job's.
    const QString late = folder + "/late.png";
    QVERIFY(QFile::copy(folder + "/a.png", late));
    m_plain.insert(late, readFile(late));

    ProgressWatcher watcher(window.get());
    QList<int> cursorsBetweenFiles;
    watcher.onStep = [&](const QString &) { cursorsBetweenFiles << cursorShape(); };
    prompt.answerNext({answer});
    item(*window, qPrintable(command))->trigger();
    waitForFolderJob(*window);

    QCOMPARE(prompt.prefills, QStringList{session});
    QCOMPARE(prompt.doubleEntries, QList<bool>{doubleEntry});
    // A lock says what it locks in which format; a key filled in is said to be the session's.
    QCOMPARE(prompt.subjects, QStringList{doubleEntry ? QStringLiteral("4 files in %1 will be locked in the "
                                                                       "compatible format.")
                                                            .arg(QFileInfo(folder).fileName())
                                                      : QString()});
    QCOMPARE(prompt.notices,
             QStringList{session.isEmpty() ? QString() : QStringLiteral("The session's key is filled in.")});
    QCOMPARE(answerer.texts(), messages);
    QCOMPARE(answerer.titles(), QStringList(messages.size(), ProgramName()));
    QCOMPARE(window->statusBar()->currentMessage(), note);
    for (int i = 0; i < listed.size(); ++i) {
        const QString path = folder + "/" + listed[i];
        QCOMPARE(stateOf(path), after[i]);
        if (after[i] == unchanged[i])
            QCOMPARE(readFile(path), bytesBefore.value(listed[i]));
    }
    // Only the listed files: not the other file types, nor subfolders, nor a file
    // that came later.
    QCOMPARE(stateOf(folder + "/notes.txt"), kPlain);
    QCOMPARE(readFile(folder + "/sub/e.png"), m_plain.value(folder + "/a.png"));
    QCOMPARE(stateOf(late), kPlain);

    if (ran) {
        // One step a listed file, in list order, the file's name as the text.
        QVERIFY(watcher.shows > 0);
        QCOMPARE(watcher.steps, QStringList({"|0/4", "a.png|1/4", "b.jpg|2/4", "c.png|3/4", "d.bmp|4/4"}));
        QCOMPARE(watcher.counts, QStringList({"0 of 4", "1 of 4", "2 of 4", "3 of 4", "4 of 4"}));
        QCOMPARE(watcher.titles, QSet<QString>{"Processing"});
        QCOMPARE(cursorsBetweenFiles, QList<int>(watcher.steps.size(), int(kTestCursor)));
        QVERIFY(!viewer(*window)->hasImage());
    } else {
        QCOMPARE(watcher.shows, 0);
        QCOMPARE(viewer(*window)->shownFile(), m_shownPicture);
    }
    // No progress window is left, and the window takes commands again. The list
    // catches up with the folder (the late file), keeping its selection.
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<frmProgress *>(top) || !top->isVisible());
    QTRY_COMPARE(fileList(*window)->ListCount(), listed.size() + 1);
    QCOMPARE(fileList(*window)->List(listed.size()), QStringLiteral("late.png"));
    QCOMPARE(fileList(*window)->FileName(), QStringLiteral("c.png"));
    QVERIFY(!window->JobRunning());
    QVERIFY(window->menuBar()->isEnabled());
    QVERIFY(window->centralWidget()->isEnabled());
    QCOMPARE(cursorsAtQuestions, QList<int>(cursorsAtQuestions.size(), int(kTestCursor)));
    QCOMPARE(cursorShape(), int(kTestCursor));
}

void TestMainWindowLock::emptyFolderShowsNoProgress_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("subfolders");
    QTest::addColumn<QString>("said"); // %1: the folder's name
    QTest::newRow("lock") << "mnuFileLockDirectory" << 0 << "There is nothing to lock: %1 has no image files.";
    QTest::newRow("unlock") << "mnuFileUnlockDirectory" << 0 << "There is nothing to unlock: %1 has no image files.";
    QTest::newRow("lock, pictures in subfolders")
        << "mnuFileLockDirectory" << 2
        << "There is nothing to lock: %1 has no image files. 2 subfolders were not entered.";
}

void TestMainWindowLock::emptyFolderShowsNoProgress()
{
    QFETCH(QString, command);
    QFETCH(int, subfolders);
    QFETCH(QString, said);
    const QString folder = makeFolder({{"notes.txt", kPlain}});
    for (int i = 0; i < subfolders; ++i)
        makeFolder({{"inside.png", kPlain}}, folder + QStringLiteral("/album%1").arg(i));
    // Hidden folders are not shown in the tree, and not counted.
    QVERIFY(QDir(folder).mkdir(".cache"));

    ScriptedPrompt prompt({kKey});
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    openFolder(*window, folder);
    QCOMPARE(fileList(*window)->ListCount(), 0);
    viewer(*window)->showFile(m_shownPicture);

    ProgressWatcher watcher(window.get());
    item(*window, qPrintable(command))->trigger();

    // Nothing is asked: there is nothing a key would be used for.
    QCOMPARE(prompt.prefills.size(), 0);
    QCOMPARE(watcher.shows, 0);
    QCOMPARE(answerer.texts(), QStringList{said.arg(QFileInfo(folder).fileName())});
    QVERIFY(!viewer(*window)->hasImage());
    QCOMPARE(stateOf(folder + "/notes.txt"), kPlain);
    for (int i = 0; i < subfolders; ++i)
        QCOMPARE(stateOf(folder + QStringLiteral("/album%1/inside.png").arg(i)), kPlain);
    QCOMPARE(cursorShape(), int(kTestCursor));
}

void TestMainWindowLock::secondCommandDuringAFolderJobIsRefused_data()
{
    // Given while the job shows its last file, when the first three are done: a
    // second command that ran would show in them, in the session, the pane, the
    // list or the key requests.
    QTest::addColumn<QString>("intrusion");

    for (const char *menuItem : {"mnuFileLockDirectory", "mnuFileUnlockDirectory", "mnuFileLockFile",
                                 "mnuFileUnlockFile", "mnuFileDelete", "mnuModePrivacy", "mnuViewZoom200",
                                 "mnuRefresh", "mnuFileExit"})
        QTest::newRow(menuItem) << menuItem;
    QTest::newRow("Escape key") << "Escape";
    QTest::newRow("Delete key") << "Delete";
    QTest::newRow("F5 key") << "F5";
    QTest::newRow("click on a file") << "click";
    QTest::newRow("folder chosen in the tree") << "folder";
    QTest::newRow("wheel and double click on the pane") << "pane";
    QTest::newRow("folder dropped on the window") << "drop";
}

void TestMainWindowLock::secondCommandDuringAFolderJobIsRefused()
{
    QFETCH(QString, intrusion);
    const QString folder =
        makeFolder({{"a.png", kPlain}, {"b.png", kPlain}, {"c.png", kPlain}, {"d.png", kPlain}});
    const QString elsewhere = makeFolder({{"x.png", kPlain}});

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    login(*window, prompt, kKey);
    openFolder(*window, folder);
    selectFile(*window, "a.png");
    fileList(*window)->setFocus();
    QVERIFY(QFile::copy(elsewhere + "/x.png", folder + "/late.png"));
    const int zoomBefore = window->ZoomMode();

    ProgressWatcher watcher(window.get());
    bool intruded = false;
    watcher.onStep = [&](const QString &label) {
        // The window still repaints: something to paint while the job runs.
        fileList(*window)->viewport()->update();
        if (label != QLatin1String("d.png") || intruded)
            return;
        intruded = true;
        QVERIFY(window->JobRunning());
        QVERIFY(!window->menuBar()->isEnabled());
        // Every menu item and key command is off while the job runs.
        for (QAction *action : window->findChildren<QAction *>())
            QVERIFY2(!action->isEnabled() || action->isSeparator(), qPrintable(action->objectName()));
        if (intrusion == QLatin1String("Escape"))
            QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        else if (intrusion == QLatin1String("Delete"))
            QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
        else if (intrusion == QLatin1String("F5"))
            QTest::keyClick(window->windowHandle(), Qt::Key_F5);
        else if (intrusion == QLatin1String("click"))
            clickFile(*window, "b.png");
        else if (intrusion == QLatin1String("folder"))
            emit window->findChild<FolderTree *>("FV")->folderChosen(elsewhere);
        else if (intrusion == QLatin1String("pane"))
            emitPaneInput(*window);
        else if (intrusion == QLatin1String("drop"))
            dropOn(*window, elsewhere + "/x.png");
        else
            item(*window, qPrintable(intrusion))->trigger();
    };

    prompt.answerNext({kKey, kKey, kKey});
    item(*window, "mnuFileLockDirectory")->trigger();
    waitForFolderJob(*window);

    QVERIFY(intruded);
    // The job's one key request, nothing else asked, nothing said.
    QCOMPARE(prompt.prefills, QStringList{kKey});
    QCOMPARE(answerer.texts(), QStringList());
    // The job did all its files and nothing undid any of them.
    for (const char *name : {"a.png", "b.png", "c.png", "d.png"})
        QCOMPARE(stateOf(folder + "/" + name), kUnderKey);
    QCOMPARE(window->SessionKey(), kKey);
    QVERIFY(item(*window, "mnuModePrivacy")->isChecked());
    QCOMPARE(window->ZoomMode(), zoomBefore);
    QVERIFY(!item(*window, "mnuViewZoom200")->isChecked());
    QVERIFY(window->isVisible());
    QVERIFY(!viewer(*window)->hasImage());
    // The list took no input: the same folder and the same selection; it caught up
    // with the late file only after the job.
    QCOMPARE(fileList(*window)->Path(), folder);
    QTRY_COMPARE(fileList(*window)->ListCount(), 5);
    QCOMPARE(fileList(*window)->FileName(), QStringLiteral("a.png"));
    QCOMPARE(readFile(folder + "/late.png"), readFile(elsewhere + "/x.png"));
    QVERIFY(watcher.mainWindowPaints > 0);
    QVERIFY(!window->IsFullScreenView());

    // Once the job is over the window takes commands again, with the focus where
    // it was.
    QVERIFY(!window->JobRunning());
    for (QAction *action : window->findChildren<QAction *>())
        QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
    QVERIFY(window->acceptDrops());
    QCOMPARE(window->focusWidget(), fileList(*window));
    item(*window, "mnuViewZoom200")->trigger();
    QCOMPARE(window->ZoomMode(), int(ImageDisplay::Zoom200));
    QCOMPARE(cursorShape(), int(kTestCursor));
}

void TestMainWindowLock::aFileInHandIsFinishedBeforeTheJobStops_data()
{
    // What the person does while the job's second file is in hand.
    QTest::addColumn<QString>("intervention"); // "cancel", "escape" or "close"
    QTest::addColumn<bool>("stopAndClose");    // the answer to the question on closing
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("locked"); // how many of a to d, in list order
    QTest::addColumn<bool>("closed");

    const QString cancelled = QStringLiteral("Cancelled after 2 of 4 files. Locked 2 files.");
    QTest::newRow("Cancel button") << "cancel" << false << cancelled << 2 << false;
    QTest::newRow("Escape in the progress window") << "escape" << false << cancelled << 2 << false;
    QTest::newRow("window closed, stop") << "close" << true << "" << 2 << true;
    QTest::newRow("window closed, carry on") << "close" << false << "Locked 4 files." << 4 << false;
}

// The files of a folder job are done off the window's thread: while one is in hand
// the window repaints and runs its events, takes Cancel or a close at once, refuses
// commands, and the job stops only once that file is done.
void TestMainWindowLock::aFileInHandIsFinishedBeforeTheJobStops()
{
    QFETCH(QString, intervention);
    QFETCH(bool, stopAndClose);
    QFETCH(QString, note);
    QFETCH(int, locked);
    QFETCH(bool, closed);

    const QStringList names{"a.png", "b.png", "c.png", "d.png"};
    const QString folder = makeFolder({{"a.png", kPlain}, {"b.png", kPlain}, {"c.png", kPlain}, {"d.png", kPlain}});
    const QString held = folder + "/b.png";

    // Every replacement, once its new content is complete and just before it takes
    // the file's place: the thread it runs on, and the second one held there until
    // the test lets it go.
    QMutex mutex;
    QList<QThread *> threads;
    QSemaphore reached;
    QSemaphore letGo;
    setReplaceCheckpoint([&] {
        qsizetype count = 0;
        {
            const QMutexLocker lock(&mutex);
            threads << QThread::currentThread();
            count = threads.size();
        }
        if (count == 2) {
            reached.release();
            letGo.tryAcquire(1, 20000);
        }
    });
    auto unhook = qScopeGuard([&] {
        letGo.release();
        setReplaceCheckpoint({});
    });

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer(stopAndClose ? QMessageBox::Yes : QMessageBox::No);
    auto window = openMainWindow();
    openFolder(*window, folder);
    PaintCounter listPaints(fileList(*window)->viewport());
    prompt.answerNext({kKey});
    item(*window, "mnuFileLockDirectory")->trigger();

    QTRY_COMPARE(reached.available(), 1);
    QVERIFY(window->JobRunning());
    frmProgress *progress = shownProgress();
    QVERIFY(progress);
    QCOMPARE(progress->findChild<QLabel *>("Label1")->text(), QStringLiteral("b.png"));
    QCOMPARE(progress->findChild<QLabel *>("lblCount")->text(), QStringLiteral("2 of 4"));
    // The window's thread is not in the file: it paints and runs its timers.
    const int paintsBefore = listPaints.paints;
    fileList(*window)->viewport()->update();
    QTRY_VERIFY(listPaints.paints > paintsBefore);
    bool timerRan = false;
    QTimer::singleShot(0, window.get(), [&] { timerRan = true; });
    QTRY_VERIFY(timerRan);
    // It takes no command, shows it is busy, and leaves the progress window the
    // ordinary pointer for its Cancel.
    QVERIFY(!item(*window, "mnuViewZoom200")->isEnabled());
    QVERIFY(!window->centralWidget()->isEnabled());
    QCOMPARE(window->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(progress->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(cursorShape(), int(kTestCursor));

    auto *cancel = progress->findChild<QPushButton *>("cmdCancel");
    if (intervention == QLatin1String("cancel"))
        QTest::mouseClick(cancel, Qt::LeftButton);
    else if (intervention == QLatin1String("escape"))
        QTest::keyClick(progress, Qt::Key_Escape);
    else
        window->close();
    // Taken at once...
    if (intervention == QLatin1String("close"))
        QCOMPARE(answerer.texts(), QStringList{"Stop after the current file and close?"});
    else
        QVERIFY(!cancel->isEnabled());
    // ...but the file in hand is finished first, whole.
    QTest::qWait(100);
    QVERIFY(window->JobRunning());
    QVERIFY(window->isVisible());
    QCOMPARE(readFile(held), m_plain.value(held));
    letGo.release();
    waitForFolderJob(*window);
    unhook.dismiss();
    setReplaceCheckpoint({});

    QCOMPARE(window->isVisible(), !closed);
    if (!closed)
        QCOMPARE(window->statusBar()->currentMessage(), note);
    QCOMPARE(answerer.texts().size(), intervention == QLatin1String("close") ? 1 : 0);
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    // Each file the job replaced was replaced on its own thread, none on the
    // window's.
    QCOMPARE(threads.size(), locked);
    for (const QThread *thread : std::as_const(threads))
        QVERIFY(thread != window->thread());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(stateOf(folder + "/" + names[i]), i < locked ? kUnderKey : kPlain);
}

void TestMainWindowLock::fileOutcomesAreTold_data()
{
    // What the file system does to the selected file while the command runs.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("before");
    // "read-only": the owner may not write it; "size limit": the process may not
    // write files that large; "full disk": a small file system of its own, too full
    // for a second copy; "name not text": its name is bytes that are no UTF-8.
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("messages");

    const QString lock = QStringLiteral("mnuFileLockFile");
    const QString unlock = QStringLiteral("mnuFileUnlockFile");
    QTest::newRow("lock, read-only") << lock << "" << kPlain << "read-only" << QStringList{kKey}
                                     << QStringList{"target.png could not be locked: the file is read-only."};
    QTest::newRow("unlock, read-only") << unlock << kKey << kUnderKey << "read-only" << QStringList()
                                       << QStringList{"target.png could not be unlocked: the file is read-only."};
    QTest::newRow("lock, size limit") << lock << "" << kPlain << "size limit" << QStringList{kKey}
                                      << QStringList{"target.png could not be locked: the disk is full."};
    QTest::newRow("unlock, size limit") << unlock << kKey << kUnderKey << "size limit" << QStringList()
                                        << QStringList{"target.png could not be unlocked: the disk is full."};
    QTest::newRow("lock, full disk") << lock << "" << kPlain << "full disk" << QStringList{kKey}
                                     << QStringList{"target.png could not be locked: the disk is full."};
    // A name that is not valid text fails like any other name.
    QTest::newRow("lock, name not text, read-only")
        << lock << "" << kPlain << "name not text, read-only" << QStringList{kKey}
        << QStringList{"target\uFFFD\uFFFD.png could not be locked: the file is read-only."};
}

void TestMainWindowLock::fileOutcomesAreTold()
{
    QFETCH(QString, command);
    QFETCH(QString, session);
    QFETCH(QString, before);
    QFETCH(QString, condition);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, messages);

    QString folder = m_files.filePath(QStringLiteral("folder%1").arg(++m_folders));
    QVERIFY(QDir().mkpath(folder));
    const auto unmount = qScopeGuard([&] {
        if (condition == QLatin1String("full disk"))
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    });
    if (condition == QLatin1String("full disk")
        && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=56k") != 0)
        QSKIP("cannot mount a small file system here (not root?)");

    makeFolder({{"first.png", kPlain}, {"last.png", kPlain}}, folder);
    // A picture of some 30 KB: larger than the size limit, and too large to be
    // written twice on the small file system.
    QImage noise(100, 100, QImage::Format_RGB32);
    QRandomGenerator random(9);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    QByteArray picture;
    {
        QBuffer buffer(&picture);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && noise.save(&buffer, "PNG"));
    }
    const QByteArray rawName = condition.startsWith(QLatin1String("name not text")) ? QByteArray("target\xff\xfe.png")
                                                                                     : QByteArray("target.png");
    const QString target = folder + "/target.png";
    QVERIFY(writeRawNamed(folder, rawName, picture));
    if (rawName == "target.png") {
        m_plain.insert(target, picture);
        if (before == kUnderKey)
            QCOMPARE(EncryptFile(target, kKey), EncryptResult::Locked);
    }
    const QByteArray bytesBefore = readRawNamed(folder, rawName);
    if (condition.endsWith(QLatin1String("read-only")))
        QVERIFY(::chmod((QFile::encodeName(folder) + '/' + rawName).constData(), 0444) == 0);

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    login(*window, prompt, session);
    openFolder(*window, folder);
    FileListBox *files = fileList(*window);
    QCOMPARE(files->ListCount(), 3);
    // Selected by the program, so nothing is shown or said before the command.
    QCOMPARE(files->List(2).left(6), QStringLiteral("target"));
    files->setCurrentRow(2);
    QCOMPARE(files->ListedNameIsText(2), rawName == "target.png");

    struct rlimit limitBefore {};
    ::getrlimit(RLIMIT_FSIZE, &limitBefore);
    auto *const signalBefore = ::signal(SIGXFSZ, SIG_IGN);
    if (condition == QLatin1String("size limit")) {
        const struct rlimit small{8192, limitBefore.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    prompt.answerNext(answers);
    item(*window, qPrintable(command))->trigger();
    // The limit holds for the worker's thread too, until the file is done.
    waitForFileCommand(*window);
    ::setrlimit(RLIMIT_FSIZE, &limitBefore);
    ::signal(SIGXFSZ, signalBefore);

    QCOMPARE(answerer.texts(), messages);
    QCOMPARE(answerer.titles(), QStringList(messages.size(), ProgramName()));
    QCOMPARE(prompt.prefills.size(), answers.size());
    QCOMPARE(window->statusBar()->currentMessage(), QString());
    // The file is as it was, whole, and nothing was left beside it.
    QCOMPARE(readRawNamed(folder, rawName), bytesBefore);
    QCOMPARE(entryCount(folder), 3);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    window.reset();
}

void TestMainWindowLock::folderOutcomesAreTold_data()
{
    // Files a to d are plain images the list must take (.jpeg, .JPEG, .jpe, .webp);
    // e is read-only, f is protected already, g's name is not valid text.
    QTest::addColumn<QString>("intervention"); // "", "cancel" or "close"
    QTest::addColumn<QString>("at");           // while the job shows this file
    QTest::addColumn<bool>("stopAndClose");    // the answer to the question on closing
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("locked"); // how many of a to d are locked afterwards
    QTest::addColumn<bool>("closed");

    const QString badName = QStringLiteral("g\uFFFD\uFFFD.png");
    // g is locked like the others, by the bytes of its name.
    const QString whole = "Locked 5 files; 1 was already protected; 1 could not be locked.\n\n"
                          "e-readonly.png: the file is read-only.";
    const QString question = QStringLiteral("Stop after the current file and close?");

    QTest::newRow("whole folder") << "" << "" << false << QStringList{whole} << "" << 4 << false;
    QTest::newRow("cancelled at the third file") << "cancel" << "c.jpe" << false << QStringList()
                                                 << "Cancelled after 2 of 7 files. Locked 2 files." << 2 << false;
    QTest::newRow("closed at the third file, stop") << "close" << "c.jpe" << true << QStringList{question} << ""
                                                    << 2 << true;
    QTest::newRow("closed at the third file, carry on")
        << "close" << "c.jpe" << false << QStringList{question, whole} << "" << 4 << false;
    QTest::newRow("closed after a failure, stop")
        << "close" << badName << true
        << QStringList{question, "Cancelled after 6 of 7 files. Locked 4 files; 1 was already protected; 1 could "
                                 "not be locked.\n\ne-readonly.png: the file is read-only."}
        << "" << 4 << true;
}

void TestMainWindowLock::folderOutcomesAreTold()
{
    QFETCH(QString, intervention);
    QFETCH(QString, at);
    QFETCH(bool, stopAndClose);
    QFETCH(QStringList, messages);
    QFETCH(QString, note);
    QFETCH(int, locked);
    QFETCH(bool, closed);

    const QStringList images{"a.jpeg", "b.JPEG", "c.jpe", "d.webp"};
    const QString folder = makeFolder({{"a.jpeg", kPlain},
                                       {"b.JPEG", kPlain},
                                       {"c.jpe", kPlain},
                                       {"d.webp", kPlain},
                                       {"e-readonly.png", kPlain},
                                       {"f-protected.png", kUnderKey}});
    const QByteArray badName("g\xff\xfe.png");
    QVERIFY(writeRawNamed(folder, badName, m_plain.value(folder + "/a.jpeg")));
    QVERIFY(QFile::setPermissions(folder + "/e-readonly.png", QFile::ReadOwner | QFile::ReadGroup));

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer(stopAndClose ? QMessageBox::Yes : QMessageBox::No);
    auto window = openMainWindow();
    openFolder(*window, folder);
    QCOMPARE(fileList(*window)->ListCount(), 7);
    QVERIFY(!fileList(*window)->ListedNameIsText(6));

    ProgressWatcher watcher(window.get());
    bool intervened = false;
    watcher.onStep = [&](const QString &label) {
        if (intervention.isEmpty() || label != at || intervened)
            return;
        intervened = true;
        if (intervention == QLatin1String("close")) {
            window->close();
            return;
        }
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<frmProgress *>(top) && top->isVisible())
                top->findChild<QPushButton *>("cmdCancel")->click();
        }
    };
    prompt.answerNext({kKey});
    item(*window, "mnuFileLockDirectory")->trigger();
    waitForFolderJob(*window);

    QCOMPARE(intervened, !intervention.isEmpty());
    QCOMPARE(answerer.texts(), messages);
    QCOMPARE(answerer.titles(), QStringList(messages.size(), ProgramName()));
    QCOMPARE(window->isVisible(), !closed);
    if (!closed)
        QCOMPARE(window->statusBar()->currentMessage(), note);
    QVERIFY(!window->JobRunning());
    // The files after the one in hand were not touched, and each one touched was
    // finished whole.
    for (int i = 0; i < images.size(); ++i)
        QCOMPARE(stateOf(folder + "/" + images[i]), i < locked ? kUnderKey : kPlain);
    QCOMPARE(stateOf(folder + "/e-readonly.png"), kPlain);
    QCOMPARE(stateOf(folder + "/f-protected.png"), kUnderKey);
    // The job reaches g, the last file, when it runs to its end.
    const QByteArray badBytes = readRawNamed(folder, badName);
    if (locked == 4 && !closed && intervention != QLatin1String("cancel")) {
        QVERIFY(ContainsMagic(badBytes.left(kHeaderSize)));
        QCOMPARE(DecryptString(badBytes.mid(kHeaderSize).chopped(1), kKey), m_plain.value(folder + "/a.jpeg"));
    } else {
        QCOMPARE(badBytes, m_plain.value(folder + "/a.jpeg"));
    }
    QCOMPARE(entryCount(folder), 7);
}

void TestMainWindowLock::aNameThatIsNotTextIsLockedAndUnlocked_data()
{
    QTest::addColumn<bool>("session");
    QTest::newRow("no session") << false;
    QTest::newRow("session") << true;
}

// A file whose name is not valid text is locked, shown and unlocked through its
// bytes like any other file, and the list marks it as it does others.
void TestMainWindowLock::aNameThatIsNotTextIsLockedAndUnlocked()
{
    QFETCH(bool, session);
    const QString folder = makeFolder({{"first.png", kPlain}});
    const QByteArray rawName("target\xff\xfe.png");
    const QByteArray picture = m_plain.value(folder + "/first.png");
    QVERIFY(writeRawNamed(folder, rawName, picture));

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    login(*window, prompt, session ? kKey : QString());
    openFolder(*window, folder);
    FileListBox *files = fileList(*window);
    QCOMPARE(files->ListCount(), 2);
    QVERIFY(!files->ListedNameIsText(1));
    files->setCurrentRow(1);
    const QString name = files->FileName();
    QCOMPARE(FileNameBytes(name), rawName);
    LockMarks *marks = window->findChild<LockMarks *>();
    QVERIFY(marks);

    prompt.answerNext({kKey});
    item(*window, "mnuFileLockFile")->trigger();
    waitForFileCommand(*window);
    QVERIFY(answerer.texts().isEmpty());
    QVERIFY2(window->statusBar()->currentMessage().contains(u"target\uFFFD\uFFFD.png is locked"_qs),
             qPrintable(window->statusBar()->currentMessage()));
    const QByteArray locked = readRawNamed(folder, rawName);
    QVERIFY(locked.startsWith("RORUDUVEDA"));
    QCOMPARE(marks->state(name), LockMarks::State::Compatible);
    // Shown again after the lock with the key just typed: decrypted by its bytes.
    QVERIFY(viewer(*window)->hasImage());

    prompt.answerNext({kKey});
    item(*window, "mnuFileUnlockFile")->trigger();
    waitForFileCommand(*window);
    QVERIFY(answerer.texts().isEmpty());
    QVERIFY2(window->statusBar()->currentMessage().contains(u"target\uFFFD\uFFFD.png is unlocked"_qs),
             qPrintable(window->statusBar()->currentMessage()));
    QCOMPARE(readRawNamed(folder, rawName), picture);
    QCOMPARE(marks->state(name), LockMarks::State::Plain);
    QCOMPARE(entryCount(folder), 2);
}

QTEST_MAIN(TestMainWindowLock)
#include "tst_mainwindow_lock.moc"
