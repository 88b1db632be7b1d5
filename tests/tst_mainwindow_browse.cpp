// Browsing and viewing through the main window: the file list, showing plain and
// protected images, the zoom commands and the window's keys, with real event
// delivery on the offscreen platform.

#include "CursorProbePlugin.h"
#include "FileReplace.h"
#include "core_testutil.h"
#include "FileListBox.h"
#include "FileNames.h"
#include "FolderTree.h"
#include "ImageView.h"
#include "KeyPrompt.h"
#include "MemoryFolder.h"
#include "ViewFile.h"
#include "frmMain.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QScopeGuard>
#include <QtPlugin>
#include <QtTest>

#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mainwindow_test;

Q_IMPORT_PLUGIN(CursorProbePlugin)

namespace {

const QString kRightKey = QStringLiteral("right key");
const QString kWrongKey = QStringLiteral("wrong key");
// A picture twice as wide as high, so a quarter turn shows in its shape.
QImage widePicture()
{
    QImage image(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 12, 90));
    return image;
}

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// A file whose name is the given bytes, which need not be valid text.
bool touchRaw(const QString &folder, const QByteArray &name)
{
    const int fd = ::open((QFile::encodeName(folder) + '/' + name).constData(), O_WRONLY | O_CREAT, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// True when the view file holds no decrypted image any more.
bool viewFileEmpty(const QString &path)
{
    return !QFile::exists(path) || QFileInfo(path).size() == 0;
}

} // namespace

class TestMainWindowBrowse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void listShowsImageFilesInNaturalOrder();
    void aNameThatIsNotTextIsShownWhenChosen();
    void choosingAFolderClearsThePane();
    void listFollowsTheFolder();
    void keyDialogBelongsToTheWindow();
    void busyWhileAProtectedImageIsPrepared();
    void unreadableFolderGivesEmptyList_data();
    void unreadableFolderGivesEmptyList();
    void refreshReadsTheFolderAgain();
    void openingAFolderClearsTheLeftoverOfAKilledUnlock();
    void clickingAFileShowsIt_data();
    void clickingAFileShowsIt();
    void aFileThatCannotBeShownSaysWhy_data();
    void aFileThatCannotBeShownSaysWhy();
    void viewFileIsEmptiedAfterViewing_data();
    void viewFileIsEmptiedAfterViewing();
    void eachUserActionShowsOnce_data();
    void eachUserActionShowsOnce();
    void bracketKeysTurnTheImageWhileTheListHasFocus();
    void fullStopDeletesNothing();
    void zoomCommands_data();
    void zoomCommands();

private:
    static std::unique_ptr<frmMain> openWindow() { return openMainWindow(); }
    FileListBox *list(frmMain &window) { return fileList(window); }
    ImageView *viewer(frmMain &window) { return window.findChild<ImageView *>("IV"); }

    QTemporaryDir m_config;
    QTemporaryDir m_runtime{testutil::memoryFolderTemplate()};
    QTemporaryDir m_files;
    QString m_viewFolder;
};

void TestMainWindowBrowse::initTestCase()
{
    QVERIFY(m_config.isValid() && m_runtime.isValid() && m_files.isValid());
    isolateUserFolders(m_config, m_runtime);

    // The viewing folder: plain pictures, two protected ones, and a picture whose
    // name starts with "]" so a list that got the key would jump to it.
    m_viewFolder = m_files.filePath("view");
    QVERIFY(QDir().mkpath(m_viewFolder));
    const QImage picture = widePicture();
    for (const char *name : {"plain.png", "plain2.png", "]note.png", "locked.png", "locked2.png", "locked3.png"})
        QVERIFY(picture.save(m_viewFolder + "/" + name));
    for (const char *name : {"locked.png", "locked2.png", "locked3.png"})
        QCOMPARE(EncryptFile(m_viewFolder + "/" + name, kRightKey), EncryptResult::Locked);

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName());
    settings.setValue("FilePath", m_viewFolder + "/");
}

void TestMainWindowBrowse::cleanup()
{
    ViewFile::setInMemoryAllowed(true);
}

void TestMainWindowBrowse::listShowsImageFilesInNaturalOrder()
{
    const QString folder = m_files.filePath("listing");
    QVERIFY(QDir().mkpath(folder + "/sub.jpg"));
    for (const char *name : {"img10.jpg", "img2.JPG", "Img1.png", "b.TIFF", "c.psd", "d.ico", "e.gif", "f.bmp",
                             "g.tif", ".hidden.jpg", "notes.txt", "photo.jpeg", "png", "a.png.bak", "h.JPEG",
                             "i.jpe", "j.webp", "k.jfif", "l.WEBP"})
        QVERIFY(touch(folder + "/" + name));
    // A name that is not valid text: listed like any other, and marked.
    QVERIFY(touchRaw(folder, "m\xff\xfe.jpg"));
    QVERIFY(::symlink("img10.jpg", QFile::encodeName(folder + "/n-link.png").constData()) == 0);
    QVERIFY(::symlink("gone.jpg", QFile::encodeName(folder + "/o-broken.png").constData()) == 0);

    auto window = openWindow();
    viewer(*window)->showFile(m_viewFolder + "/plain.png");
    emit window->findChild<FolderTree *>("FV")->folderChosen(folder);

    FileListBox *files = list(*window);
    QCOMPARE(files->Path(), folder);
    QStringList shown;
    QList<bool> text;
    for (int i = 0; i < files->ListCount(); ++i) {
        shown << files->item(i)->text();
        text << files->ListedNameIsText(i);
    }
    QCOMPARE(shown, QStringList({"b.TIFF", "c.psd", "d.ico", "e.gif", "f.bmp", "g.tif", "h.JPEG", "i.jpe",
                                 "Img1.png", "img2.JPG", "img10.jpg", "j.webp", "k.jfif", "l.WEBP",
                                 "m\uFFFD\uFFFD.jpg", "n-link.png", "photo.jpeg"}));
    QCOMPARE(text.count(false), 1);
    const int notText = int(shown.indexOf("m\uFFFD\uFFFD.jpg"));
    QVERIFY(!text.at(notText));
    // Marked, saying why, not greyed: it can be shown and locked.
    const QListWidgetItem *marked = files->item(notText);
    QVERIFY(marked->font().italic());
    QVERIFY(marked->toolTip().contains("not valid text"));
    QVERIFY(!files->item(0)->font().italic());
    QCOMPARE(marked->foreground().color(), files->item(0)->foreground().color());
    // The name the list hands out leads to the file's very bytes; every other name is
    // the text shown.
    QCOMPARE(FileNameBytes(files->List(notText)), QByteArray("m\xff\xfe.jpg"));
    for (int i = 0; i < files->ListCount(); ++i) {
        if (i != notText)
            QCOMPARE(files->List(i), shown.at(i));
    }
    // Choosing a folder selects nothing, and the picture of the folder left goes.
    QCOMPARE(files->FileName(), QString());
    QVERIFY(!viewer(*window)->hasImage());
}

// A name that is not valid text is shown by its bytes like any other file; the
// status bar says what is odd about it, and no box stops keyboard browsing.
void TestMainWindowBrowse::aNameThatIsNotTextIsShownWhenChosen()
{
    const QString folder = m_files.filePath("bad-name");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(m_viewFolder + "/plain.png", folder + "/a.png"));
    QVERIFY(touchRaw(folder, "b\xff.png"));
    QFile picture(m_viewFolder + "/plain.png");
    QVERIFY(picture.open(QIODevice::ReadOnly));
    const QByteArray bytes = picture.readAll();
    {
        const int fd = ::open((QFile::encodeName(folder) + "/b\xff.png").constData(), O_WRONLY | O_TRUNC);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    QVERIFY(QFile::copy(m_viewFolder + "/plain2.png", folder + "/c.png"));
    // Protected under the session's key, by the bytes of its name.
    QVERIFY(touchRaw(folder, "d\xfe.png"));
    {
        const QString path = folder + "/" + FileNameText("d\xfe.png");
        const int fd = ::open(FileNameBytes(path).constData(), O_WRONLY | O_TRUNC);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        QCOMPARE(EncryptFile(path, kRightKey), EncryptResult::Locked);
    }

    MessageBoxAnswerer answerer;
    ScriptedPrompt prompt({kRightKey});
    auto window = openWindow();
    emit window->findChild<FolderTree *>("FV")->folderChosen(folder);
    clickFile(*window, "a.png");
    QVERIFY(viewer(*window)->hasImage());
    clickFile(*window, "b\uFFFD.png");
    QVERIFY(answerer.texts().isEmpty());
    QVERIFY(viewer(*window)->hasImage());
    QCOMPARE(FileNameBytes(viewer(*window)->shownFile()), QFile::encodeName(folder) + "/b\xff.png");
    QCOMPARE(window->statusBar()->currentMessage(),
             u"The name of this file is not valid text: each \uFFFD in it stands for a byte that is not."_qs);
    // The keys go on: to the next file, then to the protected one, whose key is asked for.
    list(*window)->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_Down);
    QTRY_VERIFY_WITH_TIMEOUT(!window->ShowPending(), 20000);
    QCOMPARE(viewer(*window)->shownFile(), folder + "/c.png");
    QVERIFY(viewer(*window)->hasImage());
    QTest::keyClick(window->windowHandle(), Qt::Key_Down);
    QTRY_VERIFY_WITH_TIMEOUT(!window->ShowPending(), 20000);
    QCOMPARE(prompt.prefills.size(), 1);
    QVERIFY(viewer(*window)->hasImage());
    QVERIFY(answerer.texts().isEmpty());
    QCOMPARE(window->statusBar()->currentMessage(),
             u"The name of this file is not valid text: each \uFFFD in it stands for a byte that is not."_qs);
}

void TestMainWindowBrowse::choosingAFolderClearsThePane()
{
    // A decrypted picture above all must not stay once its folder is left.
    ScriptedPrompt prompt({kRightKey});
    auto window = openWindow();
    clickFile(*window, "locked.png");
    QVERIFY(viewer(*window)->hasImage());
    emit window->findChild<FolderTree *>("FV")->folderChosen(m_files.path());
    QVERIFY(!viewer(*window)->hasImage());
    QVERIFY(viewer(*window)->shownFile().isEmpty());
}

void TestMainWindowBrowse::listFollowsTheFolder()
{
    const QString folder = m_files.filePath("following");
    QVERIFY(QDir().mkpath(folder));
    for (const char *name : {"a.png", "b.png", "c.png"})
        QVERIFY(QFile::copy(m_viewFolder + "/plain.png", folder + "/" + name));
    auto window = openWindow();
    emit window->findChild<FolderTree *>("FV")->folderChosen(folder);
    FileListBox *files = list(*window);
    clickFile(*window, "b.png");
    auto names = [&] {
        QStringList all;
        for (int i = 0; i < files->ListCount(); ++i)
            all << files->List(i);
        return all;
    };

    // Other programs add, remove and rename files: no F5 needed, and the selected
    // file stays selected, without being shown again.
    QVERIFY(touch(folder + "/d.png"));
    QVERIFY(QFile::remove(folder + "/a.png"));
    QVERIFY(QFile::rename(folder + "/c.png", folder + "/0.png"));
    QTRY_COMPARE(names(), QStringList({"0.png", "b.png", "d.png"}));
    QCOMPARE(files->FileName(), QStringLiteral("b.png"));
    QCOMPARE(viewer(*window)->shownFile(), folder + "/b.png");

    // The selected file itself renamed: nothing is selected any more.
    QVERIFY(QFile::rename(folder + "/b.png", folder + "/e.png"));
    QTRY_COMPARE(names(), QStringList({"0.png", "d.png", "e.png"}));
    QCOMPARE(files->FileName(), QString());

    // Another folder is followed instead.
    emit window->findChild<FolderTree *>("FV")->folderChosen(m_viewFolder);
    QVERIFY(touch(folder + "/f.png"));
    QVERIFY(touch(m_viewFolder + "/zz-new.png"));
    QTRY_VERIFY(names().contains("zz-new.png"));
    QVERIFY(!names().contains("f.png"));
    QVERIFY(QFile::remove(m_viewFolder + "/zz-new.png"));
    QTRY_VERIFY(!names().contains("zz-new.png"));
}

void TestMainWindowBrowse::keyDialogBelongsToTheWindow()
{
    // With a parent the dialog is the window's transient and stays out of the task
    // bar.
    auto window = openWindow();
    QWidget *owner = nullptr;
    QWindow *transientParent = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        owner = modal->parentWidget();
        transientParent = modal->windowHandle()->transientParent();
        modal->close();
    });
    poll.start(10);
    clickFile(*window, "locked.png");
    QCOMPARE(owner, window.get());
    QCOMPARE(transientParent, window->windowHandle());
    QVERIFY(!viewer(*window)->hasImage());
}

void TestMainWindowBrowse::unreadableFolderGivesEmptyList_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no permission") << "closed";
    QTest::newRow("gone") << "gone";
    QTest::newRow("a file") << "file";
}

void TestMainWindowBrowse::unreadableFolderGivesEmptyList()
{
    QFETCH(QString, kind);
    const QString folder = m_files.filePath("unreadable-" + kind);
    if (kind == QLatin1String("closed")) {
        if (::geteuid() == 0)
            QSKIP("root reads every folder");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(touch(folder + "/inside.jpg"));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions()));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(touch(folder));
    }

    MessageBoxAnswerer answerer;
    auto window = openWindow();
    emit window->findChild<FolderTree *>("FV")->folderChosen(m_viewFolder);
    QVERIFY(list(*window)->ListCount() > 0);
    emit window->findChild<FolderTree *>("FV")->folderChosen(folder);
    QCOMPARE(list(*window)->Path(), folder);
    QCOMPARE(list(*window)->ListCount(), 0);
    QTest::qWait(60);
    QCOMPARE(answerer.texts(), QStringList());
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestMainWindowBrowse::openingAFolderClearsTheLeftoverOfAKilledUnlock()
{
    // An unlock killed between naming its new file and the rename leaves the whole
    // plain picture in a hidden file beside the locked one. Only looking at the
    // folder afterwards (no lock or unlock in it) must remove it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("photo.png"));
    QImage image(QSize(30, 20), QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QVERIFY(image.save(path));
    QCOMPARE(EncryptFile(path, QStringLiteral("key")), EncryptResult::Locked);
    const auto killedUnlock = [&] {
        setReplaceCheckpoint([] { ::raise(SIGKILL); });
        return int(DecryptFile(path, QStringLiteral("key")));
    };
    QCOMPARE(coretest::runInChild(killedUnlock), -1);
    const auto leftovers = [&] {
        QStringList found;
        for (const QString &name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden))
            if (isTemporaryName(QFile::encodeName(name)))
                found << name;
        return found;
    };
    QCOMPARE(leftovers().size(), 1);
    QVERIFY(IsEncryptedFile(path));

    auto window = openMainWindow();
    window->NavigateToPath(folder.path());
    QCOMPARE(fileList(*window)->ListCount(), 1);
    QCOMPARE(leftovers(), QStringList());
    QVERIFY(IsEncryptedFile(path));
}

void TestMainWindowBrowse::refreshReadsTheFolderAgain()
{
    const QString folder = m_files.filePath("refresh");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(touch(folder + "/first.png"));
    auto window = openWindow();
    emit window->findChild<FolderTree *>("FV")->folderChosen(folder);
    QCOMPARE(list(*window)->ListCount(), 1);

    QVERIFY(touch(folder + "/second.png"));
    QCOMPARE(list(*window)->ListCount(), 1);
    QTest::keyClick(window->windowHandle(), Qt::Key_F5);
    QCOMPARE(list(*window)->ListCount(), 2);
    QCOMPARE(list(*window)->List(1), QStringLiteral("second.png"));
}

void TestMainWindowBrowse::clickingAFileShowsIt_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sessionKey"); // "" for no session
    QTest::addColumn<QStringList>("answers"); // to the key dialog of the file
    QTest::addColumn<QStringList>("prefills"); // what each key dialog offered
    // What each key dialog said inside it: a key typed in it did not open the file.
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<bool>("shown");

    const QString didNotOpen = QStringLiteral("This key does not open the file. Try again.");
    const QStringList none;
    QTest::newRow("plain, no session") << "plain.png" << "" << none << none << none << true;
    QTest::newRow("plain, session") << "plain.png" << kWrongKey << none << none << none << true;
    QTest::newRow("protected, session key opens it") << "locked.png" << kRightKey << none << none << none << true;
    QTest::newRow("protected, no session, wrong then right key")
        << "locked.png" << "" << QStringList{kWrongKey, kRightKey} << QStringList{"", kWrongKey}
        << QStringList{"", didNotOpen} << true;
    QTest::newRow("protected, two wrong keys, then cancel")
        << "locked.png" << "" << QStringList{kWrongKey, "worse", kCancel} << QStringList{"", kWrongKey, "worse"}
        << QStringList{"", didNotOpen, didNotOpen} << false;
    // The session's key was not typed in the dialog: the question comes without a word.
    QTest::newRow("protected, wrong session key")
        << "locked.png" << kWrongKey << QStringList{kRightKey} << QStringList{kWrongKey} << QStringList{""} << true;
    QTest::newRow("protected, cancel") << "locked.png" << "" << QStringList{kCancel} << QStringList{""}
                                       << QStringList{""} << false;
    QTest::newRow("protected, session, cancel")
        << "locked.png" << kWrongKey << QStringList{kCancel} << QStringList{kWrongKey} << QStringList{""} << false;
}

void TestMainWindowBrowse::clickingAFileShowsIt()
{
    QFETCH(QString, file);
    QFETCH(QString, sessionKey);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, prefills);
    QFETCH(QStringList, notices);
    QFETCH(bool, shown);

    MessageBoxAnswerer answerer;
    ScriptedPrompt prompt;
    auto window = openWindow();
    if (!sessionKey.isEmpty()) {
        prompt.answerNext({sessionKey});
        window->findChild<QAction *>("mnuModePrivacy")->trigger();
        QCOMPARE(window->SessionKey(), sessionKey);
        prompt.forget();
    }
    // Something on show first: a click clears it before the new file is prepared.
    viewer(*window)->showFile(m_viewFolder + "/plain2.png");

    prompt.answerNext(answers);
    clickFile(*window, file);

    QCOMPARE(prompt.prefills, prefills);
    QCOMPARE(prompt.doubleEntries, QList<bool>(prefills.size(), false));
    QCOMPARE(prompt.notices, notices);
    QCOMPARE(viewer(*window)->hasImage(), shown);
    if (shown) {
        const bool isProtected = file.startsWith(QLatin1String("locked"));
        QCOMPARE(viewer(*window)->shownFile(), isProtected ? ViewFile::path() : m_viewFolder + "/" + file);
        QCOMPARE(viewer(*window)->zoomCode(), window->ZoomMode());
        QCOMPARE(viewer(*window)->decodedSize(), QSize(40, 20));
    }
    // A key typed for one file never becomes the session's key.
    QCOMPARE(window->SessionKey(), sessionKey);
    QVERIFY(viewFileEmpty(ViewFile::path()));
    // Cancel and wrong keys bring no message box.
    QCOMPARE(answerer.texts(), QStringList());
}

void TestMainWindowBrowse::aFileThatCannotBeShownSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("notice");
    QTest::newRow("plain, too large") << "large plain" << "This file cannot be shown: it is too large.";
    QTest::newRow("protected, too large") << "large protected" << "This file cannot be shown: it is too large.";
    QTest::newRow("header declares too many pixels") << "huge dimensions"
                                                     << "This file cannot be shown: it is too large.";
    QTest::newRow("protected, header declares too many pixels")
        << "huge dimensions protected" << "This file cannot be shown: it is too large.";
    QTest::newRow("fifo") << "fifo" << "This file cannot be shown: it is not a regular file.";
    QTest::newRow("protected, no memory file")
        << "no memory"
        << "This protected image cannot be shown: there is no place in memory to decrypt it without writing it to "
           "disk.";
}

void TestMainWindowBrowse::aFileThatCannotBeShownSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, notice);
    const QString folder = m_files.filePath("unshowable-" + kind);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/picture.png";
    // Sizes over the pane's limit come from sparse files: nothing is really written.
    constexpr qint64 kOverLimit = qint64(600) << 20;
    if (kind == QLatin1String("large plain")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray("\x89PNG\r\n\x1a\n")) == 8 && file.resize(kOverLimit));
    } else if (kind == QLatin1String("large protected")) {
        QVERIFY(QFile::copy(m_viewFolder + "/locked.png", path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(kOverLimit));
    } else if (kind.startsWith(QLatin1String("huge dimensions"))) {
        QVERIFY(QFile::copy(QStringLiteral(MURKGLASS_TEST_DATA "/images/huge.png"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        if (kind.endsWith(QLatin1String("protected")))
            QCOMPARE(EncryptFile(path, kRightKey), EncryptResult::Locked);
    } else if (kind == QLatin1String("fifo")) {
        // Listed as a picture, then replaced by a FIFO before it is chosen.
        QVERIFY(QFile::copy(m_viewFolder + "/plain.png", path));
    } else {
        QVERIFY(QFile::copy(m_viewFolder + "/locked.png", path));
        // No anonymous memory file, and a runtime folder on disk: the plain image may
        // go nowhere.
        QTemporaryDir onDisk(QDir::currentPath() + "/runtime-XXXXXX");
        if (testutil::isInMemory(onDisk.path()))
            QSKIP("the working folder is in memory");
        QVERIFY(QFile::setPermissions(onDisk.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner));
        ViewFile::setInMemoryAllowed(false);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(onDisk.path()));
    }
    const auto restore = qScopeGuard([this] {
        ViewFile::setInMemoryAllowed(true);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    });

    MessageBoxAnswerer answerer;
    ScriptedPrompt prompt;
    prompt.answerNext({kRightKey});
    auto window = openWindow();
    emit window->findChild<FolderTree *>("FV")->folderChosen(folder);
    viewer(*window)->showFile(m_viewFolder + "/plain.png");
    if (kind == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    clickFile(*window, "picture.png");

    QVERIFY(!viewer(*window)->hasImage());
    QCOMPARE(viewer(*window)->notice(), notice);
    QCOMPARE(answerer.texts(), QStringList());
    QVERIFY(viewFileEmpty(ViewFile::path()));
}

void TestMainWindowBrowse::viewFileIsEmptiedAfterViewing_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::newRow("in memory") << true;
    QTest::newRow("runtime directory") << false;
}

void TestMainWindowBrowse::viewFileIsEmptiedAfterViewing()
{
    QFETCH(bool, inMemory);
    if (!inMemory && !testutil::isInMemory(m_runtime.path()))
        QSKIP("No memory file system for the runtime directory: a protected image is not shown there");
    ViewFile::setInMemoryAllowed(inMemory);

    ScriptedPrompt prompt({kRightKey});
    auto window = openWindow();
    clickFile(*window, "locked.png");
    QVERIFY(viewer(*window)->hasImage());
    const QString viewFile = viewer(*window)->shownFile();
    QCOMPARE(viewFile, ViewFile::path());
    QCOMPARE(viewFile.startsWith(m_runtime.path()), !inMemory);
    QVERIFY(viewFileEmpty(viewFile));
    if (!inMemory)
        QVERIFY(!QFile::exists(viewFile));
    // The protected file itself is untouched.
    QVERIFY(IsEncryptedFile(m_viewFolder + "/locked.png"));

    // Closing empties the pane.
    window->close();
    QVERIFY(!viewer(*window)->hasImage());
    QVERIFY(viewFileEmpty(viewFile));
}

void TestMainWindowBrowse::eachUserActionShowsOnce_data()
{
    // Every file of the folder is protected and every key dialog is cancelled,
    // so the number of dialogs is the number of times a file was shown.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("dialogs");

    QTest::newRow("click another file") << "click" << 1;
    QTest::newRow("click the selected file again") << "click again" << 1;
    QTest::newRow("down arrow") << "down" << 1;
    QTest::newRow("end") << "end" << 1;
    QTest::newRow("page down") << "page down" << 1;
    QTest::newRow("down arrow on the last file") << "down at end" << 0;
    QTest::newRow("focus only") << "focus" << 0;
    // Tabbed into, the list has no file current: the first key lands on the first
    // file and shows it. Space goes to the next image, which from nowhere is the first.
    QTest::newRow("tab in, down arrow") << "tab down" << 1;
    QTest::newRow("tab in, home") << "tab home" << 1;
    QTest::newRow("tab in, space") << "tab space" << 1;
}

void TestMainWindowBrowse::eachUserActionShowsOnce()
{
    QFETCH(QString, action);
    QFETCH(int, dialogs);
    const QString folder = m_files.filePath("protected");
    if (!QDir(folder).exists()) {
        QVERIFY(QDir().mkpath(folder));
        for (const char *name : {"p1.png", "p2.png", "p3.png"}) {
            QVERIFY(QFile::copy(m_viewFolder + "/locked.png", folder + "/" + name));
        }
    }

    ScriptedPrompt prompt;
    auto window = openWindow();
    emit window->findChild<FolderTree *>("FV")->folderChosen(folder);
    FileListBox *files = list(*window);
    QCOMPARE(files->ListCount(), 3);
    // Start from the first file selected, then forget its dialog.
    clickFile(*window, "p1.png");
    QCOMPARE(prompt.prefills.size(), 1);
    files->setFocus();
    prompt.forget();

    QWindow *handle = window->windowHandle();
    if (action == QLatin1String("click"))
        clickFile(*window, "p3.png");
    else if (action == QLatin1String("click again"))
        clickFile(*window, "p1.png");
    else if (action == QLatin1String("down"))
        QTest::keyClick(handle, Qt::Key_Down);
    else if (action == QLatin1String("end"))
        QTest::keyClick(handle, Qt::Key_End);
    else if (action == QLatin1String("page down"))
        QTest::keyClick(handle, Qt::Key_PageDown);
    else if (action == QLatin1String("down at end")) {
        clickFile(*window, "p3.png");
        prompt.forget();
        QTest::keyClick(handle, Qt::Key_Down);
    } else if (action.startsWith(QLatin1String("tab "))) {
        emit window->findChild<FolderTree *>("FV")->folderChosen(folder);
        window->findChild<QWidget *>("FV")->setFocus();
        files->setFocus(Qt::TabFocusReason);
        QVERIFY(files->hasFocus());
        const Qt::Key key = action.endsWith(QLatin1String("down")) ? Qt::Key_Down
                            : action.endsWith(QLatin1String("home")) ? Qt::Key_Home
                                                                     : Qt::Key_Space;
        QTest::keyClick(handle, key);
        // Whatever is selected now is what is on show (or was asked for).
        QCOMPARE(files->FileName(), dialogs ? QStringLiteral("p1.png") : QString());
    } else if (action == QLatin1String("focus")) {
        // A fresh list that gets the focus selects nothing by itself.
        emit window->findChild<FolderTree *>("FV")->folderChosen(folder);
        window->findChild<QWidget *>("FV")->setFocus();
        files->setFocus(Qt::TabFocusReason);
        QVERIFY(files->hasFocus());
        QTest::qWait(20);
    }
    QCOMPARE(prompt.prefills.size(), dialogs);
}

void TestMainWindowBrowse::bracketKeysTurnTheImageWhileTheListHasFocus()
{
    auto window = openWindow();
    clickFile(*window, "plain.png");
    FileListBox *files = list(*window);
    files->setFocus();
    QVERIFY(files->hasFocus());
    ImageView *pane = viewer(*window);
    QCOMPARE(pane->imageGeometry().size(), QSize(40, 20));
    QWindow *handle = window->windowHandle();

    // One key, one quarter turn: a key handled twice would turn the picture back
    // to its first shape.
    QTest::keyClick(handle, Qt::Key_BracketRight);
    QCOMPARE(pane->imageGeometry().size(), QSize(20, 40));
    QTest::keyClick(handle, Qt::Key_BracketLeft);
    QCOMPARE(pane->imageGeometry().size(), QSize(40, 20));
    QTest::keyClick(handle, Qt::Key_BracketLeft);
    QCOMPARE(pane->imageGeometry().size(), QSize(20, 40));
    // The list's keyboard search never saw them: "]note.png" was not selected.
    QCOMPARE(files->FileName(), QStringLiteral("plain.png"));
    QCOMPARE(pane->shownFile(), m_viewFolder + "/plain.png");
}

void TestMainWindowBrowse::fullStopDeletesNothing()
{
    auto window = openWindow();
    clickFile(*window, "plain.png");
    const int listed = list(*window)->ListCount();
    list(*window)->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_Period, Qt::NoModifier);
    QTest::keyClick(window->windowHandle(), Qt::Key_Period, Qt::KeypadModifier);
    QVERIFY(QFile::exists(m_viewFolder + "/plain.png"));
    QCOMPARE(list(*window)->ListCount(), listed);
    QVERIFY(viewer(*window)->hasImage());
}

void TestMainWindowBrowse::zoomCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<float>("scale");
    QTest::addColumn<int>("code");

    QTest::newRow("50%") << "mnuViewZoom50" << 0.5F << 3;
    QTest::newRow("100%") << "mnuViewZoom100" << 1.0F << 5;
    QTest::newRow("200%") << "mnuViewZoom200" << 2.0F << 7;
    QTest::newRow("Fit Image") << "mnuViewZoomFit" << 1.0F << 10;
}

void TestMainWindowBrowse::zoomCommands()
{
    QFETCH(QString, item);
    QFETCH(float, scale);
    QFETCH(int, code);

    auto window = openWindow();
    // Start from another zoom so every command has something to change.
    const char *other = item == QLatin1String("mnuViewZoom200") ? "mnuViewZoom50" : "mnuViewZoom200";
    window->findChild<QAction *>(other)->trigger();
    clickFile(*window, "plain.png");

    window->findChild<QAction *>(item)->trigger();
    QCOMPARE(window->ZoomScale(), scale);
    QCOMPARE(window->ZoomMode(), code);
    // The picture on show takes the zoom at once, and the next one comes up with it.
    QCOMPARE(viewer(*window)->zoomCode(), code);
    QCOMPARE(viewer(*window)->shownFile(), m_viewFolder + "/plain.png");
    for (const char *name : {"mnuViewZoom50", "mnuViewZoom100", "mnuViewZoom200", "mnuViewZoomFit"})
        QCOMPARE(window->findChild<QAction *>(name)->isChecked(), item == QLatin1String(name));

    viewer(*window)->setZoomCode(other == QLatin1String("mnuViewZoom50") ? 3 : 7);
    clickFile(*window, "plain2.png");
    QCOMPARE(viewer(*window)->zoomCode(), code);
}

void TestMainWindowBrowse::busyWhileAProtectedImageIsPrepared()
{
    // The probe format records the cursor while the pane decodes the image; the
    // key dialog in between must see a normal one.
    const QString folder = m_files.filePath("busy");
    QVERIFY(QDir().mkpath(folder));
    const QString probe = folder + "/probe.png";
    {
        QFile file(probe);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(testutil::kCursorProbeMagic);
        file.write(QByteArray(4096, 'x'));
    }
    QCOMPARE(EncryptFile(probe, kRightKey), EncryptResult::Locked);

    QApplication::setOverrideCursor(Qt::CrossCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    ScriptedPrompt prompt({kWrongKey, kRightKey});
    QList<int> cursorsAtTheDialog;
    prompt.onRequest = [&] { cursorsAtTheDialog << QApplication::overrideCursor()->shape(); };
    auto window = openWindow();
    emit window->findChild<FolderTree *>("FV")->folderChosen(folder);
    testutil::cursorsWhileDecoding().clear();
    clickFile(*window, "probe.png");

    QVERIFY(viewer(*window)->hasImage());
    QVERIFY(!testutil::cursorsWhileDecoding().isEmpty());
    QCOMPARE(testutil::cursorsWhileDecoding(),
             QList<int>(testutil::cursorsWhileDecoding().size(), int(Qt::WaitCursor)));
    QCOMPARE(cursorsAtTheDialog, QList<int>({Qt::CrossCursor, Qt::CrossCursor}));
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
}

QTEST_MAIN(TestMainWindowBrowse)
#include "tst_mainwindow_browse.moc"
