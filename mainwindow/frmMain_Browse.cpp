// Browsing and viewing: the file list, showing the selected image, the zoom
// commands, the folder chosen in the tree and the window's keys.

#include "frmMain.h"

#include "FileListBox.h"
#include "FolderTree.h"
#include "ImageDisplay.h"
#include "ViewFile.h"
#include "clsKestFile.h"

#include <QAction>
#include <QKeyEvent>

void frmMain::ConnectBrowsing()
{
    connect(File1, &FileListBox::fileClicked, this, &frmMain::File1_Click);
    connect(FV, &FolderTree::folderChosen, this, &frmMain::FV_FolderChosen);
    connect(mnuViewZoom50, &QAction::triggered, this, &frmMain::SetZoom50);
    connect(mnuViewZoom100, &QAction::triggered, this, &frmMain::SetZoom100);
    connect(mnuViewZoom200, &QAction::triggered, this, &frmMain::SetZoom200);
    connect(mnuViewZoomFit, &QAction::triggered, this, &frmMain::SetZoomFit);
    connect(mnuRefresh, &QAction::triggered, this, &frmMain::mnuRefresh_Click);
}

QString frmMain::SelectedFilePath() const
{
    const QString folder = File1->Path();
    const QString separator = folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return folder + separator + File1->FileName();
}

void frmMain::File1_Click()
{
    {
        clsKestFile file(this);
        file.setFilename(SelectedFilePath());
        file.setPrivacyKey(m_sessionKey);

        IV->showFile(QString());
        QString displayable;
        if (file.CreateTempFile(displayable) == 0) {
            IV->showFile(displayable);
            IV->setZoomCode(m_zoomMode);
        }
    }
    // The viewer has read the image completely: a decrypted copy must not stay.
    ViewFile::remove();
}

void frmMain::FV_FolderChosen(const QString &folder)
{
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
        return false;
    }
}

void frmMain::Form_KeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return;
    setPrivacyMode(0);
    IV->showFile(QString());
}
