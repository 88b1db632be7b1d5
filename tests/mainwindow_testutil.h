#pragma once

// What the main window's tests share: answering key requests and message boxes
// (with the helpers of testutil/), keeping the run's settings and view file away
// from the user's, and opening the window and clicking a file the way a user does.

#include "FileListBox.h"
#include "FolderTree.h"
#include "MessageBoxAnswerer.h"
#include "ScriptedPrompt.h"
#include "frmMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace mainwindow_test {

using testutil::kCancel;
using testutil::kNeitherKeyNorCancel;
using testutil::MessageBoxAnswerer;
using testutil::ScriptedPrompt;

// Settings go to a configuration folder of the run's own, and the view file, where
// it is not in memory, to a runtime folder of its own (mode 0700, as Qt wants it).
inline void isolateUserFolders(const QTemporaryDir &config, const QTemporaryDir &runtime)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

// A shown, active window; keys as frmMain takes them.
inline std::unique_ptr<frmMain> openMainWindow(SessionKeys *keys = nullptr)
{
    auto window = std::make_unique<frmMain>(nullptr, QString(), keys);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the window did not become active");
    return window;
}

inline FileListBox *fileList(frmMain &window)
{
    return window.findChild<FileListBox *>("File1");
}

// The folder chosen in the folder tree, as a click there chooses it; the list then
// shows it.
inline void openFolder(frmMain &window, const QString &folder)
{
    emit window.findChild<FolderTree *>("FV")->folderChosen(folder);
    QCOMPARE(fileList(window)->Path(), folder);
}

// The named file made current by the program, so nothing is shown and no key is
// asked.
inline void selectFile(frmMain &window, const QString &name)
{
    FileListBox *files = fileList(window);
    const QList<QListWidgetItem *> found = files->findItems(name, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(name));
    files->setCurrentItem(found.first());
    QCOMPARE(files->FileName(), name);
}

// A left click on the named file of the list.
inline void clickFile(frmMain &window, const QString &name)
{
    FileListBox *files = fileList(window);
    const QList<QListWidgetItem *> found = files->findItems(name, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(name));
    files->scrollToItem(found.first());
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(found.first()).center());
    // A large image is decoded off the window's thread, and a strong key derived off
    // it: it is on show once that is done.
    QTRY_VERIFY_WITH_TIMEOUT(!window.ShowPending() && !window.KeyCheckPending(), 20000);
}

// A folder command returns at once; its files are done off the window's thread.
// Waits until the job is over: its summary told, the boxes it showed answered.
inline void waitForFolderJob(frmMain &window)
{
    QTRY_VERIFY_WITH_TIMEOUT(!window.JobRunning(), 20000);
}

// Lock > File and Unlock > File return once their file is handed to a worker.
// Waits until it is done and told, and the file a lock shows again is on show (its
// key derived and its image decoded off the window's thread, when they are).
inline void waitForFileCommand(frmMain &window)
{
    QTRY_VERIFY_WITH_TIMEOUT(!window.JobRunning() && !window.ShowPending() && !window.KeyCheckPending(), 20000);
}

} // namespace mainwindow_test
