// Viewing beyond the zoom commands: stepping through the listed files, zoom
// steps, full screen, the status bar and the lock marks of the file list.

#include "frmMain.h"

#include "FileListBox.h"
#include "FolderTree.h"
#include "ImageDisplay.h"
#include "ImageZoom.h"
#include "LockMarks.h"
#include "SplitterStrip.h"
#include "StatusLine.h"
#include "modCrypto.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>

namespace {

// Where typed keys are text, not commands.
bool IsTextField(const QWidget *widget)
{
    if (!widget)
        return false;
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
           || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace

void frmMain::ConnectViewing()
{
    m_statusLine = new StatusLine(statusBar());
    m_lockMarks = new LockMarks(File1);

    auto windowAction = [this](const char *name, const QString &text, const QList<QKeySequence> &keys,
                               void (frmMain::*command)()) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcuts(keys);
        addAction(action);
        ConnectCommand(action, command);
        return action;
    };
    actZoomIn = windowAction("actZoomIn", QStringLiteral("Zoom In"),
                             {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal), QKeySequence::ZoomIn},
                             &frmMain::ZoomIn);
    actZoomOut = windowAction("actZoomOut", QStringLiteral("Zoom Out"),
                              {QKeySequence(Qt::Key_Minus), QKeySequence::ZoomOut}, &frmMain::ZoomOut);
    actFullScreen = windowAction("actFullScreen", QStringLiteral("Full Screen"), {QKeySequence(Qt::Key_F11)},
                                 &frmMain::ToggleFullScreen);
    // Full screen hides the menu bar, whose items' keys then no longer count; the
    // window holding them too keeps their keys working.
    addActions({mnuViewZoom100, mnuViewZoomFit, mnuRefresh, mnuFileExit});

    connect(IV, &ImageDisplay::viewChanged, this, &frmMain::UpdateStatusBar);
    connect(IV, &ImageDisplay::cleared, this, &frmMain::PaneCleared);
    connect(IV, &ImageDisplay::zoomWheel, this, Gated([this](int steps, QPoint at) { ZoomBy(steps, at); }));
    connect(IV, &ImageDisplay::pageWheel, this, Gated([this](int steps) { StepFile(steps); }));
    connect(IV, &ImageDisplay::doubleClicked, this, Gated([this] { ToggleFullScreen(); }));
    connect(File1, &QListWidget::currentRowChanged, this, &frmMain::UpdateStatusBar);
    connect(File1, &QListWidget::itemSelectionChanged, this, &frmMain::UpdateStatusBar);
    connect(File1->model(), &QAbstractItemModel::modelReset, this, &frmMain::UpdateStatusBar);
    connect(File1->model(), &QAbstractItemModel::rowsInserted, this, &frmMain::UpdateStatusBar);
    connect(File1->model(), &QAbstractItemModel::rowsRemoved, this, &frmMain::UpdateStatusBar);
}

bool frmMain::Form_BrowseKey(QKeyEvent *event)
{
    // Ctrl, Alt and Shift with these keys mean something else wherever they do.
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (event->key() == Qt::Key_Escape) {
        // Esc leaves full screen first; only outside it does it end the session.
        if (!m_fullScreen)
            return false;
        SetFullScreen(false);
        return true;
    }
    const QWidget *focus = focusWidget();
    if (IsTextField(focus))
        return false;
    // The tree opens and closes folders with Left and Right.
    const bool inTree = focus && (focus == FV || FV->isAncestorOf(focus));
    switch (event->key()) {
    case Qt::Key_Right:
        if (inTree)
            return false;
        StepFile(1);
        return true;
    case Qt::Key_Left:
        if (inTree)
            return false;
        StepFile(-1);
        return true;
    case Qt::Key_Space:
    case Qt::Key_PageDown:
        StepFile(1);
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_PageUp:
        StepFile(-1);
        return true;
    case Qt::Key_Home:
        ShowListedFile(0);
        return true;
    case Qt::Key_End:
        ShowListedFile(File1->ListCount() - 1);
        return true;
    default:
        return false;
    }
}

void frmMain::StepFile(int steps)
{
    const int count = File1->ListCount();
    if (count == 0 || steps == 0)
        return;
    const bool selected = !File1->FileName().isEmpty();
    if (!selected) {
        ShowListedFile(steps > 0 ? 0 : count - 1);
        return;
    }
    m_travel = steps > 0 ? 1 : -1;
    ShowListedFile(qBound(0, File1->currentRow() + steps, count - 1));
    m_travel = 0;
}

void frmMain::ShowListedFile(int row)
{
    if (row < 0 || row >= File1->ListCount())
        return;
    if (row == File1->currentRow() && !File1->FileName().isEmpty())
        return;
    File1->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    File1->scrollToItem(File1->item(row));
    File1_Click();
}

void frmMain::ZoomBy(int steps, QPoint at)
{
    IV->setZoomScale(ImageZoom::steppedScale(IV->shownScale(), steps), at);
    // A step that lands on 50%, 100% or 200% is that zoom command's zoom, check
    // mark and saved scale included; any other leaves the pane its own scale for
    // the images after it (ZoomMode 0) and checks no item.
    m_zoomMode = IV->zoomCode();
    QAction *matching = nullptr;
    switch (m_zoomMode) {
    case ImageDisplay::Zoom50:
        matching = mnuViewZoom50;
        break;
    case ImageDisplay::Zoom100:
        matching = mnuViewZoom100;
        break;
    case ImageDisplay::Zoom200:
        matching = mnuViewZoom200;
        break;
    default:
        break;
    }
    if (matching)
        m_zoomScale = static_cast<float>(ImageZoom::codeScale(m_zoomMode));
    CheckZoomItem(matching);
}

void frmMain::SetFullScreen(bool on)
{
    if (on == m_fullScreen)
        return;
    if (on) {
        m_geometryBeforeFullScreen = TwipsGeometry(this);
        m_maximizedBeforeFullScreen = isMaximized();
        m_focusBeforeFullScreen = focusWidget();
    }
    m_fullScreen = on;
    const QList<QWidget *> around = {menuBar(), statusBar(), FV, File1, imgSplitter};
    for (QWidget *part : around)
        part->setVisible(!on);
    IV->setDarkBackground(on);
    if (on) {
        showFullScreen();
        IV->setFocus();
    } else {
        if (m_maximizedBeforeFullScreen)
            showMaximized();
        else
            showNormal();
        if (m_focusBeforeFullScreen)
            m_focusBeforeFullScreen->setFocus();
    }
    Form_Resize();
}

void frmMain::NoteShownFile(const QString &path)
{
    m_shownPath = path;
    const QFileInfo file(path);
    m_shownBytes = file.isFile() ? file.size() : -1;
    m_shownProtection = file.isFile() ? ProtectedFileVersion(path) : ProtectedVersion::NotProtected;
}

void frmMain::UpdateStatusBar()
{
    StatusLine::Facts facts;
    facts.count = File1->ListCount();
    if (!File1->FileName().isEmpty())
        facts.position = File1->currentRow() + 1;
    if (IV->hasImage()) {
        facts.pixels = IV->imageSize();
        facts.scale = IV->shownScale();
        facts.bytes = m_shownBytes;
        facts.protection = m_shownProtection;
    }
    m_statusLine->show(facts);
}

void frmMain::LockStateChanged(const QString &name)
{
    if (name.isEmpty())
        return;
    m_lockMarks->markChanged(name);
    if (ListedFilePath(name) != m_shownPath)
        return;
    NoteShownFile(m_shownPath);
    UpdateStatusBar();
}

void frmMain::LockStateChanged(const QString &name, ProtectedVersion now)
{
    if (name.isEmpty())
        return;
    m_lockMarks->markChanged(name, now);
    // A folder job empties the pane first: the status bar has no file of the job to
    // tell of, unless the job's file is somehow still on show.
    if (ListedFilePath(name) != m_shownPath || !IV->hasImage())
        return;
    NoteShownFile(m_shownPath);
    UpdateStatusBar();
}
