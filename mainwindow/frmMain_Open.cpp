// Opening a path that comes from outside the window's own browsing: the command
// line, a file or folder dropped on the window, the folder chooser (Ctrl+O).

#include "frmMain.h"

#include "FileListBox.h"
#include "ImageDisplay.h"
#include "modMain.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

void frmMain::ConnectOpening()
{
    setAcceptDrops(true);
    actOpenFolder = new QAction(QStringLiteral("Open Folder"), this);
    actOpenFolder->setObjectName(QStringLiteral("actOpenFolder"));
    actOpenFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    addAction(actOpenFolder);
    ConnectCommand(actOpenFolder, &frmMain::mnuOpenFolder_Click);
}

bool frmMain::OpenPath(const QString &path)
{
    const QFileInfo target(path);
    if (path.isEmpty() || !target.exists()) {
        MsgBox(this, QStringLiteral("%1 cannot be opened: there is no such file or folder.")
                         .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    // The keys then go through what was opened, not the folder tree.
    if (!m_fullScreen)
        File1->setFocus();
    if (target.isDir()) {
        IV->showFile(QString());
        NavigateToPath(target.absoluteFilePath());
        return true;
    }
    NavigateToPath(target.absolutePath());
    const QString name = target.fileName();
    for (int row = 0; row < File1->ListCount(); ++row) {
        if (File1->List(row) != name)
            continue;
        // Shown even when it was the selected file already: it was asked for.
        File1->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        File1->scrollToItem(File1->item(row));
        File1_Click();
        return true;
    }
    MsgBox(this, QStringLiteral("%1 is not an image file that Murkglass shows.").arg(name));
    return false;
}

void frmMain::OpenStartPath()
{
    const QString path = std::exchange(m_startPath, QString());
    if (!path.isEmpty() && TakesCommands())
        OpenPath(path);
}

void frmMain::mnuOpenFolder_Click()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Open Folder"), File1->Path());
    if (!folder.isEmpty())
        OpenPath(folder);
}

QString frmMain::DroppedPath(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return QString();
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return QString();
}

void frmMain::dragEnterEvent(QDragEnterEvent *event)
{
    if (TakesCommands() && !DroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent *event)
{
    const QString path = DroppedPath(event->mimeData());
    if (!TakesCommands() || path.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened after the drop is over: a key request or a message must not hold up
    // the program the file came from.
    QTimer::singleShot(0, this, Gated([this, path] { OpenPath(path); }));
}
