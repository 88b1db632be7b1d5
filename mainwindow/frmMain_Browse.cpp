// Browsing and viewing: the file list, showing the selected image, the zoom
// commands, the folder chosen in the tree and the window's keys.

#include "frmMain.h"

#include "BusyCursor.h"
#include "DecodeService.h"
#include "Prefetcher.h"
#include "FileListBox.h"
#include "FolderTree.h"
#include "ImageDisplay.h"
#include "LockOutcomeText.h"
#include "SessionKeys.h"
#include "ViewFile.h"
#include "clsKestFile.h"
#include "modMain.h"

#include <QAction>
#include <QKeyEvent>

void frmMain::ConnectBrowsing()
{
    // A folder job reads the list while it runs: neither the list nor the tree may
    // change it then.
    connect(File1, &FileListBox::fileClicked, this, [this] {
        if (!m_jobRunning)
            File1_Click();
    });
    connect(FV, &FolderTree::folderChosen, this, [this](const QString &folder) {
        if (!m_jobRunning)
            FV_FolderChosen(folder);
    });
    ConnectCommand(mnuViewZoom50, &frmMain::SetZoom50);
    ConnectCommand(mnuViewZoom100, &frmMain::SetZoom100);
    ConnectCommand(mnuViewZoom200, &frmMain::SetZoom200);
    ConnectCommand(mnuViewZoomFit, &frmMain::SetZoomFit);
    ConnectCommand(mnuRefresh, &frmMain::mnuRefresh_Click);
}

QString frmMain::ListedFilePath(const QString &name) const
{
    const QString folder = File1->Path();
    const QString separator = folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return folder + separator + name;
}

QString frmMain::SelectedFilePath() const
{
    return ListedFilePath(File1->FileName());
}

void frmMain::File1_Click()
{
    ShowSelectedFile(SessionKey());
    // Shown like any other file; no box stops the browsing.
    if (!File1->SelectedNameIsText())
        ShowNote(FileListBox::NameNotTextNote());
}

void frmMain::ShowSelectedFile(const QString &firstKey)
{
    const QString path = SelectedFilePath();
    NoteShownFile(path);
    // An image still being decoded for show is no longer wanted.
    m_decoder->cancelShow();
    m_showTicket = 0;
    m_shownSource.clear();
    m_keys.clearShowingKey();
    ForgetProtectedImagesOutsideSession();
    if (!ShowFromMemory(path, firstKey)) {
        // Strong keys derived here are kept for the session, or dropped below.
        clsKestFile file(this, &m_keys.strongKeys());
        file.setFilename(path);
        file.setPrivacyKey(firstKey);

        IV->showFile(QString());
        // Decrypting and decoding a large image takes a while; the key dialog, when
        // it has to ask, lifts the hourglass.
        const BusyCursor busy;
        QString displayable;
        if (file.CreateTempFile(displayable) == 0) {
            const QString notice = ViewFailureNotice(file.LastFailure());
            if (notice.isEmpty()) {
                const bool isProtected = displayable != path;
                // The key that opened the file serves this showing only (more detail,
                // printing); the next showing of the file tries the session's key or
                // asks again.
                if (isProtected)
                    m_keys.setShowingKeyText(file.PrivacyKey());
                ShowPrepared(path, displayable, isProtected);
            } else {
                IV->showNotice(notice);
            }
        }
    }
    // The viewer has read the image completely: a decrypted copy must not stay.
    ViewFile::remove();
    ForgetKeysOutsideSession();
    PlanAhead();
}

void frmMain::FV_FolderChosen(const QString &folder)
{
    // The picture belongs to the folder being left, a decrypted one above all.
    IV->showFile(QString());
    ForgetImages();
    File1->setPath(folder);
}

void frmMain::mnuRefresh_Click()
{
    File1->Refresh();
}

void frmMain::CheckZoomItem(const QAction *chosen)
{
    for (QAction *item : {mnuViewZoom100, mnuViewZoom50, mnuViewZoom200, mnuViewZoomFit})
        item->setChecked(item == chosen);
}

void frmMain::SetZoom50()
{
    m_zoomScale = 0.5F;
    IV->setZoomCode(ImageDisplay::Zoom50);
    m_zoomMode = ImageDisplay::Zoom50;
    CheckZoomItem(mnuViewZoom50);
}

void frmMain::SetZoom100()
{
    m_zoomScale = 1.0F;
    IV->setZoomCode(ImageDisplay::Zoom100);
    m_zoomMode = ImageDisplay::Zoom100;
    IV->setScrollX(0);
    IV->setScrollY(0);
    CheckZoomItem(mnuViewZoom100);
}

void frmMain::SetZoom200()
{
    m_zoomScale = 2.0F;
    IV->setZoomCode(ImageDisplay::Zoom200);
    m_zoomMode = ImageDisplay::Zoom200;
    CheckZoomItem(mnuViewZoom200);
}

void frmMain::SetZoomFit()
{
    // Fit shares the scale of 100%, so a saved fit comes back as 100%.
    m_zoomScale = 1.0F;
    IV->setZoomCode(ImageDisplay::ZoomFit);
    m_zoomMode = ImageDisplay::ZoomFit;
    CheckZoomItem(mnuViewZoomFit);
}

bool frmMain::Form_Key(QKeyEvent *event)
{
    // No key starts anything while a folder job runs, and the controls get none.
    if (m_jobRunning)
        return true;
    if (event->type() == QEvent::KeyRelease) {
        Form_KeyUp(event);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    if (Form_KeyDown(event))
        return true;
    Form_KeyPress(event);
    return false;
}

bool frmMain::Form_KeyDown(QKeyEvent *event)
{
    // The square bracket keys turn the image, with or without Shift; they are
    // consumed so the file list's keyboard search never sees them.
    switch (event->key()) {
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        IV->rotateClockwise();
        return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        IV->rotateCounterClockwise();
        return true;
    default:
        return Form_BrowseKey(event);
    }
}

void frmMain::Form_KeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return;
    setPrivacyMode(0);
    IV->showFile(QString());
}

void frmMain::Form_KeyUp(QKeyEvent *event)
{
    // Delete acts when the key goes up, once: a held key repeats its releases too.
    if (event->key() == Qt::Key_Delete && !event->isAutoRepeat())
        mnuFileDelete_Click();
}
