// Start-up, layout, the splitter strip, settings and the menu bar of the main
// window, on an offscreen screen of 1280x800 pixels at 96 dpi (15 twips a pixel).

#include "FileListBox.h"
#include "FolderTree.h"
#include "ImageDisplay.h"
#include "frmMain.h"
#include "mainwindow_testutil.h"
#include "modMain.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace mainwindow_test;

namespace {

// Asks a throwaway QSettings only for the path of its store, for the user scope with both
// organisation and application set to ProgramName(). The other helpers and frmMain reach that same
// store, so init() can delete it and the write-back test can read its raw text.
QString settingsFile()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName()).fileName();
}

// Replaces the whole store. It clears every key, then writes each pair as text, so an empty map
// leaves no keys at all. The QSettings object writes to disk when it is destroyed at the end of
// the call, so a frmMain built afterwards reads these values.
void storeSettings(const QMap<QString, QString> &values)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName());
    settings.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// Uses a fresh QSettings so that it sees what a window wrote when it closed. A missing key comes
// back as an empty string.
QString storedValue(const QString &key)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName());
    return settings.value(key).toString();
}

// Looks an action up by its object name. qFatal ends the whole run rather than failing one test,
// so a renamed menu action is reported at once.
QAction *action(const frmMain &window, const char *name)
{
    auto *found = window.findChild<QAction *>(QLatin1String(name));
    if (!found)
        qFatal("no action %s", name);
    return found;
}

// Collects names in the fixed order 50%, 100%, 200%, Fit. Comparing the result with a one-name
// list therefore also proves that the other three are unchecked.
QStringList checkedZoomItems(const frmMain &window)
{
    QStringList checked;
    for (const char *name : {"mnuViewZoom50", "mnuViewZoom100", "mnuViewZoom200", "mnuViewZoomFit"})
        if (action(window, name)->isChecked())
            checked << QLatin1String(name);
    return checked;
}

// Geometry in twips of the named child, measured by the window itself, so every expectation below
// is in twips.
QRectF twips(const frmMain &window, const char *control)
{
    return window.TwipsGeometry(window.findChild<QWidget *>(QLatin1String(control)));
}

// Pixel positions of twips values that are not whole pixels round to the nearest.
constexpr double kHalfPixel = 7.5;

} // namespace

// Each test builds its own frmMain, whose constructor reads the store. init() empties the store
// before every test, and each *_data function feeds the rows of its test.
class TestMainWindowStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void firstStartUsesDefaults();
    void menuBarHasTheDesignedItems();
    void storedSettingsAreRestoredAndWrittenBack();
    void storedZoomChoosesTheZoom_data();
    void storedZoomChoosesTheZoom();
    void fitImageIsSavedAsOne();
    void badStoredValueStopsStartUp_data();
    void badStoredValueStopsStartUp();
    void storedProtectionSettingsThatMakeNoSense_data();
    void storedProtectionSettingsThatMakeNoSense();
    void layoutClampsTheStrip_data();
    void layoutClampsTheStrip();
    void draggingTheBar_data();
    void draggingTheBar();
    void minimizedWindowMovesOnlyTheStrip();
    void startRemovesALeftoverViewFile();

private:
    // Created in initTestCase and kept until the test object is destroyed. m_folder is the folder
    // that stored FilePath values point at.
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Runtime directory handed to isolateUserFolders, and the place where
    // startRemovesALeftoverViewFile plants its leftover file.
    QTemporaryDir m_runtime;
};

void TestMainWindowStartup::initTestCase()
{
    // The settings of this run must not touch the user's, nor be read from them;
    // start-up clears a leftover view file in the runtime directory: this run's own.
    m_config = std::make_unique<QTemporaryDir>();
    // If initTestCase fails, Qt Test runs none of the tests, so no test can reach the user's real
    // settings.
    QVERIFY(m_config->isValid() && m_runtime.isValid());
    // Must run before any QSettings is made, because settingsFile() in init() depends on the
    // folders it sets.
    isolateUserFolders(*m_config, m_runtime);
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());

    const QScreen *screen = QGuiApplication::primaryScreen();
    // Every twips figure below assumes 1440 / 96 = 15 twips a pixel. The screen is then 19200 x
    // 12000 twips.
    QCOMPARE(screen->geometry().size(), QSize(1280, 800));
    QCOMPARE(screen->logicalDotsPerInchX(), 96.0);
}

void TestMainWindowStartup::init()
{
    // Deleting the file and then clearing through QSettings leaves no key from an earlier test
    // behind.
    QFile::remove(settingsFile());
    storeSettings({});
}

void TestMainWindowStartup::firstStartUsesDefaults()
{
    // The store is empty here, so the constructor falls back to every default.
    frmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Half of 19200 x 12000 twips, centred.
    QCOMPARE(window.TwipsGeometry(&window), QRectF(4800, 3000, 9600, 6000));
    // 100% is the default: its item is checked, ZoomMode is 5 with scale 1, and the same code 5
    // reaches the viewer.
    QCOMPARE(checkedZoomItems(window), QStringList{"mnuViewZoom100"});
    QCOMPARE(window.ZoomMode(), 5);
    QCOMPARE(window.ZoomScale(), 1.0F);
    QCOMPARE(window.findChild<ImageDisplay *>("IV")->zoomCode(), 5);
    // The default strip position of 1500 is also the left limit of the clamp, so the strip sits
    // exactly there.
    QCOMPARE(window.SplitterPos(), 1500.0F);
    QCOMPARE(twips(window, "imgSplitter").left(), 1500.0);
    // With no stored FilePath, the window, the tree and the list all start at the root.
    QCOMPARE(window.FolderPath(), QStringLiteral("/"));
    QCOMPARE(window.findChild<FolderTree *>("FV")->selectedFolder(), QStringLiteral("/"));
    QCOMPARE(window.findChild<FileListBox *>("File1")->Path(), QStringLiteral("/"));
    // Even with no file name shown, the caption keeps the space after the program name.
    QCOMPARE(window.windowTitle(), ProgramName() + QLatin1Char(' '));
    // The program icon is the application's, so the about box and dialogs show it too.
    QVERIFY(!window.windowIcon().isNull());
    QVERIFY(!QApplication::windowIcon().isNull());
    // Privacy is off, the drag bar stays hidden until a drag starts, strong protection is off and
    // there is no idle limit.
    QCOMPARE(window.PrivacyMode(), 0);
    QVERIFY(!action(window, "mnuModePrivacy")->isChecked());
    QVERIFY(!window.findChild<QWidget *>("picSplitter")->isVisible());
    QVERIFY(!action(window, "mnuFileLockStrong")->isChecked());
    QCOMPARE(window.SessionIdleMinutes(), 0);
}

void TestMainWindowStartup::menuBarHasTheDesignedItems()
{
    // The window is never shown: menus exist once the constructor has run.
    frmMain window;
    // depth is 0 for the menu bar entries, 1 for their items and 2 for items of a submenu.
    struct Item {
        QString caption; // "-" for a separator; a submenu lists its items after it
        bool checkable;
        int depth;
    };
    // Listed depth first, the same order walk() produces.
    const QList<Item> expected = {
        {"File", false, 0},        {"Delete", false, 1},        {"-", false, 1},
        {"Print Setup", false, 1}, {"Print", false, 1},         {"-", false, 1},
        {"Lock", false, 1},        {"File", false, 2},          {"Directory", false, 2},
        {"-", false, 2},           {"Use Strong Protection", true, 2},
        {"Unlock", false, 1},      {"File", false, 2},          {"Directory", false, 2},
        {"Exit", false, 1},        {"View", false, 0},          {"50%", true, 1},
        {"100%", true, 1},         {"200%", true, 1},           {"Fit Image", true, 1},
        {"-", false, 1},           {"Refresh", false, 1},       {"Session", false, 0},
        {"Login", true, 1},        {"End Session When Idle...", false, 1},
        {"Help", false, 0},        {"Using Murkglass", false, 1},
        {"-", false, 1},           {"About", false, 1},
    };
    QList<Item> actual;
    // Held in a std::function because the lambda calls itself. It records each action and then
    // descends into its submenu, so a submenu's items follow their entry directly. A separator is
    // recorded as "-" whatever its text.
    std::function<void(const QList<QAction *> &, int)> walk = [&](const QList<QAction *> &actions, int depth) {
        for (QAction *item : actions) {
            actual.append({item->isSeparator() ? QStringLiteral("-") : item->text(), item->isCheckable(), depth});
            if (item->menu())
                walk(item->menu()->actions(), depth + 1);
        }
    };
    walk(window.menuBar()->actions(), 0);

    // The size is compared first, so the loop cannot index past the end of actual. Comparing field
    // by field names the field that differs.
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(actual[i].caption, expected[i].caption);
        QCOMPARE(actual[i].checkable, expected[i].checkable);
        QCOMPARE(actual[i].depth, expected[i].depth);
    }
    // Refresh is the only item whose shortcut is checked.
    QCOMPARE(action(window, "mnuRefresh")->shortcut(), QKeySequence(Qt::Key_F5));
}

void TestMainWindowStartup::storedSettingsAreRestoredAndWrittenBack()
{
    // Geometry is stored in twips. Top 1500 and Left 1200 are 100 and 80 pixels.
    storeSettings({{"FilePath", m_folder->path() + "/"},
                   {"Top", "1500"},
                   {"Left", "1200"},
                   {"Width", "9000"},
                   {"Height", "6600"},
                   {"LBWidth", "2400"},
                   {"ZoomFactor", "1.5"},
                   {"StrongProtection", "true"},
                   {"SessionIdleMinutes", "15"}});
    {
        frmMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // 9000 x 6600 twips is 600 x 440 pixels, placed at 80, 100.
        QCOMPARE(window.TwipsGeometry(&window), QRectF(1200, 1500, 9000, 6600));
        QCOMPARE(window.SplitterPos(), 2400.0F);
        QCOMPARE(twips(window, "imgSplitter").left(), 2400.0);
        QCOMPARE(window.ZoomScale(), 1.5F);
        // 1.5 is not a scale of any zoom command: nothing is checked and the
        // viewer keeps its own zoom.
        QCOMPARE(checkedZoomItems(window), QStringList());
        QCOMPARE(window.ZoomMode(), 0);
        QCOMPARE(window.FolderPath(), m_folder->path() + "/");
        QCOMPARE(window.findChild<FileListBox *>("File1")->Path(), m_folder->path());
        QCOMPARE(window.findChild<FolderTree *>("FV")->selectedFolder(), m_folder->path());
        QVERIFY(action(window, "mnuFileLockStrong")->isChecked());
        QCOMPARE(window.SessionIdleMinutes(), 15);

        // Moving to pixel 100, 60 gives Left = 100 * 15 = 1500 and Top = 60 * 15 = 900 twips once
        // written back.
        window.move(QPoint(100, 60));
        // Closing writes the settings. The window is destroyed at the end of the block, and the
        // store is read after that.
        window.close();
    }
    QCOMPARE(storedValue("FilePath"), m_folder->path() + "/");
    QCOMPARE(storedValue("Top"), QStringLiteral("900"));
    QCOMPARE(storedValue("Left"), QStringLiteral("1500"));
    QCOMPARE(storedValue("Width"), QStringLiteral("9000"));
    QCOMPARE(storedValue("Height"), QStringLiteral("6600"));
    QCOMPARE(storedValue("LBWidth"), QStringLiteral("2400"));
    // 1.5 is written back as it was read, even though no menu item matches it.
    QCOMPARE(storedValue("ZoomFactor"), QStringLiteral("1.5"));
    QCOMPARE(storedValue("StrongProtection"), QStringLiteral("true"));
    QCOMPARE(storedValue("SessionIdleMinutes"), QStringLiteral("15"));

    // The store is a plain file with the keys under a section named General.
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.startsWith(QLatin1String("[General]\n")), qPrintable(text));
    QVERIFY(!text.contains(QLatin1String("%General")));
    // The newlines on both sides make each match a whole line with exactly this value.
    QVERIFY(text.contains(QLatin1String("\nZoomFactor=1.5\n")));
    QVERIFY(text.contains(QLatin1String("\nLBWidth=2400\n")));
}

void TestMainWindowStartup::storedZoomChoosesTheZoom_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<int>("zoomMode");
    QTest::addColumn<int>("viewerZoom");

    // Scales map to codes: 0.5 → 3, 1 → 5, 2 → 7. Any other value gives ZoomMode 0 and leaves the
    // viewer at its starting 5.
    QTest::newRow("0.5") << "0.5" << QStringList{"mnuViewZoom50"} << 3 << 3;
    QTest::newRow("1") << "1" << QStringList{"mnuViewZoom100"} << 5 << 5;
    QTest::newRow("2") << "2" << QStringList{"mnuViewZoom200"} << 7 << 7;
    // "2.0" is compared as a number, not as text.
    QTest::newRow("2.0 is 2") << "2.0" << QStringList{"mnuViewZoom200"} << 7 << 7;
    // The viewer starts at 100% and is left alone.
    QTest::newRow("1.5") << "1.5" << QStringList() << 0 << 5;
    // 10 matches none of 0.5, 1 or 2, so it takes the same path as 1.5.
    QTest::newRow("10 is no zoom code") << "10" << QStringList() << 0 << 5;
}

void TestMainWindowStartup::storedZoomChoosesTheZoom()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, checked);
    QFETCH(int, zoomMode);
    QFETCH(int, viewerZoom);
    storeSettings({{"ZoomFactor", stored}});

    // Not shown: the zoom is already chosen by the end of the constructor.
    frmMain window;
    QCOMPARE(checkedZoomItems(window), checked);
    QCOMPARE(window.ZoomMode(), zoomMode);
    QCOMPARE(window.findChild<ImageDisplay *>("IV")->zoomCode(), viewerZoom);
}

void TestMainWindowStartup::fitImageIsSavedAsOne()
{
    // Starting from 200% makes the Fit choice clearly different from the starting state.
    storeSettings({{"ZoomFactor", "2"}});
    {
        frmMain window;
        window.show();
        // Only Fit is checked after the trigger, yet it is saved as 1, so the next start opens at
        // 100% and not at Fit.
        action(window, "mnuViewZoomFit")->trigger();
        QCOMPARE(checkedZoomItems(window), QStringList{"mnuViewZoomFit"});
        window.close();
    }
    QCOMPARE(storedValue("ZoomFactor"), QStringLiteral("1"));

    // Built after the first window is gone, so it reads what that window wrote.
    frmMain again;
    QCOMPARE(checkedZoomItems(again), QStringList{"mnuViewZoom100"});
    QCOMPARE(again.ZoomMode(), 5);
}

void TestMainWindowStartup::badStoredValueStopsStartUp_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("captionSet");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("geometrySet");

    // The later a bad value is read, the more of the start-up has run. Geometry comes before the
    // zoom step, and the caption and zoom items are set before LBWidth is read. Top and Height
    // fail at the same step.
    QTest::newRow("Top") << "Top"
                         << "high" << "Error in Line: 3" << false << QStringList() << false;
    // All four are read before the window moves: a bad Height keeps the good
    // Width from being used.
    QTest::newRow("Height") << "Height"
                            << "" << "Error in Line: 3" << false << QStringList() << false;
    // The comma form is not read as a number, so it fails after the geometry is set but before any
    // zoom item is checked.
    QTest::newRow("ZoomFactor") << "ZoomFactor"
                                << "1,5" << "Error in Line: 4" << false << QStringList() << true;
    QTest::newRow("LBWidth") << "LBWidth"
                             << "wide" << "Error in Line: 7" << true << QStringList{"mnuViewZoom100"} << true;
}

void TestMainWindowStartup::badStoredValueStopsStartUp()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(bool, captionSet);
    QFETCH(QStringList, checked);
    QFETCH(bool, geometrySet);
    // A good Width and a FilePath are stored in every row. The row's key is added to them or
    // overrides them, so the checks can tell whether the geometry step and the navigation ran.
    QMap<QString, QString> values = {{"FilePath", m_folder->path() + "/"}, {"Width", "4500"}};
    values[key] = value;
    storeSettings(values);

    // Built before the window so that it answers the message box raised inside the constructor.
    // Exactly one message is expected, titled with the program name.
    MessageBoxAnswerer answerer;
    frmMain window;
    QCOMPARE(answerer.texts(), QStringList{message});
    QCOMPARE(answerer.titles(), QStringList{ProgramName()});

    QCOMPARE(window.windowTitle(), captionSet ? ProgramName() + QLatin1Char(' ') : QStringLiteral("Murkglass"));
    QCOMPARE(checkedZoomItems(window), checked);
    // The strip position stays 0 in every row, the LBWidth row included, because the bad value is
    // never applied.
    QCOMPARE(window.SplitterPos(), 0.0F);
    // The navigation never ran: the tree and the list are where they start.
    QVERIFY(window.findChild<FileListBox *>("File1")->Path().isEmpty());
    QVERIFY(window.findChild<FolderTree *>("FV")->selectedFolder() != m_folder->path());

    // Every later layout uses the clamped 1500.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The stored Width of 4500 is in effect only in rows where start-up got past the geometry
    // step.
    QCOMPARE(window.TwipsGeometry(&window).width() == 4500, geometrySet);
    // Resizing forces a layout, which clamps the position of 0 up to the left limit of 1500.
    window.resize(800, 500);
    QCOMPARE(twips(window, "imgSplitter").left(), 1500.0);
}

void TestMainWindowStartup::storedProtectionSettingsThatMakeNoSense_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("strong");
    QTest::addColumn<int>("idleMinutes");

    // Only "true" or "1" turn strong protection on; anything else leaves it off. An idle value
    // that is not a number or is negative becomes 0, and one longer than a day is capped at 1440
    // minutes.
    QTest::newRow("strong: written as 1") << "StrongProtection" << "1" << true << 0;
    QTest::newRow("strong: not a switch") << "StrongProtection" << "maybe" << false << 0;
    QTest::newRow("strong: false") << "StrongProtection" << "false" << false << 0;
    QTest::newRow("idle: not a number") << "SessionIdleMinutes" << "soon" << false << 0;
    QTest::newRow("idle: negative") << "SessionIdleMinutes" << "-5" << false << 0;
    QTest::newRow("idle: longer than a day") << "SessionIdleMinutes" << "100000" << false << 24 * 60;
}

// The protection settings came later than the others: a value that makes no sense
// leaves them at what is safe and does not stop the start.
void TestMainWindowStartup::storedProtectionSettingsThatMakeNoSense()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, strong);
    QFETCH(int, idleMinutes);
    // FilePath is stored so the last check can prove that navigation still ran, meaning start-up
    // went on past the odd value.
    storeSettings({{"FilePath", m_folder->path() + "/"}, {key, value}});

    MessageBoxAnswerer answerer;
    frmMain window;
    // No message box is raised, unlike badStoredValueStopsStartUp.
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(window.StrongProtection(), strong);
    QCOMPARE(window.SessionIdleMinutes(), idleMinutes);
    QCOMPARE(window.findChild<FileListBox *>("File1")->Path(), m_folder->path());
}

void TestMainWindowStartup::layoutClampsTheStrip_data()
{
    QTest::addColumn<int>("windowWidth"); // twips, whole pixels
    QTest::addColumn<float>("position");
    QTest::addColumn<double>("stripLeft");

    // The left limit is 1500 and the right limit is width - 1500, for example 9600 - 1500 = 8100.
    // At 2805 wide the right limit is 1305, below 1500, and both narrow rows give 1305, so the
    // right limit is applied last. At 3000 wide the two limits meet at 1500.
    QTest::newRow("inside") << 9600 << 2400.0F << 2400.0;
    QTest::newRow("below 1500") << 9600 << 600.0F << 1500.0;
    QTest::newRow("zero") << 9600 << 0.0F << 1500.0;
    QTest::newRow("near the right edge") << 9600 << 9000.0F << 8100.0;
    QTest::newRow("right limit exactly") << 9600 << 8100.0F << 8100.0;
    // Narrower than 3000: the right limit wins over the left one.
    QTest::newRow("narrow, small position") << 2805 << 600.0F << 1305.0;
    QTest::newRow("narrow, large position") << 2805 << 2400.0F << 1305.0;
    QTest::newRow("3000 wide") << 3000 << 2400.0F << 1500.0;
}

void TestMainWindowStartup::layoutClampsTheStrip()
{
    QFETCH(int, windowWidth);
    QFETCH(float, position);
    QFETCH(double, stripLeft);

    frmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Set before the resize, so the layout triggered by the resize uses it.
    window.setSplitterPos(position);
    // The width asked for is the outer one, frame included.
    const int frameWidth = window.frameGeometry().width() - window.width();
    // For example, 9600 / 15 = 640 pixels wide, less the frame, by 400 pixels (6000 twips) high.
    window.resize(windowWidth / 15 - frameWidth, 6000 / 15);
    QCOMPARE(window.TwipsGeometry(&window).width(), double(windowWidth));

    // Only a copy is clamped.
    QCOMPARE(window.SplitterPos(), position);
    const QRectF strip = twips(window, "imgSplitter");
    QCOMPARE(strip.left(), stripLeft);
    // The strip is always 150 twips, that is 10 pixels, wide.
    QCOMPARE(strip.width(), 150.0);

    // The rest follows the strip: tree and list from 60 to the strip, the viewer
    // from the strip's right edge to 60 before the client's right and bottom edges.
    const QSizeF client = window.TwipsGeometry(window.centralWidget()).size();
    const QRectF tree = twips(window, "FV");
    const QRectF list = twips(window, "File1");
    const QRectF viewer = twips(window, "IV");
    QCOMPARE(tree.left(), 60.0);
    QCOMPARE(tree.right(), stripLeft);
    QCOMPARE(tree.top(), 240.0);
    // Within half a pixel, because twips values that fall between pixels are rounded.
    QVERIFY(qAbs(tree.height() - client.height() / 2) <= kHalfPixel);
    QCOMPARE(list.left(), 60.0);
    QCOMPARE(list.width(), tree.width());
    // A gap of 45 twips, that is 3 pixels, separates the tree from the list.
    QCOMPARE(list.top(), tree.bottom() + 45);
    QCOMPARE(list.bottom(), client.height() - 60);
    QCOMPARE(viewer.left(), stripLeft + 150);
    QCOMPARE(viewer.top(), 240.0);
    QCOMPARE(viewer.right(), client.width() - 60);
    QCOMPARE(viewer.bottom(), client.height() - 60);
    QCOMPARE(strip.top(), 240.0);
    // The strip runs from the top of the tree to the bottom of the list, minus the 45-twip gap.
    QCOMPARE(strip.height(), tree.height() + list.height());
}

void TestMainWindowStartup::draggingTheBar_data()
{
    QTest::addColumn<double>("dropAt"); // twips from the window's left edge
    QTest::addColumn<double>("barLeft");
    QTest::addColumn<float>("splitterPos");
    QTest::addColumn<QString>("saved");

    // Released at 600: the request is kept, the layout and the setting use 1500.
    QTest::newRow("600") << 600.0 << 600.0 << 600.0F << "1500";
    QTest::newRow("3000") << 3000.0 << 3000.0 << 3000.0F << "3000";
    // The bar stops 500 from either edge of the 9600-twip window.
    QTest::newRow("past the left edge") << -450.0 << 495.0 << 495.0F << "1500";
    QTest::newRow("past the right edge") << 9450.0 << 9105.0 << 9105.0F << "8100";
}

void TestMainWindowStartup::draggingTheBar()
{
    QFETCH(double, dropAt);
    QFETCH(double, barLeft);
    QFETCH(float, splitterPos);
    QFETCH(QString, saved);
    {
        frmMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The strip takes the mouse; the bar is only a drag marker.
        auto *strip = window.findChild<QWidget *>("imgSplitter");
        auto *bar = window.findChild<QWidget *>("picSplitter");
        const QRectF stripBefore = window.TwipsGeometry(strip);
        // The middle of the strip, in the strip's own pixel coordinates.
        const QPoint grip(strip->width() / 2, strip->height() / 2);

        // Pressing starts the drag and shows the bar at the strip's left edge. The bar is 75 twips
        // wide and 20 twips shorter than the strip, within half a pixel.
        QTest::mousePress(strip, Qt::LeftButton, {}, grip);
        QVERIFY(window.SplitterDragging());
        QVERIFY(bar->isVisible());
        QCOMPARE(window.TwipsGeometry(bar).left(), stripBefore.left());
        QCOMPARE(window.TwipsGeometry(bar).width(), 75.0);
        QVERIFY(qAbs(window.TwipsGeometry(bar).height() - (stripBefore.height() - 20)) <= kHalfPixel);

        // The drop is given in the strip's local pixels. For 600 with the strip at 1500 that is 40
        // - 100 = -60 pixels.
        const QPoint dropPoint(int(dropAt / 15 - stripBefore.left() / 15), grip.y());
        QTest::mouseMove(strip, dropPoint);
        QCOMPARE(window.TwipsGeometry(bar).left(), barLeft);
        // Nothing else moves during the drag.
        QCOMPARE(window.TwipsGeometry(strip), stripBefore);

        // Releasing ends the drag, hides the bar, stores the bar's position as the request and
        // lays the window out with the clamped value.
        QTest::mouseRelease(strip, Qt::LeftButton, {}, dropPoint);
        QVERIFY(!window.SplitterDragging());
        QVERIFY(!bar->isVisible());
        QCOMPARE(window.SplitterPos(), splitterPos);
        QCOMPARE(window.TwipsGeometry(strip).left(), saved.toDouble());
        window.close();
    }
    // LBWidth is saved as the clamped position, not as the raw SplitterPos.
    QCOMPARE(storedValue("LBWidth"), saved);
}

void TestMainWindowStartup::minimizedWindowMovesOnlyTheStrip()
{
    frmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRectF tree = twips(window, "FV");
    const QRectF viewer = twips(window, "IV");

    // QTRY_VERIFY waits, because minimising goes through the window system and does not finish at
    // once.
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    window.setSplitterPos(3000);
    float position = window.SplitterPos();
    // Called directly while minimised. Only the strip moves to 3000; the tree and the viewer keep
    // the geometry they had before.
    window.ResizeControls(position);
    QCOMPARE(twips(window, "imgSplitter").left(), 3000.0);
    QCOMPARE(twips(window, "FV"), tree);
    QCOMPARE(twips(window, "IV"), viewer);

    // Restoring lays everything out again: the tree now ends at 3000, and the viewer starts 150
    // twips later, at 3150.
    window.showNormal();
    QTRY_VERIFY(!window.isMinimized());
    QCOMPARE(twips(window, "FV").right(), 3000.0);
    QCOMPARE(twips(window, "IV").left(), 3150.0);
}

void TestMainWindowStartup::startRemovesALeftoverViewFile()
{
    // A crashed run leaves its view file in the runtime directory.
    const QString leftover = m_runtime.filePath("del.tmp");
    // Any content will do: only the file's presence is checked.
    QFile file(leftover);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("decrypted picture");
    file.close();

    // Constructing the window is enough to remove the file; it is never shown.
    frmMain window;
    QVERIFY(!QFile::exists(leftover));
}

// Creates the application object, runs every private slot, and reads the moc file that the
// Q_OBJECT class in this .cpp needs.
QTEST_MAIN(TestMainWindowStartup)
#include "tst_mainwindow_startup.moc"
