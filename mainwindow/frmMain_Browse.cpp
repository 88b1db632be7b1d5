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
#include "KeyPrompt.h"
#include "StrongFormat.h"
#include "clsKestFile.h"
#include "modMain.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

void frmMain::ConnectBrowsing()
{
    // A folder job reads the list while it runs: neither the list nor the tree may
    // change it then.
    connect(File1, &FileListBox::fileClicked, this, Gated([this] { File1_Click(); }));
    connect(FV, &FolderTree::folderChosen, this, Gated([this](const QString &folder) { FV_FolderChosen(folder); }));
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

void frmMain::ShowSelectedFile(const QString &firstKey, bool deriveFirst)
{
    const QString path = SelectedFilePath();
    NoteShownFile(path);
    // An image still being decoded for show, or a key still being derived for one,
    // is no longer wanted.
    m_decoder->cancelShow();
    m_showTicket = 0;
    CancelKeyCheck();
    m_shownSource.clear();
    m_keys.clearShowingKey();
    if (deriveFirst)
        m_slowCheckConfirmed.clear();
    ForgetProtectedImagesOutsideSession();
    if (!ShowFromMemory(path, firstKey)) {
        IV->showFile(QString());
        if (deriveFirst && DeriveBeforeShowing(path, firstKey)) {
            PlanAhead();
            return;
        }
        // Strong keys derived here are kept for the session, or dropped below.
        clsKestFile file(this, &m_keys.strongKeys());
        file.setFilename(path);
        file.setPrivacyKey(firstKey);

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
    if (!TakesCommands())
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

bool frmMain::DeriveBeforeShowing(const QString &path, const QString &key)
{
    // A strong file's key takes a third of a second and more to derive: never on this
    // thread. The key at hand, or one typed for the file, is derived on a worker, and
    // the file shown once a key that opens it is there; the question for a key comes
    // from here for such a file, as the image file object would ask it.
    const std::optional<StrongHeader> header = StrongHeaderOf(path);
    if (!header)
        return false;
    if (!key.isEmpty()) {
        const StrongKey held = m_keys.strongKeys().cached(key, header->kdf);
        if (held.isCleared()) {
            StartKeyCheck(path, key, key != SessionKey());
            return true;
        }
        // Derived before: the image file object opens the file at once, or asks.
        if (StrongKeyOpens(*header, held))
            return false;
    }
    AskForKeyOf(path, key, false);
    return true;
}

void frmMain::AskForKeyOf(const QString &path, const QString &tried, bool typedKeyFailed)
{
    QString key = tried;
    KeyRequest request;
    if (typedKeyFailed)
        request.notice = KeyDidNotOpenNotice();
    if (PromptForKey(key, request) != kKeyGiven || key.isEmpty())
        return; // a choice: the pane stays empty, nothing is said
    StartKeyCheck(path, key, true);
}

void frmMain::StartKeyCheck(const QString &path, const QString &key, bool typed)
{
    const std::optional<StrongHeader> header = StrongHeaderOf(path);
    if (!header)
        return;
    // A file may ask for any limits up to the format's bounds: seconds of work and a
    // gigabyte of memory a key. The person decides, once a showing; declining shows
    // and says nothing.
    if (IsUnusuallySlow(header->kdf.limits) && m_slowCheckConfirmed != path) {
        if (!ConfirmSlowKeyCheck(header->kdf.limits))
            return;
        m_slowCheckConfirmed = path;
    }
    const quint64 ticket = ++m_lastKeyCheck;
    m_keyCheck = {ticket, path, m_keys.identityOf(SessionKey()), typed,
                  std::make_shared<SecretBytes>(SecretBytes::fromText(key))};
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_keyCheckNote = tr("Checking the key of %1…").arg(QFileInfo(path).fileName());
    statusBar()->showMessage(m_keyCheckNote);
    // The worker tries the texts a reader tries (the key in NFC, then as typed) and
    // hands back the first key that opens the file. The store's deriver never
    // changes, and the window waits for this pool before the store can go.
    const StrongKeyCache *cache = &m_keys.strongKeys();
    m_keyCheckPool.start([this, cache, text = m_keyCheck.text, header = *header, ticket] {
        QString typedText = QString::fromUtf8(reinterpret_cast<const char *>(text->data()), text->size());
        StrongKey opening;
        int opened = -1;
        QStringList texts = StrongKeyTextsToTry(typedText);
        for (int i = 0; i < texts.size() && opened < 0; ++i) {
            StrongKey derived = cache->deriveUncached(texts.at(i), header.kdf);
            if (!derived.isCleared() && StrongKeyOpens(header, derived)) {
                opening = derived;
                opened = i;
            } else if (!derived.isCleared()) {
                derived.wipe();
            } else {
                opened = -2; // could not be derived at all
            }
        }
        for (QString &one : texts)
            one.fill(QChar(0));
        typedText.fill(QChar(0));
        QMetaObject::invokeMethod(
            this, [this, ticket, opening, opened] { KeyDerived(ticket, opening, opened); }, Qt::QueuedConnection);
    });
}

void frmMain::KeyDerived(quint64 ticket, StrongKey key, int textIndex)
{
    if (ticket != m_keyCheck.ticket) {
        // Another file was chosen meanwhile, or the session ended: the key goes unused.
        key.wipe();
        return;
    }
    const KeyCheck check = m_keyCheck;
    CancelKeyCheck();
    const QString tried =
        QString::fromUtf8(reinterpret_cast<const char *>(check.text->data()), check.text->size());
    // The session that was open may have ended, or another opened, meanwhile.
    const bool sameSession = m_keys.identityOf(SessionKey()) == check.keyIdentity;
    if (SelectedFilePath() != check.path || !sameSession || (!check.typed && tried != SessionKey())) {
        key.wipe();
        return;
    }
    if (textIndex >= 0) {
        // Kept as a derivation on this thread would keep it: for the session, or for
        // this command only outside one. The file then opens at once.
        m_keys.strongKeys().insert(StrongKeyTextsToTry(tried).value(textIndex), key);
        ShowSelectedFile(tried, false);
        return;
    }
    if (textIndex == -2) {
        // Not derived at all (out of memory): the usual road tells why.
        ShowSelectedFile(tried, false);
        return;
    }
    AskForKeyOf(check.path, tried, check.typed);
}

void frmMain::CancelKeyCheck()
{
    if (m_keyCheck.ticket == 0)
        return;
    m_keyCheck = {};
    QApplication::restoreOverrideCursor();
    if (statusBar()->currentMessage() == m_keyCheckNote)
        statusBar()->clearMessage();
}

bool frmMain::ConfirmSlowKeyCheck(const StrongLimits &limits)
{
    QMessageBox box(QMessageBox::NoIcon, ProgramName(),
                    tr("This file asks for an unusually slow key check: %1 passes over %2 of memory, where "
                       "Murkglass writes %3 over %4. It may take a long time and much memory. Continue?")
                        .arg(limits.opsLimit)
                        .arg(QLocale::system().formattedDataSize(qint64(limits.memLimit), 0, QLocale::DataSizeTraditionalFormat))
                        .arg(kStrongDefaultLimits.opsLimit)
                        .arg(QLocale::system().formattedDataSize(qint64(kStrongDefaultLimits.memLimit), 0,
                                                                 QLocale::DataSizeTraditionalFormat)),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Ok)->setText(tr("Continue"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}
