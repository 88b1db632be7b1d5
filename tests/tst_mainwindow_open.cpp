// Opening what the user names: a path given at start (as on the command line),
// a file or folder dropped on the window, the folder chooser, and the program's
// own command line options.

#include "FileListBox.h"
#include "FolderTree.h"
#include "ImageView.h"
#include "frmMain.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace mainwindow_test;

namespace {

const QString kKey = QStringLiteral("open key");

} // namespace

// Tests how the main window opens a path given at start, a drop, the folder chooser and the
// program's own options; initTestCase builds the folders once, and init rewrites the remembered
// folder setting before every test function.
class TestMainWindowOpen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void startPath_data();
    void startPath();
    void commandLineOptions_data();
    void commandLineOptions();
    void drop_data();
    void drop();
    void openFolderChooser();

private:
    // Looks the viewer up among the window's descendants by the object name "IV".
    ImageView *viewer(frmMain &window) { return window.findChild<ImageView *>("IV"); }
    QString folderOf(const QString &tag) const
    {
        // Only the exact tag "remembered" gives the remembered folder; every other tag, such as
        // "photos", gives the photos folder.
        return tag == QLatin1String("remembered") ? m_remembered : m_photos;
    }

    // Handed to isolateUserFolders along with m_runtime; m_files holds the test images.
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
    QString m_photos;
    QString m_remembered;
};

// Builds photos with one.png, two.png, locked.png and an empty notes.txt, and remembered with
// old.png.
void TestMainWindowOpen::initTestCase()
{
    // Every path below is built from these folders, so the test stops here if any could not be
    // made.
    QVERIFY(m_config.isValid() && m_runtime.isValid() && m_files.isValid());
    isolateUserFolders(m_config, m_runtime);
    m_photos = m_files.filePath("photos");
    m_remembered = m_files.filePath("remembered");
    QVERIFY(QDir().mkpath(m_photos) && QDir().mkpath(m_remembered));
    // A solid image saved under several names; only that the files decode as images matters.
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    for (const char *name : {"one.png", "two.png", "locked.png"})
        QVERIFY(image.save(m_photos + "/" + name));
    QVERIFY(image.save(m_remembered + "/old.png"));
    // Protects locked.png in place with kKey, so showing it afterwards needs a key request
    // answered with kKey.
    QCOMPARE(EncryptFile(m_photos + "/locked.png", kKey), EncryptResult::Locked);
    // Opening for writing creates notes.txt empty: a file that exists but is not an image the list
    // shows.
    QFile notes(m_photos + "/notes.txt");
    QVERIFY(notes.open(QIODevice::WriteOnly));
}

void TestMainWindowOpen::init()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName());
    // With the trailing slash kept, a window that opens nothing falls back to the remembered
    // folder, as the "missing path" row and drop's old.png rely on.
    settings.setValue("FilePath", m_remembered + "/");
}

void TestMainWindowOpen::startPath_data()
{
    QTest::addColumn<QString>("path");       // under the photos folder; "/..." as it is
    QTest::addColumn<QStringList>("answers"); // to key requests
    QTest::addColumn<QString>("listed");      // folder the list shows: photos or remembered
    QTest::addColumn<QString>("selected");    // file selected and shown; "" for none
    QTest::addColumn<int>("keyRequests");
    QTest::addColumn<QString>("message");     // "" for none
    QTest::addColumn<QString>("afterRight");  // selected after the Right key; "" not tried

    // In list order: locked.png, one.png, two.png.
    QTest::newRow("file") << "one.png" << QStringList() << "photos" << "one.png" << 0 << "" << "two.png";
    // One key request is answered with kKey, and Right then moves from locked.png to one.png in
    // list order.
    QTest::newRow("protected file, key given")
        << "locked.png" << QStringList{kKey} << "photos" << "locked.png" << 1 << "" << "one.png";
    // The file stays selected but is not shown; the Right key is not tried.
    QTest::newRow("protected file, cancelled")
        << "locked.png" << QStringList{kCancel} << "photos" << "locked.png" << 1 << "" << "";
    // "." cleans to the photos folder itself, so nothing is selected and Right selects the first
    // entry, locked.png.
    QTest::newRow("folder") << "." << QStringList() << "photos" << "" << 0 << "" << "locked.png";
    // The list falls back to the remembered folder; "%1" is filled with the full path in
    // startPath.
    QTest::newRow("missing path") << "gone.png" << QStringList() << "remembered" << "" << 0
                                  << "%1 cannot be opened: there is no such file or folder." << "";
    QTest::newRow("file the list does not show")
        << "notes.txt" << QStringList() << "photos" << "" << 0 << "notes.txt is not an image file that Murkglass shows."
        << "";
}

void TestMainWindowOpen::startPath()
{
    QFETCH(QString, path);
    QFETCH(QStringList, answers);
    QFETCH(QString, listed);
    QFETCH(QString, selected);
    QFETCH(int, keyRequests);
    QFETCH(QString, message);
    QFETCH(QString, afterRight);
    // cleanPath normalises the join; for "." it gives the photos folder with no trailing slash,
    // the form Path() and selectedFolder() are compared against.
    const QString full = QDir::cleanPath(m_photos + "/" + path);

    MessageBoxAnswerer answerer;
    ScriptedPrompt prompt(answers);
    // The path reaches the window through its constructor, as from the command line.
    frmMain window(nullptr, full);
    // Nothing is opened before the window shows.
    QCOMPARE(prompt.prefills.size(), 0);
    window.show();

    FileListBox *files = fileList(window);
    // The path is opened once events run after the show.
    QTRY_COMPARE(files->Path(), folderOf(listed));
    QTRY_COMPARE(prompt.prefills.size(), keyRequests);
    QCOMPARE(files->FileName(), selected);
    // Only a selected file whose first scripted answer is not a cancel is expected on screen.
    const bool shown = !selected.isEmpty() && answers.value(0) != kCancel;
    if (shown)
        QTRY_VERIFY(viewer(window)->hasImage());
    QCOMPARE(viewer(window)->hasImage(), shown);
    // The shown path is compared with full only for files opened without a key request.
    if (shown && keyRequests == 0)
        QCOMPARE(viewer(window)->shownFile(), full);
    QCOMPARE(window.findChild<FolderTree *>("FV")->selectedFolder(), folderOf(listed));
    if (message.contains("%1"))
        message = message.arg(full);
    // Exactly one message box text is expected, or none when the message column is empty.
    QTRY_COMPARE(answerer.texts(), message.isEmpty() ? QStringList() : QStringList{message});

    // The keys go through the opened folder's files at once.
    if (!afterRight.isEmpty()) {
        // The key is sent to the window's handle and must reach the file list, which needs the
        // focus.
        QVERIFY(files->hasFocus());
        QTest::keyClick(window.windowHandle(), Qt::Key_Right);
        QCOMPARE(files->FileName(), afterRight);
    }
}

void TestMainWindowOpen::commandLineOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // found in standard output or error

    // Adjacent string literals join at compile time, so the expected text is the program name
    // followed by the version.
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "murkglass " MURKGLASS_VERSION;
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "[PATH]";
    QTest::newRow("two paths") << QStringList{"a.png", "b.png"} << 1 << "one file or folder at most";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 1 << "frobnicate";
}

void TestMainWindowOpen::commandLineOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    // The program itself: these options end it before any window opens.
    QProcess program;
    program.start(QStringLiteral(MURKGLASS_EXE), arguments);
    // Waits up to 20 seconds; these options must end the process normally with the given exit
    // code.
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // Standard output and error are joined, so the expected text may appear in either.
    const QString said = QString::fromLocal8Bit(program.readAllStandardOutput() + program.readAllStandardError());
    // On failure the whole output is printed.
    QVERIFY2(said.contains(output), qPrintable(said));
}

void TestMainWindowOpen::drop_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("shown"); // name; "" for none

    QTest::newRow("file") << QList<QUrl>{QUrl::fromLocalFile("PHOTOS/one.png")} << true << "photos" << "one.png";
    QTest::newRow("folder") << QList<QUrl>{QUrl::fromLocalFile("PHOTOS")} << true << "photos" << "";
    // A web address ahead of a local file does not stop the drop; the local file is opened.
    QTest::newRow("web address first, then a file")
        << QList<QUrl>{QUrl("https://example.org/x.png"), QUrl::fromLocalFile("PHOTOS/two.png")} << true
        << "photos" << "two.png";
    // With no local file the drag is refused, so no drop is sent and the earlier selection of
    // old.png stays.
    QTest::newRow("web address only") << QList<QUrl>{QUrl("https://example.org/x.png")} << false
                                      << "remembered" << "old.png";
}

void TestMainWindowOpen::drop()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);
    QFETCH(QString, listed);
    QFETCH(QString, shown);
    // Only local URLs get the word PHOTOS replaced by the photos folder path; web addresses stay
    // as given.
    for (QUrl &url : urls) {
        if (url.isLocalFile())
            url = QUrl::fromLocalFile(url.toLocalFile().replace("PHOTOS", m_photos));
    }

    auto window = openMainWindow();
    // Selecting old.png first gives a refused drop something to leave in place.
    clickFile(*window, "old.png");
    QMimeData data;
    data.setUrls(urls);
    const QPointF at = QPointF(window->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    // A drop follows only an accepted drag enter.
    if (accepted) {
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QVERIFY(drop.isAccepted());
    }

    QTRY_COMPARE(fileList(*window)->Path(), folderOf(listed));
    // For the folder row nothing is shown, so the file name of the shown path is empty.
    QTRY_COMPARE(QFileInfo(viewer(*window)->shownFile()).fileName(), shown);
    QCOMPARE(fileList(*window)->FileName(), shown);
}

void TestMainWindowOpen::openFolderChooser()
{
    auto window = openMainWindow();
    QString offered;
    bool answered = false;
    QTimer poll;
    // The dialog blocks inside keyClick, so a timer polling every 20 ms answers it from within the
    // dialog's own event loop.
    connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // The flag makes the dialog be answered once, even if the timer fires again before it
        // closes.
        if (!dialog || answered)
            return;
        answered = true;
        offered = dialog->directory().absolutePath();
        // The chooser is pointed at the photos folder before it is accepted, so that is the folder
        // the window opens.
        dialog->setDirectory(m_photos);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll.start(20);

    // Ctrl+O opens the chooser; keyClick returns only after the dialog has closed.
    QTest::keyClick(window->windowHandle(), Qt::Key_O, Qt::ControlModifier);

    QVERIFY(answered);
    // It starts in the folder on show and opens the one chosen.
    QCOMPARE(offered, m_remembered);
    QCOMPARE(fileList(*window)->Path(), m_photos);
    QCOMPARE(window->findChild<FolderTree *>("FV")->selectedFolder(), m_photos);
}

QTEST_MAIN(TestMainWindowOpen)
#include "tst_mainwindow_open.moc"
