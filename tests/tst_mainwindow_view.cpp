// Viewing through the main window beyond the zoom commands: the keys that step
// through the files and zoom, the wheel, full screen, the status bar and the lock
// marks of the file list, with real key routing on the offscreen platform.

#include "FileListBox.h"
#include "FolderTree.h"
#include "ImageView.h"
#include "LockMarks.h"
#include "StrongTesting.h"
#include "TestFiles.h"
#include "frmMain.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <memory>

using namespace mainwindow_test;

namespace {

const QString kKey = QStringLiteral("view key");
// The plain pictures of the browsing folder, in list order.
const QStringList kPictures = {"a.png", "b.png", "c.png", "d.png"};

QImage picture(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A PNG padded to an exact file size (a PNG reader stops at its end chunk).
bool savePadded(const QImage &image, const QString &path, qint64 size)
{
    if (!image.save(path, "PNG"))
        return false;
    QByteArray bytes = testutil::readFile(path);
    if (bytes.size() > size)
        return false;
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return testutil::writeFile(path, bytes);
}

QString fieldText(frmMain &window, const char *name)
{
    const auto *field = window.statusBar()->findChild<QLabel *>(QLatin1String(name));
    return field && field->isVisible() ? field->text() : QString();
}

QStringList checkedZoomItems(frmMain &window)
{
    QStringList checked;
    for (const char *name : {"mnuViewZoom50", "mnuViewZoom100", "mnuViewZoom200", "mnuViewZoomFit"})
        if (window.findChild<QAction *>(name)->isChecked())
            checked << QLatin1String(name);
    return checked;
}

void sendWheel(QWidget *target, int delta, Qt::KeyboardModifiers modifiers, QPoint at)
{
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestMainWindowView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void keysStepThroughTheFiles_data();
    void keysStepThroughTheFiles();
    void upAndDownScrollThePane();
    void zoomKeys_data();
    void zoomKeys();
    void wheelStepsAndZooms();
    void fullScreen();
    void statusBar_data();
    void statusBar();
    void lockMarksAppearAndFollowLocking();
    void lockMarksOfAnOldFolderAreDropped();

private:
    ImageView *viewer(frmMain &window) { return window.findChild<ImageView *>("IV"); }
    QWidget *paneViewport(frmMain &window) { return viewer(window)->findChild<QScrollArea *>()->viewport(); }
    void choose(frmMain &window, const QString &folder)
    {
        emit window.findChild<FolderTree *>("FV")->folderChosen(folder);
    }
    QString shownName(frmMain &window)
    {
        const QString shown = viewer(window)->shownFile();
        return shown.isEmpty() ? QString() : QFileInfo(shown).fileName();
    }

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
    QString m_browse;
    QString m_large;
};

void TestMainWindowView::initTestCase()
{
    QVERIFY(m_config.isValid() && m_runtime.isValid() && m_files.isValid());
    isolateUserFolders(m_config, m_runtime);

    m_browse = m_files.filePath("browse");
    QVERIFY(QDir().mkpath(m_browse));
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 0; i < kPictures.size(); ++i)
        QVERIFY(picture({40, 20}, colours[i]).save(m_browse + "/" + kPictures[i]));

    // Pictures larger than any pane, for scrolling and zooming.
    m_large = m_files.filePath("large");
    QVERIFY(QDir().mkpath(m_large));
    QVERIFY(picture({2000, 1500}, Qt::darkCyan).save(m_large + "/big1.png"));
    QVERIFY(picture({2000, 1500}, Qt::darkMagenta).save(m_large + "/big2.png"));

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName());
    settings.setValue("FilePath", m_browse + "/");
    settings.setValue("ZoomFactor", "1");
}

void TestMainWindowView::keysStepThroughTheFiles_data()
{
    QTest::addColumn<QString>("focus"); // list, pane or tree
    QTest::addColumn<int>("startRow");  // -1: nothing selected
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("row");       // selected afterwards
    QTest::addColumn<bool>("shownAgain"); // the selected file was (re)shown by the key

    QTest::newRow("Right in the list") << "list" << 0 << int(Qt::Key_Right) << 1 << true;
    QTest::newRow("Left in the list") << "list" << 2 << int(Qt::Key_Left) << 1 << true;
    QTest::newRow("Space in the pane") << "pane" << 0 << int(Qt::Key_Space) << 1 << true;
    QTest::newRow("Backspace in the pane") << "pane" << 1 << int(Qt::Key_Backspace) << 0 << true;
    QTest::newRow("PageDown in the list") << "list" << 0 << int(Qt::Key_PageDown) << 1 << true;
    QTest::newRow("PageUp in the pane") << "pane" << 3 << int(Qt::Key_PageUp) << 2 << true;
    QTest::newRow("Home in the pane") << "pane" << 2 << int(Qt::Key_Home) << 0 << true;
    QTest::newRow("End in the list") << "list" << 0 << int(Qt::Key_End) << 3 << true;
    QTest::newRow("Home in the tree") << "tree" << 2 << int(Qt::Key_Home) << 0 << true;
    QTest::newRow("Space in the tree") << "tree" << 2 << int(Qt::Key_Space) << 3 << true;
    QTest::newRow("Right at the end stays") << "list" << 3 << int(Qt::Key_Right) << 3 << false;
    QTest::newRow("Left at the start stays") << "pane" << 0 << int(Qt::Key_Left) << 0 << false;
    QTest::newRow("Right, nothing selected: the first") << "list" << -1 << int(Qt::Key_Right) << 0 << true;
    QTest::newRow("Left, nothing selected: the last") << "pane" << -1 << int(Qt::Key_Left) << 3 << true;
    // The list keeps its own keys, the tree opens and closes folders with Left
    // and Right.
    QTest::newRow("Down in the list") << "list" << 1 << int(Qt::Key_Down) << 2 << true;
    QTest::newRow("Right in the tree") << "tree" << 1 << int(Qt::Key_Right) << 1 << false;
}

void TestMainWindowView::keysStepThroughTheFiles()
{
    QFETCH(QString, focus);
    QFETCH(int, startRow);
    QFETCH(int, key);
    QFETCH(int, row);
    QFETCH(bool, shownAgain);

    auto window = openMainWindow();
    FileListBox *files = fileList(*window);
    QCOMPARE(files->Path(), m_browse);
    if (startRow >= 0)
        clickFile(*window, kPictures[startRow]);
    // Something else on show tells whether the key showed the selected file.
    viewer(*window)->showFile(m_large + "/big1.png");
    if (focus == QLatin1String("list"))
        files->setFocus();
    else if (focus == QLatin1String("pane"))
        viewer(*window)->setFocus();
    else
        window->findChild<QWidget *>("FV")->setFocus();
    QVERIFY(QApplication::focusWidget());

    QTest::keyClick(window->windowHandle(), Qt::Key(key));

    QCOMPARE(files->currentRow(), row);
    QCOMPARE(files->FileName(), kPictures[row]);
    QCOMPARE(shownName(*window), shownAgain ? kPictures[row] : QStringLiteral("big1.png"));
}

void TestMainWindowView::upAndDownScrollThePane()
{
    auto window = openMainWindow();
    choose(*window, m_large);
    window->findChild<QAction *>("mnuViewZoom100")->trigger();
    clickFile(*window, "big1.png");
    ImageView *pane = viewer(*window);
    pane->setFocus();
    QCOMPARE(pane->scrollY(), 0);

    QTest::keyClick(window->windowHandle(), Qt::Key_Down);
    QVERIFY(pane->scrollY() > 0);
    QTest::keyClick(window->windowHandle(), Qt::Key_Up);
    QCOMPARE(pane->scrollY(), 0);
    // Scrolling is not stepping.
    QCOMPARE(fileList(*window)->FileName(), QStringLiteral("big1.png"));
    QCOMPARE(shownName(*window), QStringLiteral("big1.png"));
}

void TestMainWindowView::zoomKeys_data()
{
    QTest::addColumn<QString>("startItem");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<double>("scale");       // shown
    QTest::addColumn<int>("zoomMode");
    QTest::addColumn<float>("zoomScale");    // what is saved at close
    QTest::addColumn<QStringList>("checked");

    const QStringList none;
    QTest::newRow("+") << "mnuViewZoom100" << QKeySequence(Qt::Key_Plus) << 1.5 << 0 << 1.0F << none;
    QTest::newRow("-") << "mnuViewZoom100" << QKeySequence(Qt::Key_Minus) << 2.0 / 3 << 0 << 1.0F << none;
    QTest::newRow("=") << "mnuViewZoom100" << QKeySequence(Qt::Key_Equal) << 1.5 << 0 << 1.0F << none;
    QTest::newRow("Ctrl++") << "mnuViewZoom100" << QKeySequence(Qt::CTRL | Qt::Key_Plus) << 1.5 << 0 << 1.0F
                            << none;
    QTest::newRow("+ + lands on 200%") << "mnuViewZoom100" << QKeySequence(Qt::Key_Plus, Qt::Key_Plus) << 2.0
                                       << 7 << 2.0F << QStringList{"mnuViewZoom200"};
    QTest::newRow("- - lands on 50%") << "mnuViewZoom100" << QKeySequence(Qt::Key_Minus, Qt::Key_Minus) << 0.5
                                      << 3 << 0.5F << QStringList{"mnuViewZoom50"};
    QTest::newRow("- from 12.5% stays") << "mnuViewZoom50"
                                        << QKeySequence(Qt::Key_Minus, Qt::Key_Minus, Qt::Key_Minus, Qt::Key_Minus)
                                        << 0.125 << 0 << 0.5F << none;
    QTest::newRow("1") << "mnuViewZoom200" << QKeySequence(Qt::Key_1) << 1.0 << 5 << 1.0F
                       << QStringList{"mnuViewZoom100"};
    QTest::newRow("Ctrl+0") << "mnuViewZoom50" << QKeySequence(Qt::CTRL | Qt::Key_0) << 1.0 << 5 << 1.0F
                            << QStringList{"mnuViewZoom100"};
    // 40x20 fits any pane: fit shows it at 100%.
    QTest::newRow("F") << "mnuViewZoom200" << QKeySequence(Qt::Key_F) << 1.0 << 10 << 1.0F
                       << QStringList{"mnuViewZoomFit"};
    QTest::newRow("Ctrl+9") << "mnuViewZoom50" << QKeySequence(Qt::CTRL | Qt::Key_9) << 1.0 << 10 << 1.0F
                            << QStringList{"mnuViewZoomFit"};
}

void TestMainWindowView::zoomKeys()
{
    QFETCH(QString, startItem);
    QFETCH(QKeySequence, keys);
    QFETCH(double, scale);
    QFETCH(int, zoomMode);
    QFETCH(float, zoomScale);
    QFETCH(QStringList, checked);

    auto window = openMainWindow();
    clickFile(*window, "b.png");
    window->findChild<QAction *>(qPrintable(startItem))->trigger();
    // The list has the focus: its keyboard search must not take the keys.
    fileList(*window)->setFocus();

    QTest::keySequence(window->windowHandle(), keys);

    QCOMPARE(viewer(*window)->shownScale(), scale);
    QCOMPARE(window->ZoomMode(), zoomMode);
    QCOMPARE(window->ZoomScale(), zoomScale);
    QCOMPARE(checkedZoomItems(*window), checked);
    QCOMPARE(fileList(*window)->FileName(), QStringLiteral("b.png"));
    // The next image comes up at the same scale.
    QTest::keyClick(window->windowHandle(), Qt::Key_Right);
    QCOMPARE(shownName(*window), QStringLiteral("c.png"));
    QCOMPARE(viewer(*window)->shownScale(), scale);
}

void TestMainWindowView::wheelStepsAndZooms()
{
    auto window = openMainWindow();
    window->findChild<QAction *>("mnuViewZoom100")->trigger();
    clickFile(*window, "a.png");
    QWidget *viewport = paneViewport(*window);
    const QPoint middle = viewport->rect().center();

    // The picture fits: the wheel goes through the files.
    sendWheel(viewport, -120, Qt::NoModifier, middle);
    QCOMPARE(shownName(*window), QStringLiteral("b.png"));
    sendWheel(viewport, 120, Qt::NoModifier, middle);
    QCOMPARE(shownName(*window), QStringLiteral("a.png"));

    // With Ctrl it zooms, a rung a notch.
    sendWheel(viewport, 240, Qt::ControlModifier, middle);
    QCOMPARE(viewer(*window)->shownScale(), 2.0);
    QCOMPARE(checkedZoomItems(*window), QStringList{"mnuViewZoom200"});

    // A picture larger than the pane scrolls instead.
    choose(*window, m_large);
    clickFile(*window, "big1.png");
    sendWheel(paneViewport(*window), -120, Qt::NoModifier, middle);
    QCOMPARE(shownName(*window), QStringLiteral("big1.png"));
    QVERIFY(viewer(*window)->scrollY() > 0);
}

void TestMainWindowView::fullScreen()
{
    ScriptedPrompt prompt({kKey});
    QRectF before;
    {
        auto window = openMainWindow();
        before = window->TwipsGeometry(window.get());
        window->findChild<QAction *>("mnuModePrivacy")->trigger();
        QCOMPARE(window->PrivacyMode(), 1);
        clickFile(*window, "a.png");
        fileList(*window)->setFocus();
        QWindow *handle = window->windowHandle();

        QTest::keyClick(handle, Qt::Key_F11);
        QVERIFY(window->IsFullScreenView());
        QTRY_COMPARE(window->geometry(), window->screen()->geometry());
        // The image alone, on the whole window, on a dark backdrop.
        for (const char *part : {"FV", "File1", "imgSplitter"})
            QVERIFY2(!window->findChild<QWidget *>(part)->isVisible(), part);
        QVERIFY(!window->menuBar()->isVisible());
        QVERIFY(!window->statusBar()->isVisible());
        QTRY_COMPARE(viewer(*window)->geometry(), window->centralWidget()->rect());
        QCOMPARE(viewer(*window)->geometry().size(), window->size());
        QVERIFY(viewer(*window)->grab().toImage().pixelColor(3, 3).lightness() < 40);

        // The same keys work, the menu items' keys included.
        QTest::keyClick(handle, Qt::Key_Right);
        QCOMPARE(shownName(*window), QStringLiteral("b.png"));
        QTest::keyClick(handle, Qt::Key_Plus);
        QCOMPARE(viewer(*window)->shownScale(), 1.5);
        QTest::keyClick(handle, Qt::Key_1);
        QCOMPARE(window->ZoomMode(), 5);

        // Esc leaves full screen and nothing else.
        QTest::keyClick(handle, Qt::Key_Escape);
        QVERIFY(!window->IsFullScreenView());
        QCOMPARE(window->PrivacyMode(), 1);
        QCOMPARE(shownName(*window), QStringLiteral("b.png"));
        QVERIFY(window->menuBar()->isVisible());
        QVERIFY(fileList(*window)->isVisible());
        QTRY_COMPARE(window->TwipsGeometry(window.get()), before);
        // The focus is back where it was.
        QVERIFY(fileList(*window)->hasFocus());

        // A double click on the image goes in again; closing in full screen saves
        // the window it replaced.
        QTest::mouseDClick(paneViewport(*window), Qt::LeftButton, {}, paneViewport(*window)->rect().center());
        QVERIFY(window->IsFullScreenView());
        QTRY_COMPARE(window->geometry(), window->screen()->geometry());
        window->close();
    }
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName());
    QCOMPARE(settings.value("Width").toDouble(), before.width());
    QCOMPARE(settings.value("Height").toDouble(), before.height());
    QCOMPARE(settings.value("Top").toDouble(), before.top());

    // Outside full screen Esc ends the session and empties the pane.
    auto window = openMainWindow();
    prompt.answerNext({kKey});
    window->findChild<QAction *>("mnuModePrivacy")->trigger();
    clickFile(*window, "a.png");
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QCOMPARE(window->PrivacyMode(), 0);
    QVERIFY(!viewer(*window)->hasImage());
}

void TestMainWindowView::statusBar_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("fileSize");
    QTest::addColumn<QString>("protection");
    QTest::addColumn<QString>("toolTipSays"); // a part of the protection field's tooltip

    // The protected files are their picture and the bytes of the format.
    QTest::newRow("plain") << "p1-plain.png" << "1 of 4" << "5.1 kB" << "" << "";
    QTest::newRow("compatible") << "p2-locked.png" << "2 of 4" << "5.4 kB" << "protected, compatible"
                                << "a 40-bit key that keeps casual viewers out, not a determined attacker";
    QTest::newRow("strong") << "p4-strong.png" << "4 of 4" << "5.4 kB" << "protected, strong"
                            << "Argon2id and the picture has authenticated encryption";
}

void TestMainWindowView::statusBar()
{
    QFETCH(QString, file);
    QFETCH(QString, position);
    QFETCH(QString, fileSize);
    QFETCH(QString, protection);
    QFETCH(QString, toolTipSays);
    const QString folder = m_files.filePath("status");
    if (!QDir(folder).exists()) {
        QVERIFY(QDir().mkpath(folder));
        for (const char *name : {"p1-plain.png", "p2-locked.png", "p3-plain.png", "p4-strong.png"})
            QVERIFY(savePadded(picture({900, 600}, Qt::gray), folder + "/" + name, 5100));
        QCOMPARE(EncryptFile(folder + "/p2-locked.png", kKey), EncryptResult::Locked);
        const QString strong = folder + "/p4-strong.png";
        QVERIFY(testutil::writeFile(strong, testutil::strongLockedBytes(testutil::readFile(strong), kKey)));
    }

    ScriptedPrompt prompt({kKey});
    auto window = openMainWindow();
    choose(*window, folder);
    window->findChild<QAction *>("mnuViewZoom200")->trigger();
    clickFile(*window, file);
    QVERIFY(viewer(*window)->hasImage());

    QCOMPARE(fieldText(*window, "stbPosition"), position);
    QCOMPARE(fieldText(*window, "stbPixels"), QStringLiteral("900 \u00d7 600"));
    QCOMPARE(fieldText(*window, "stbFileSize"), fileSize);
    QCOMPARE(fieldText(*window, "stbZoom"), QStringLiteral("200%"));
    QCOMPARE(fieldText(*window, "stbProtected"), protection);
    const QString toolTip = window->statusBar()->findChild<QLabel *>("stbProtected")->toolTip();
    QVERIFY2(toolTipSays.isEmpty() ? toolTip.isEmpty() : toolTip.contains(toolTipSays), qPrintable(toolTip));

    // The zoom follows a step, and a fitted scale of its own.
    QTest::keyClick(window->windowHandle(), Qt::Key_Plus);
    QCOMPARE(fieldText(*window, "stbZoom"), QStringLiteral("300%"));
    window->findChild<QAction *>("mnuViewZoomFit")->trigger();
    const double fitted = viewer(*window)->shownScale();
    QVERIFY(fitted < 1);
    const QString zoom = fieldText(*window, "stbZoom");
    QVERIFY2(zoom.endsWith('%') && qAbs(zoom.chopped(1).toDouble() - fitted * 100) <= 0.05, qPrintable(zoom));

    // An empty pane says nothing of an image; the place in the list stays.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QCOMPARE(fieldText(*window, "stbPosition"), position);
    for (const char *field : {"stbPixels", "stbFileSize", "stbZoom", "stbProtected"})
        QCOMPARE(fieldText(*window, field), QString());

    // A note of a command shows beside the fields, and the image pane ends above
    // the status bar.
    window->statusBar()->showMessage(QStringLiteral("1 file locked."));
    QVERIFY(window->statusBar()->findChild<QLabel *>("stbPosition")->isVisible());
    const QRect pane(viewer(*window)->mapTo(window.get(), QPoint(0, 0)), viewer(*window)->size());
    QVERIFY(pane.bottom() < window->statusBar()->geometry().top());
    QVERIFY(window->statusBar()->findChild<QLabel *>("stbPosition")->x() > 150);
}

void TestMainWindowView::lockMarksAppearAndFollowLocking()
{
    // Plain, compatible, plain, compatible, strong, and a version this build does
    // not know.
    const QString folder = m_files.filePath("marks");
    QVERIFY(QDir().mkpath(folder));
    for (const char *name : {"m1.png", "m2.png", "m3.png", "m4.png", "m5.png"})
        QVERIFY(picture({30, 30}, Qt::white).save(folder + "/" + name));
    for (const char *name : {"m2.png", "m4.png"})
        QCOMPARE(EncryptFile(folder + "/" + name, kKey), EncryptResult::Locked);
    QVERIFY(testutil::writeFile(folder + "/m5.png",
                                testutil::strongLockedBytes(testutil::readFile(folder + "/m5.png"), kKey)));
    QVERIFY(testutil::writeFile(folder + "/m6.png", QByteArray("RORUDUVEDA 003") + QByteArray(300, ' ')));

    MessageBoxAnswerer answerer;
    ScriptedPrompt prompt;
    auto window = openMainWindow();
    choose(*window, folder);
    FileListBox *files = fileList(*window);
    auto *marks = files->findChild<LockMarks *>();
    QVERIFY(marks);
    using State = LockMarks::State;
    const auto states = [&] {
        QList<State> seen;
        for (int i = 0; i < files->ListCount(); ++i)
            seen << marks->state(files->List(i));
        return seen;
    };
    QTRY_VERIFY(!states().contains(State::Unknown));
    QCOMPARE(states(), QList<State>({State::Plain, State::Compatible, State::Plain, State::Compatible, State::Strong,
                                     State::NewerVersion}));

    // The mark is drawn before the name of a protected file only, one for each
    // format; the names stay in line. Looked at without the selection's highlight
    // and focus frame.
    const auto markArea = [&](int row) {
        files->clearSelection();
        window->findChild<QWidget *>("FV")->setFocus();
        const QRect rect = files->visualItemRect(files->item(row));
        return files->viewport()->grab(QRect(rect.left() + 2, rect.top() + 2, 20, rect.height() - 4)).toImage();
    };
    QVERIFY(markArea(0) == markArea(2));
    QVERIFY(markArea(1) == markArea(3));
    const QList<int> eachKind = {0, 1, 4, 5};
    for (int a : eachKind)
        for (int b : eachKind)
            QVERIFY2(a == b || markArea(a) != markArea(b), qPrintable(QStringLiteral("rows %1 and %2").arg(a).arg(b)));

    // Each protected row's tooltip says what its format holds against.
    // A tooltip shown replaces the one on show; the plain row is asked first.
    const auto rowToolTip = [&](int row) -> QString {
        const QPoint at = files->visualItemRect(files->item(row)).center();
        QHelpEvent event(QEvent::ToolTip, at, files->viewport()->mapToGlobal(at));
        QApplication::sendEvent(files->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(rowToolTip(0), QString());
    QVERIFY2(rowToolTip(1).contains("a 40-bit key that keeps casual viewers out, not a determined attacker"),
             qPrintable(rowToolTip(1)));
    QVERIFY2(rowToolTip(4).contains("Argon2id"), qPrintable(rowToolTip(4)));
    QVERIFY2(rowToolTip(5).contains("newer version"), qPrintable(rowToolTip(5)));
    QToolTip::hideText();

    // Locking a file marks it at once, unlocking takes the mark away again.
    prompt.answerNext({kKey, kKey});
    clickFile(*window, "m1.png");
    window->findChild<QAction *>("mnuFileLockFile")->trigger();
    waitForFileCommand(*window);
    QVERIFY(IsEncryptedFile(folder + "/m1.png"));
    QCOMPARE(marks->state("m1.png"), State::Compatible);
    QCOMPARE(fieldText(*window, "stbProtected"), QStringLiteral("protected, compatible"));
    QVERIFY(markArea(0) == markArea(1));

    prompt.answerNext({kKey, kKey});
    clickFile(*window, "m1.png");
    window->findChild<QAction *>("mnuFileUnlockFile")->trigger();
    waitForFileCommand(*window);
    QVERIFY(!IsEncryptedFile(folder + "/m1.png"));
    QCOMPARE(marks->state("m1.png"), State::Plain);
    QCOMPARE(fieldText(*window, "stbProtected"), QString());
    QVERIFY(markArea(0) == markArea(2));

    // Locked in the strong format, it takes the strong mark.
    window->setStrongProtection(true);
    prompt.answerNext({kKey});
    clickFile(*window, "m1.png");
    window->findChild<QAction *>("mnuFileLockFile")->trigger();
    waitForFileCommand(*window);
    QCOMPARE(marks->state("m1.png"), State::Strong);
    QCOMPARE(fieldText(*window, "stbProtected"), QStringLiteral("protected, strong"));
    QVERIFY(markArea(0) == markArea(4));
    window->setStrongProtection(false);

    // A folder job marks every file it locks; the others keep their marks.
    prompt.answerNext({kKey});
    window->findChild<QAction *>("mnuFileLockDirectory")->trigger();
    waitForFolderJob(*window);
    QCOMPARE(states(), QList<State>({State::Strong, State::Compatible, State::Compatible, State::Compatible,
                                     State::Strong, State::NewerVersion}));
    QCOMPARE(answerer.texts(), QStringList());
}

void TestMainWindowView::lockMarksOfAnOldFolderAreDropped()
{
    // The same name, protected in one folder and plain in the other.
    const QString locked = m_files.filePath("old-locked");
    const QString plain = m_files.filePath("new-plain");
    for (const QString &folder : {locked, plain}) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(picture({30, 30}, Qt::white).save(folder + "/same.png"));
    }
    QCOMPARE(EncryptFile(locked + "/same.png", kKey), EncryptResult::Locked);

    auto window = openMainWindow();
    choose(*window, locked);
    FileListBox *files = fileList(*window);
    auto *marks = files->findChild<LockMarks *>();
    // The row is painted, the question goes to the worker and its answer waits in
    // the queue while the other folder is chosen.
    files->doItemsLayout();
    files->repaint();
    QCoreApplication::sendPostedEvents(marks, QEvent::MetaCall);
    QTest::qSleep(200);
    QCOMPARE(marks->state("same.png"), LockMarks::State::Unknown);
    choose(*window, plain);

    QTRY_VERIFY(marks->state("same.png") != LockMarks::State::Unknown);
    QTest::qWait(50);
    QCOMPARE(marks->state("same.png"), LockMarks::State::Plain);
}

QTEST_MAIN(TestMainWindowView)
#include "tst_mainwindow_view.moc"
