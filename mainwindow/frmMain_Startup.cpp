// Start-up, layout, the splitter strip, settings, caption, menus and close.

#include "frmMain.h"

#include "AppIcon.h"
#include "DialogKeyPrompt.h"
#include "DecodeService.h"
#include "DecodedImageCache.h"
#include "Prefetcher.h"
#include "FileListBox.h"
#include "FolderJobRun.h"
#include "FolderTreeView.h"
#include "FormGeometry.h"
#include "ImageView.h"
#include "LockMarks.h"
#include "SessionKeys.h"
#include "SplitterStrip.h"
#include "ViewFile.h"
#include "WindowKeyFilter.h"
#include "modMain.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPrinter>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Where the left column may put the strip, and how near the window's edges the
// drag bar may go.
constexpr float kMinColumnWidth = 1500;
constexpr float kDragMargin = 500;
// Gaps of the layout, in twips.
constexpr float kEdgeGap = 60;
constexpr float kListGap = 45;

// Design geometry (twips) of the controls before the first layout.
const QRectF kFolderTreeDesign(120, 240, 2055, 3975);
const QRectF kFileListDesign(120, 4320, 2055, 1590);
const QRectF kViewerDesign(4200, 240, 6495, 5775);
const QRectF kStripDesign(2280, 720, 150, 4785);
const QRectF kBarDesign(8880, 600, 72, 4800);

// Start-up steps, shown after "Error in Line: " when one fails.
enum StartupStep {
    kStepReadFolder = 1,
    kStepDefaultGeometry,
    kStepGeometry,
    kStepZoom,
    kStepSessionOff,
    kStepCaption,
    kStepSplitter,
    kStepLayout,
    kStepNavigate,
};

const QString kKeyFilePath = QStringLiteral("FilePath");
const QString kKeyTop = QStringLiteral("Top");
const QString kKeyLeft = QStringLiteral("Left");
const QString kKeyWidth = QStringLiteral("Width");
const QString kKeyHeight = QStringLiteral("Height");
const QString kKeyLBWidth = QStringLiteral("LBWidth");
const QString kKeyZoomFactor = QStringLiteral("ZoomFactor");
const QString kKeyStrongProtection = QStringLiteral("StrongProtection");
const QString kKeySessionIdleMinutes = QStringLiteral("SessionIdleMinutes");
const QString kKeyCacheMiB = QStringLiteral("CacheMiB");

// The per-user store, one file under the program's name. Keys stay at the top
// level: that is what the native format files under [General]; a group named
// "General" would be written as [%General].
QSettings OpenSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName());
}

// Nearest whole number, a half going to the even neighbour.
double RoundHalfEven(double value)
{
    return std::nearbyint(value);
}

std::optional<double> ParseNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A stored text as a 32-bit whole number, rounded half to even; nothing when the
// text is not a number or out of range.
std::optional<qint32> ToWholeNumber(const QString &text)
{
    const std::optional<double> value = ParseNumber(text);
    if (!value)
        return std::nullopt;
    const double rounded = RoundHalfEven(*value);
    if (rounded < std::numeric_limits<qint32>::min() || rounded > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(rounded);
}

// A stored text as a single-precision number; nothing when it is not a number or
// too large for one.
std::optional<float> ToSingle(const QString &text)
{
    const std::optional<double> value = ParseNumber(text);
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(*value);
}

// A stored switch: on only when it says so, as true (how it is written) or 1.
bool ToSwitch(const QString &text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

// The decimal text of a single-precision number: at most 7 significant digits.
QString SingleText(double value)
{
    return QString::number(static_cast<double>(static_cast<float>(value)), 'g', 7);
}

} // namespace

frmMain::frmMain(QWidget *parent, const QString &startPath, SessionKeys *keys)
    : QMainWindow(parent), m_keys(keys ? *keys : SessionKeys::program()), m_startPath(startPath)
{
    // Keys are asked for below the window (the image file object, the commands)
    // through one seam; the key dialog is the program's answer to it.
    InstallKeyDialog();
    CreateControls();
    CreateMenus();
    ConnectBrowsing();
    ConnectSession();
    ConnectLocking();
    ConnectFileCommands();
    ConnectViewing();
    ConnectOpening();
    ConnectAhead();
    m_keyFilter = new WindowKeyFilter(this, [this](QKeyEvent *event) { return Form_Key(event); });
    Form_Load();
}

frmMain::~frmMain()
{
    // A folder job still running (the program ends without the window being closed)
    // finishes the file in hand; no other starts.
    m_job.reset();
    // A key derivation still running posts to the window when done: it must find
    // none, and the session store it reads must still be there.
    CancelKeyCheck();
    m_keyCheckPool.waitForDone();
    // The key store outlives the window: it asks the person no more.
    m_keys.strongKeys().setSlowCheck({});
    QCoreApplication::removePostedEvents(this);
    // The controls are deleted after this body and the members, by QWidget, and the
    // file list's model still announces a reset as it goes: neither the window's
    // slots (status bar, decoding ahead) nor the lock marks may hear it then, on a
    // window whose members are gone.
    const QList<QObject *> senders = findChildren<QObject *>();
    for (QObject *sender : senders) {
        QObject::disconnect(sender, nullptr, this, nullptr);
        if (m_lockMarks)
            QObject::disconnect(sender, nullptr, m_lockMarks, nullptr);
    }
}

void frmMain::CreateControls()
{
    setWindowTitle(QStringLiteral("Murkglass"));
    // Every window of the program, the about box included, shows the program icon.
    QApplication::setWindowIcon(AppIcon());
    auto *client = new QWidget(this);
    setCentralWidget(client);
    // The status bar is there from the start, so the client area the layout fills
    // is the same whether a note has been shown or not.
    statusBar();

    FV = new FolderTreeView(client);
    FV->setObjectName(QStringLiteral("FV"));
    File1 = new FileListBox(client);
    File1->setObjectName(QStringLiteral("File1"));
    IV = new ImageView(client);
    IV->setObjectName(QStringLiteral("IV"));
    imgSplitter = new SplitterStrip(client);
    imgSplitter->setObjectName(QStringLiteral("imgSplitter"));
    picSplitter = new QWidget(client);
    picSplitter->setObjectName(QStringLiteral("picSplitter"));
    picSplitter->setAutoFillBackground(true);
    QPalette grey = picSplitter->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    picSplitter->setPalette(grey);
    picSplitter->hide();

    SetTwipsGeometry(FV, kFolderTreeDesign);
    SetTwipsGeometry(File1, kFileListDesign);
    SetTwipsGeometry(IV, kViewerDesign);
    SetTwipsGeometry(imgSplitter, kStripDesign);
    SetTwipsGeometry(picSplitter, kBarDesign);

    connect(imgSplitter, &SplitterStrip::mouseDown, this, &frmMain::imgSplitter_MouseDown);
    connect(imgSplitter, &SplitterStrip::mouseMove, this, &frmMain::imgSplitter_MouseMove);
    connect(imgSplitter, &SplitterStrip::mouseUp, this, &frmMain::imgSplitter_MouseUp);
}

void frmMain::CreateMenus()
{
    QMenuBar *bar = menuBar();
    auto named = [](QAction *action, const char *name) {
        action->setObjectName(QLatin1String(name));
        return action;
    };
    auto menu = [](QMenu *m, const char *name) {
        m->setObjectName(QLatin1String(name));
        return m;
    };
    auto checkable = [](QAction *action) {
        action->setCheckable(true);
        return action;
    };

    mnuFile = menu(bar->addMenu(QStringLiteral("File")), "mnuFile");
    mnuFileDelete = named(mnuFile->addAction(QStringLiteral("Delete")), "mnuFileDelete");
    mnuFileSep02 = named(mnuFile->addSeparator(), "mnuFileSep02");
    mnuFilePrintSetup = named(mnuFile->addAction(QStringLiteral("Print Setup")), "mnuFilePrintSetup");
    mnuFilePrint = named(mnuFile->addAction(QStringLiteral("Print")), "mnuFilePrint");
    mnuFileSep03 = named(mnuFile->addSeparator(), "mnuFileSep03");
    mnuFileLock = menu(mnuFile->addMenu(QStringLiteral("Lock")), "mnuFileLock");
    mnuFileLockFile = named(mnuFileLock->addAction(QStringLiteral("File")), "mnuFileLockFile");
    mnuFileLockDirectory = named(mnuFileLock->addAction(QStringLiteral("Directory")), "mnuFileLockDirectory");
    mnuFileLockSep1 = named(mnuFileLock->addSeparator(), "mnuFileLockSep1");
    mnuFileLockStrong =
        checkable(named(mnuFileLock->addAction(QStringLiteral("Use Strong Protection")), "mnuFileLockStrong"));
    mnuFileUnlock = menu(mnuFile->addMenu(QStringLiteral("Unlock")), "mnuFileUnlock");
    mnuFileUnlockFile = named(mnuFileUnlock->addAction(QStringLiteral("File")), "mnuFileUnlockFile");
    mnuFileUnlockDirectory =
        named(mnuFileUnlock->addAction(QStringLiteral("Directory")), "mnuFileUnlockDirectory");
    mnuFileExit = named(mnuFile->addAction(QStringLiteral("Exit")), "mnuFileExit");
    mnuFileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    mnuview = menu(bar->addMenu(QStringLiteral("View")), "mnuview");
    mnuViewZoom50 = checkable(named(mnuview->addAction(QStringLiteral("50%")), "mnuViewZoom50"));
    mnuViewZoom100 = checkable(named(mnuview->addAction(QStringLiteral("100%")), "mnuViewZoom100"));
    mnuViewZoom200 = checkable(named(mnuview->addAction(QStringLiteral("200%")), "mnuViewZoom200"));
    mnuViewZoomFit = checkable(named(mnuview->addAction(QStringLiteral("Fit Image")), "mnuViewZoomFit"));
    // One zoom item is checked at most; none while a zoom step matches none.
    auto *zoomItems = new QActionGroup(mnuview);
    zoomItems->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction *item : {mnuViewZoom50, mnuViewZoom100, mnuViewZoom200, mnuViewZoomFit})
        zoomItems->addAction(item);
    mnuViewZoom100->setShortcuts({QKeySequence(Qt::Key_1), QKeySequence(Qt::CTRL | Qt::Key_0)});
    mnuViewZoomFit->setShortcuts({QKeySequence(Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_9)});
    mnuviewsep2 = named(mnuview->addSeparator(), "mnuviewsep2");
    mnuRefresh = named(mnuview->addAction(QStringLiteral("Refresh")), "mnuRefresh");
    mnuRefresh->setShortcut(QKeySequence(Qt::Key_F5));

    mnuMode = menu(bar->addMenu(QStringLiteral("Session")), "mnuMode");
    mnuModePrivacy = checkable(named(mnuMode->addAction(QStringLiteral("Login")), "mnuModePrivacy"));
    mnuSessionIdle = named(mnuMode->addAction(QStringLiteral("End Session When Idle...")), "mnuSessionIdle");

    mnuHelp = menu(bar->addMenu(QStringLiteral("Help")), "mnuHelp");
    mnuHelpusing = named(mnuHelp->addAction(QStringLiteral("Using Murkglass")), "mnuHelpusing");
    mnuHelpSep1 = named(mnuHelp->addSeparator(), "mnuHelpSep1");
    mnuHelpAbout = named(mnuHelp->addAction(QStringLiteral("About")), "mnuHelpAbout");
}

void frmMain::ConnectCommand(QAction *item, void (frmMain::*command)())
{
    // A disabled action is not triggered at all, not even by trigger(): a checkable
    // item keeps its check mark.
    connect(item, &QAction::triggered, this, Gated([this, command] { (this->*command)(); }));
}

void frmMain::UpdateActions()
{
    const bool open = TakesCommands();
    // Every item of every menu (submenus too) and the window's own key commands; no
    // action is ever disabled for another reason.
    QList<QAction *> items = actions();
    QList<QMenu *> menus;
    for (QAction *entry : menuBar()->actions()) {
        if (entry->menu())
            menus.append(entry->menu());
        items.append(entry);
    }
    while (!menus.isEmpty()) {
        for (QAction *entry : menus.takeFirst()->actions()) {
            if (entry->menu())
                menus.append(entry->menu());
            items.append(entry);
        }
    }
    for (QAction *item : items)
        item->setEnabled(open);
    menuBar()->setEnabled(open);
    // The controls take no input: no click in the list or the tree, no wheel on the
    // pane; everything still repaints.
    centralWidget()->setEnabled(open);
    setAcceptDrops(open);
}

double frmMain::TwipsPerPixel() const
{
    return ::TwipsPerPixel(this);
}

QRectF frmMain::TwipsGeometry(const QWidget *widget) const
{
    // The window is measured by its outer edges, frame included where the platform
    // reports one.
    return PixelsToTwips(widget->isWindow() ? widget->frameGeometry() : widget->geometry(), this);
}

void frmMain::SetTwipsGeometry(QWidget *widget, const QRectF &twips)
{
    widget->setGeometry(TwipsToPixels(twips, this));
}

void frmMain::SetOuterGeometry(const QRect &twips)
{
    const QRect pixels = TwipsToPixels(QRectF(twips), this);
    const QSize outer = pixels.size();
    // move() places the frame's corner; resize() sizes the inside, so the frame is
    // taken off. Until the window is shown and framed its frame is not known: the
    // size is then set as if there were none and corrected once the frame shows up.
    move(pixels.topLeft());
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(outer - frame);
    m_pendingOuterSize = frame.isNull() ? outer : QSize();
}

void frmMain::ApplyPendingOuterSize()
{
    if (!m_pendingOuterSize.isValid() || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.isNull())
        return;
    const QSize inner = m_pendingOuterSize - frame;
    m_pendingOuterSize = QSize();
    resize(inner);
}

void frmMain::Form_Load()
{
    // A view file left behind by a run that crashed must not outlive it.
    ViewFile::removeLeftover();

    QSettings settings = OpenSettings();
    auto fail = [this](StartupStep step) {
        MsgBox(this, QStringLiteral("Error in Line: %1").arg(static_cast<int>(step)));
    };

    // The folder shown last; the root folder on a first run.
    const QString savedFolder = settings.value(kKeyFilePath, QStringLiteral("/")).toString();
    m_folderPath = savedFolder;
    // Decoded pixels kept for the images around the one on show; a value that is
    // not a whole number of MiB, or below one, leaves the default.
    bool budgetRead = false;
    const int budget = settings.value(kKeyCacheMiB, m_cacheMiB).toInt(&budgetRead);
    if (budgetRead && budget > 0)
        m_cacheMiB = budget;
    SetCacheBudget();

    // Both are off unless the person turned them on; a value that makes no sense
    // leaves them off rather than stopping the start.
    setStrongProtection(ToSwitch(settings.value(kKeyStrongProtection).toString()));
    setSessionIdleMinutes(ToWholeNumber(settings.value(kKeySessionIdleMinutes, 0).toString()).value_or(0));

    // Default geometry: half the primary screen, centred.
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return fail(kStepDefaultGeometry);
    const double tpp = TwipsPerPixel();
    const double screenWidth = primary->geometry().width() * tpp;
    const double screenHeight = primary->geometry().height() * tpp;
    const double defaultWidth = RoundHalfEven(screenWidth * 0.5);
    const double defaultHeight = RoundHalfEven(screenHeight * 0.5);
    const double defaultTop = RoundHalfEven(screenHeight / 2 - defaultHeight / 2);
    const double defaultLeft = RoundHalfEven(screenWidth / 2 - defaultWidth / 2);

    // All four are read and converted before the window moves.
    std::optional<qint32> geometry[4];
    const std::pair<QString, double> geometryKeys[4] = {
        {kKeyTop, defaultTop}, {kKeyLeft, defaultLeft}, {kKeyWidth, defaultWidth}, {kKeyHeight, defaultHeight}};
    for (int i = 0; i < 4; ++i) {
        const auto &[key, fallback] = geometryKeys[i];
        geometry[i] = ToWholeNumber(settings.value(key, SingleText(fallback)).toString());
        if (!geometry[i])
            return fail(kStepGeometry);
    }
    SetOuterGeometry(QRect(*geometry[1], *geometry[0], *geometry[2], *geometry[3]));

    const std::optional<float> zoom = ToSingle(settings.value(kKeyZoomFactor, QStringLiteral("1")).toString());
    if (!zoom)
        return fail(kStepZoom);
    m_zoomScale = *zoom;
    // Only the three scales a zoom command sets choose a zoom; "Fit Image" is saved
    // as 1 and so comes back as 100%.
    struct ScaleZoom {
        float scale;
        int code;
        QAction *item;
    };
    for (const ScaleZoom &candidate : {ScaleZoom{0.5F, ImageDisplay::Zoom50, mnuViewZoom50},
                                       ScaleZoom{1.0F, ImageDisplay::Zoom100, mnuViewZoom100},
                                       ScaleZoom{2.0F, ImageDisplay::Zoom200, mnuViewZoom200}}) {
        if (m_zoomScale != candidate.scale)
            continue;
        CheckZoomItem(candidate.item);
        IV->setZoomCode(candidate.code);
        m_zoomMode = candidate.code;
    }

    setPrivacyMode(0);
    SetCaption(QString());

    const std::optional<float> splitter = ToSingle(settings.value(kKeyLBWidth, QStringLiteral("1500")).toString());
    if (!splitter)
        return fail(kStepSplitter);
    m_splitterPos = *splitter;

    float position = m_splitterPos;
    ResizeControls(position);

    // A path given to open wins over the folder shown last; one that names
    // nothing leaves start-up as it would be without it.
    if (m_startPath.isEmpty() || !QFileInfo::exists(m_startPath))
        NavigateToPath(savedFolder);
}

void frmMain::Form_Resize()
{
    float position = m_splitterPos;
    ResizeControls(position);
}

void frmMain::ResizeControls(float &position)
{
    const double windowWidth = TwipsGeometry(this).width();
    if (position < kMinColumnWidth)
        position = kMinColumnWidth;
    if (position > windowWidth - kMinColumnWidth)
        position = static_cast<float>(windowWidth - kMinColumnWidth);

    QRectF strip = TwipsGeometry(imgSplitter);
    strip.moveLeft(position);
    SetTwipsGeometry(imgSplitter, strip);
    if (isMinimized())
        return;

    // The client area: what the menu bar and the status bar leave of the window.
    if (QLayout *frame = layout())
        frame->activate();
    if (m_fullScreen) {
        IV->setGeometry(centralWidget()->rect());
        return;
    }
    const QSizeF client = TwipsGeometry(centralWidget()).size();

    // A size that comes out negative (a very small window) ends the layout; the
    // controls keep what they have until the next one.
    QRectF tree = TwipsGeometry(FV);
    tree.setLeft(kEdgeGap);
    tree.setWidth(position - kEdgeGap);
    tree.setHeight(client.height() / 2);
    if (tree.width() < 0)
        return;
    SetTwipsGeometry(FV, tree);
    tree = TwipsGeometry(FV);

    strip = TwipsGeometry(imgSplitter);
    QRectF viewer = TwipsGeometry(IV);
    viewer.moveTop(tree.top());
    viewer.moveLeft(strip.left() + strip.width());
    viewer.setWidth(client.width() - viewer.left() - kEdgeGap);
    viewer.setHeight(client.height() - viewer.top() - kEdgeGap);
    if (viewer.width() < 0 || viewer.height() < 0)
        return;
    SetTwipsGeometry(IV, viewer);
    viewer = TwipsGeometry(IV);

    QRectF list = TwipsGeometry(File1);
    list.moveTop(tree.top() + tree.height() + kListGap);
    list.setHeight(viewer.top() + viewer.height() - list.top());
    list.moveLeft(tree.left());
    list.setWidth(tree.width());
    if (list.height() < 0)
        return;
    SetTwipsGeometry(File1, list);
    list = TwipsGeometry(File1);

    strip = TwipsGeometry(imgSplitter);
    strip.moveTop(tree.top());
    strip.setHeight(tree.height() + list.height());
    SetTwipsGeometry(imgSplitter, strip);
}

void frmMain::imgSplitter_MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPointF)
{
    const QRectF strip = TwipsGeometry(imgSplitter);
    const double halfWidth = static_cast<int>(std::lround(strip.width())) / 2;
    SetTwipsGeometry(picSplitter, QRectF(strip.left(), strip.top(), halfWidth, strip.height() - 20));
    picSplitter->show();
    picSplitter->raise();
    m_splitterDragging = true;
}

void frmMain::imgSplitter_MouseMove(Qt::MouseButtons, Qt::KeyboardModifiers, QPointF pos)
{
    if (!m_splitterDragging)
        return;
    const double x = pos.x() * TwipsPerPixel() + TwipsGeometry(imgSplitter).left();
    const double windowWidth = TwipsGeometry(this).width();
    QRectF bar = TwipsGeometry(picSplitter);
    if (x < kDragMargin)
        bar.moveLeft(kDragMargin);
    else if (x > windowWidth - kDragMargin)
        bar.moveLeft(windowWidth - kDragMargin);
    else
        bar.moveLeft(x);
    SetTwipsGeometry(picSplitter, bar);
}

void frmMain::imgSplitter_MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPointF)
{
    m_splitterPos = static_cast<float>(TwipsGeometry(picSplitter).left());
    float position = m_splitterPos;
    ResizeControls(position);
    picSplitter->hide();
    m_splitterDragging = false;
}

long frmMain::SetCaption(const QString &text)
{
    setWindowTitle(ProgramName() + QLatin1Char(' ') + text);
    return 0;
}

long frmMain::NavigateToPath(const QString &newPath)
{
    const std::optional<QString> folder = FV->locateFolder(newPath);
    if (!folder)
        return 0;
    FV->selectFolder(*folder);
    if (*folder != File1->Path())
        ForgetImages();
    File1->setPath(*folder);
    m_folderPath = newPath;
    return 0;
}

void frmMain::Form_Unload()
{
    {
        QSettings settings = OpenSettings();
        QString folder = FV->selectedFolder();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        settings.setValue(kKeyFilePath, folder);
        // Full screen is left as the window it replaced.
        const QRectF outer = m_fullScreen ? m_geometryBeforeFullScreen : TwipsGeometry(this);
        settings.setValue(kKeyTop, SingleText(outer.top()));
        settings.setValue(kKeyLeft, SingleText(outer.left()));
        settings.setValue(kKeyWidth, SingleText(outer.width()));
        settings.setValue(kKeyHeight, SingleText(outer.height()));
        settings.setValue(kKeyLBWidth, SingleText(TwipsGeometry(imgSplitter).left()));
        settings.setValue(kKeyZoomFactor, SingleText(m_zoomScale));
        settings.setValue(kKeyStrongProtection, StrongProtection());
        settings.setValue(kKeySessionIdleMinutes, m_sessionIdleMinutes);
        settings.setValue(kKeyCacheMiB, m_cacheMiB);
    }

    // The session ends with the window: its key and derived keys are wiped.
    setPrivacyMode(0);
    ForgetImages();
    IV->showFile(QString());
    ViewFile::remove();
    // The program ends with this window: windows it opened (a progress window) close
    // too, so the application's last window closes.
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other != this && other->isVisible())
            other->close();
    }
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // A folder job still works on the window's list: it ends first, after the file
    // in hand, if the person wants to close now.
    if (JobRunning()) {
        event->ignore();
        AskToStopJobAndClose();
        return;
    }
    Form_Unload();
    event->accept();
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    ApplyPendingOuterSize();
    Form_Resize();
}

void frmMain::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    ApplyPendingOuterSize();
}

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    ApplyPendingOuterSize();
    // Opened once the window is up, so a key request or a message has it behind.
    if (!m_startPath.isEmpty())
        QTimer::singleShot(0, this, &frmMain::OpenStartPath);
}

void frmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}
