// The File and Help commands of the main window: Delete (menu and key) to the
// desktop trash and its fallback, Print Setup and Print, Exit, the help page and
// the about box.

#include "HelpWindow.h"
#include "ImageDisplay.h"
#include "ProtectionText.h"
#include "TestFiles.h"
#include "UrlRecorder.h"
#include "frmAbout.h"
#include "FileNames.h"
#include "frmMain.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unistd.h>

using namespace mainwindow_test;
using testutil::readFile;
using testutil::UrlRecorder;
using testutil::writeFile;

namespace {

const QString kKey = QStringLiteral("the key");

QStringList listed(frmMain &window)
{
    QStringList names;
    for (int i = 0; i < fileList(window)->ListCount(); ++i)
        names << fileList(window)->List(i);
    return names;
}

// Runs handle on the first modal window of type T that comes up while it lives.
template <typename T>
class ModalWatcher
{
public:
    explicit ModalWatcher(std::function<void(T *)> handle) : m_handle(std::move(handle))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible() || seen)
                return;
            seen = true;
            m_handle(modal);
        });
        m_timer.start(20);
    }
    bool seen = false;

private:
    std::function<void(T *)> m_handle;
    QTimer m_timer;
};

} // namespace

class TestMainWindowFileCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void deleteMovesTheFileToTheTrash_data();
    void deleteMovesTheFileToTheTrash();
    void deleteKeyDeletesOnceOnRelease_data();
    void deleteKeyDeletesOnceOnRelease();
    void deleteWithNothingSelected();
    void deleteWhenTheTrashCannotTakeTheFile_data();
    void deleteWhenTheTrashCannotTakeTheFile();
    void deleteANameThatIsNotText();
    void printPrintsOnTheChosenPrinter_data();
    void printPrintsOnTheChosenPrinter();
    void printWithNowhereToPrintAsksFirst_data();
    void printWithNowhereToPrintAsksFirst();
    void printKeepsTheImagesPixels();
    void printSetupWorksOnTheWindowsPrinter_data();
    void printSetupWorksOnTheWindowsPrinter();
    void exitRunsTheCloseSteps_data();
    void exitRunsTheCloseSteps();
    void helpOpensTheHelpPage();
    void helpWithoutADesktopOpenerShowsItsOwnWindow();
    void helpPageLinksResolveAndNamesTheFormats();
    void aboutBoxIsModal();

private:
    // A fresh folder with three pictures, the window on it.
    QString makeFolder(const QStringList &names);
    void openFolder(frmMain &window, const QString &folder);
    QString trashFolder() const { return m_dataHome + "/Trash"; }
    // Puts a file where the trash keeps its files: the trash refuses every file.
    void breakTrashFiles();
    static ImageDisplay *viewer(frmMain &window) { return window.findChild<ImageDisplay *>("IV"); }
    static QAction *item(frmMain &window, const char *name) { return window.findChild<QAction *>(name); }

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_root;
    QString m_dataHome;
    QString m_workingFolder;
    QByteArray m_picture;
    int m_folders = 0;
};

void TestMainWindowFileCommands::initTestCase()
{
    QVERIFY(m_config.isValid() && m_runtime.isValid() && m_root.isValid());
    isolateUserFolders(m_config, m_runtime);
    // The trash of this run: a home and a data folder of its own on the files'
    // file system. The data folder does not exist yet: Delete has to make it.
    QVERIFY(QDir(m_root.path()).mkdir("home"));
    qputenv("HOME", QFile::encodeName(m_root.filePath("home")));
    m_dataHome = m_root.filePath("data");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
    // Where Qt 6.4 puts a file it cannot trash properly.
    m_workingFolder = m_root.filePath("working");
    QVERIFY(QDir().mkpath(m_workingFolder));
    QVERIFY(QDir::setCurrent(m_workingFolder));

    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    const QString sample = m_root.filePath("sample.png");
    QVERIFY(picture.save(sample));
    m_picture = readFile(sample);
    QSettings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName())
        .setValue("FilePath", m_root.path() + "/");
}

void TestMainWindowFileCommands::init()
{
    // Every test starts with a trash that works and an empty working folder.
    QFile::remove(trashFolder());
    QFile::remove(trashFolder() + "/files");
    QDir(m_workingFolder).removeRecursively();
    QVERIFY(QDir().mkpath(m_workingFolder));
}

void TestMainWindowFileCommands::breakTrashFiles()
{
    QVERIFY(QDir(trashFolder() + "/files").removeRecursively());
    QVERIFY(QDir().mkpath(trashFolder()));
    QVERIFY(writeFile(trashFolder() + "/files", "not a folder"));
}

QString TestMainWindowFileCommands::makeFolder(const QStringList &names)
{
    const QString folder = m_root.filePath(QStringLiteral("folder%1").arg(++m_folders));
    if (!QDir().mkpath(folder))
        qFatal("cannot make %s", qPrintable(folder));
    for (const QString &name : names) {
        if (!writeFile(folder + "/" + name, m_picture))
            qFatal("cannot write %s", qPrintable(name));
    }
    return folder;
}

void TestMainWindowFileCommands::openFolder(frmMain &window, const QString &folder)
{
    window.NavigateToPath(folder);
    QCOMPARE(fileList(window)->Path(), folder);
}

void TestMainWindowFileCommands::deleteMovesTheFileToTheTrash_data()
{
    QTest::addColumn<bool>("dataFolderThere");
    QTest::addColumn<bool>("protectedFile");

    QTest::newRow("no data folder yet") << false << false;
    QTest::newRow("data folder there") << true << false;
    QTest::newRow("protected picture on show") << true << true;
}

void TestMainWindowFileCommands::deleteMovesTheFileToTheTrash()
{
    QFETCH(bool, dataFolderThere);
    QFETCH(bool, protectedFile);
    if (!dataFolderThere)
        QVERIFY(QDir(m_dataHome).removeRecursively());
    QCOMPARE(QFileInfo::exists(m_dataHome), dataFolderThere);

    const QString victim = QStringLiteral("victim%1.png").arg(m_folders + 1);
    const QString folder = makeFolder({"before.png", victim, "zafter.png"});
    const QString path = folder + "/" + victim;
    if (protectedFile)
        QCOMPARE(EncryptFile(path, kKey), EncryptResult::Locked);
    const QByteArray bytes = readFile(path);

    ScriptedPrompt prompt({kKey});
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    openFolder(*window, folder);
    clickFile(*window, victim);
    QVERIFY(viewer(*window)->hasImage());

    item(*window, "mnuFileDelete")->trigger();

    QVERIFY(!QFileInfo::exists(path));
    const QString trashed = trashFolder() + "/files/" + victim;
    QCOMPARE(readFile(trashed), bytes);
    const QString info = QString::fromUtf8(readFile(trashFolder() + "/info/" + victim + ".trashinfo"));
    QVERIFY2(info.startsWith(QLatin1String("[Trash Info]\n")), qPrintable(info));
    QVERIFY2(info.contains("Path=" + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) + "\n"),
             qPrintable(info));
    // The list is read again, the pane stays empty, and nothing was asked.
    QCOMPARE(listed(*window), QStringList({"before.png", "zafter.png"}));
    QVERIFY(!viewer(*window)->hasImage());
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(QDir(m_workingFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestMainWindowFileCommands::deleteKeyDeletesOnceOnRelease_data()
{
    // With a trash that refuses the file and "No" to the question, the selection
    // stays: every delete that runs asks once more.
    QTest::addColumn<bool>("trashWorks");
    QTest::addColumn<bool>("autoRepeat");

    QTest::newRow("to the trash") << true << false;
    QTest::newRow("counted by its questions") << false << false;
    QTest::newRow("held down, repeating") << false << true;
}

void TestMainWindowFileCommands::deleteKeyDeletesOnceOnRelease()
{
    QFETCH(bool, trashWorks);
    QFETCH(bool, autoRepeat);
    const QString folder = makeFolder({"one.png", "two.png", "three.png"});
    if (!trashWorks) {
        breakTrashFiles();
    }

    MessageBoxAnswerer answerer(QMessageBox::No);
    auto window = openMainWindow();
    openFolder(*window, folder);
    clickFile(*window, "two.png");
    fileList(*window)->setFocus();
    QVERIFY(fileList(*window)->hasFocus());
    QWindow *handle = window->windowHandle();

    QTest::keyPress(handle, Qt::Key_Delete);
    QVERIFY(QFileInfo::exists(folder + "/two.png"));
    QCOMPARE(answerer.texts().size(), 0);
    if (autoRepeat) {
        for (int i = 0; i < 3; ++i) {
            QTest::simulateEvent(handle, false, Qt::Key_Delete, Qt::NoModifier, QString(), true);
            QTest::simulateEvent(handle, true, Qt::Key_Delete, Qt::NoModifier, QString(), true);
        }
        QCOMPARE(answerer.texts().size(), 0);
    }
    QTest::keyRelease(handle, Qt::Key_Delete);

    QCOMPARE(QFileInfo::exists(folder + "/two.png"), !trashWorks);
    QCOMPARE(answerer.texts().size(), trashWorks ? 0 : 1);
    QVERIFY(QFileInfo::exists(folder + "/one.png") && QFileInfo::exists(folder + "/three.png"));
    QVERIFY(!viewer(*window)->hasImage());
}

void TestMainWindowFileCommands::deleteWithNothingSelected()
{
    const QString folder = makeFolder({"one.png", "two.png"});
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    openFolder(*window, folder);
    viewer(*window)->showFile(folder + "/one.png");
    QVERIFY(viewer(*window)->hasImage());
    QCOMPARE(fileList(*window)->FileName(), QString());
    // A file the list has not seen: a refresh would show it.
    QVERIFY(writeFile(folder + "/three.png", m_picture));

    item(*window, "mnuFileDelete")->trigger();

    QVERIFY(!viewer(*window)->hasImage());
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"one.png", "three.png", "two.png"}));
    QCOMPARE(listed(*window), QStringList({"one.png", "two.png"}));
    QCOMPARE(answerer.texts(), QStringList());
    QVERIFY(!QFileInfo::exists(trashFolder() + "/files/" + QFileInfo(folder).fileName()));
}

void TestMainWindowFileCommands::deleteANameThatIsNotText()
{
    // The trash is reached through the text of a name, which cannot name this file:
    // deleting it for good, when the person agrees, goes by the name's own bytes.
    QVERIFY(QDir().mkpath(m_dataHome));
    const QString folder = makeFolder({"keep.png"});
    const QString odd = folder + "/" + FileNameText(QByteArrayLiteral("victim\xfe.png"));
    const int fd = ::open(FileNameBytes(odd).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, m_picture.constData(), size_t(m_picture.size())), ssize_t(m_picture.size()));
    ::close(fd);
    const auto exists = [&] {
        struct stat info {};
        return ::lstat(FileNameBytes(odd).constData(), &info) == 0;
    };

    MessageBoxAnswerer answerer(QMessageBox::Yes);
    auto window = openMainWindow();
    openFolder(*window, folder);
    QCOMPARE(listed(*window).size(), 2);
    fileList(*window)->setCurrentRow(1);
    QCOMPARE(FileNameBytes(fileList(*window)->FileName()), QByteArrayLiteral("victim\xfe.png"));
    item(*window, "mnuFileDelete")->trigger();

    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY(answerer.texts().first().endsWith(u"cannot be moved to the trash. Delete it permanently?"_qs));
    QVERIFY(!exists());
    QCOMPARE(listed(*window), QStringList({"keep.png"}));
}

void TestMainWindowFileCommands::deleteWhenTheTrashCannotTakeTheFile_data()
{
    QTest::addColumn<QString>("trash"); // what stands where the trash folders should be
    QTest::addColumn<QString>("answer"); // "yes", "no", or "yes, but the file turns into a folder"
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("said"); // after Yes, when deleting for good failed

    // Qt itself refuses: its "files" folder is a file.
    QTest::newRow("trash refuses, Yes") << "files is a file" << "yes" << true << true << "";
    QTest::newRow("trash refuses, No") << "files is a file" << "no" << true << false << "";
    // Qt 6.4 would move the file into the working folder and call that success.
    QTest::newRow("no trash folder can be made, Yes") << "Trash is a file" << "yes" << true << true << "";
    QTest::newRow("no trash folder can be made, No") << "Trash is a file" << "no" << true << false << "";
    // The person agreed to delete for good: a failure is told, with its reason.
    QTest::newRow("deleting for good fails") << "files is a file" << "yes, but a folder" << true << false
                                             << "victim.png could not be deleted: it is not a regular file.";
    QTest::newRow("read-only folder, Yes") << "read-only folder" << "yes" << true << false
                                           << "victim.png could not be deleted: its folder does not allow changes.";
    QTest::newRow("read-only folder, No") << "read-only folder" << "no" << true << false << "";
    QTest::newRow("the file has gone") << "works" << "gone" << false << false << "";
}

void TestMainWindowFileCommands::deleteWhenTheTrashCannotTakeTheFile()
{
    QFETCH(QString, trash);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(bool, deleted);
    QFETCH(QString, said);

    QVERIFY(QDir().mkpath(m_dataHome));
    if (trash == QLatin1String("files is a file")) {
        breakTrashFiles();
    } else if (trash == QLatin1String("Trash is a file")) {
        QVERIFY(QDir(trashFolder()).removeRecursively());
        QVERIFY(writeFile(trashFolder(), "not a folder"));
    }
    const bool readOnly = trash == QLatin1String("read-only folder");
    QString folder;
    QByteArray mountPoint;
    const auto unmount = qScopeGuard([&] {
        if (!mountPoint.isEmpty())
            ::umount2(mountPoint.constData(), MNT_DETACH);
    });
    if (readOnly) {
        // A folder of its own that allows no changes: for root, whom permissions do
        // not stop, a small file system mounted read-only.
        folder = m_root.filePath(QStringLiteral("folder%1").arg(++m_folders));
        QVERIFY(QDir().mkpath(folder));
        if (::geteuid() == 0) {
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
                QSKIP("cannot mount a small file system here");
            mountPoint = QFile::encodeName(folder);
        }
        for (const char *name : {"keep.png", "victim.png"})
            QVERIFY(writeFile(folder + "/" + name, m_picture));
        if (!mountPoint.isEmpty())
            QCOMPARE(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
        else
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        folder = makeFolder({"keep.png", "victim.png"});
    }
    const auto allowChanges = qScopeGuard([&] {
        if (readOnly && mountPoint.isEmpty())
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const QString path = folder + "/victim.png";

    MessageBoxAnswerer answerer(answer == QLatin1String("no") ? QMessageBox::No : QMessageBox::Yes);
    if (answer == QLatin1String("yes, but a folder")) {
        answerer.beforeAnswer = [&](QMessageBox *) {
            QFile::remove(path);
            QDir().mkpath(path + "/inside");
        };
    }
    auto window = openMainWindow();
    openFolder(*window, folder);
    clickFile(*window, "victim.png");
    if (answer == QLatin1String("gone"))
        QVERIFY(QFile::remove(path));
    if (!readOnly)
        QVERIFY(writeFile(folder + "/late.png", m_picture));

    item(*window, "mnuFileDelete")->trigger();

    if (asked) {
        QStringList texts{"victim.png cannot be moved to the trash. Delete it permanently?"};
        QList<QMessageBox::StandardButtons> buttons{QMessageBox::Yes | QMessageBox::No};
        if (!said.isEmpty()) {
            texts << said;
            buttons << QMessageBox::Ok;
        }
        QCOMPARE(answerer.texts(), texts);
        QCOMPARE(answerer.titles(), QStringList(texts.size(), ProgramName()));
        QCOMPARE(answerer.buttons(), buttons);
    } else {
        QCOMPARE(answerer.texts(), QStringList());
    }
    QCOMPARE(QFileInfo::exists(path), !deleted && answer != QLatin1String("gone"));
    QVERIFY(QFileInfo::exists(folder + "/keep.png"));
    // Deleted for good: the list is read again. Otherwise it stays as it was.
    QCOMPARE(listed(*window), deleted ? QStringList({"keep.png", "late.png"}) : QStringList({"keep.png", "victim.png"}));
    QVERIFY(!viewer(*window)->hasImage());
    // Nothing went anywhere else.
    QCOMPARE(QDir(m_workingFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(trashFolder() + "/files/victim.png"));
    if (answer == QLatin1String("yes, but a folder"))
        QVERIFY(QDir(path).removeRecursively());
}

void TestMainWindowFileCommands::printPrintsOnTheChosenPrinter_data()
{
    QTest::addColumn<QString>("output"); // relative to the test folder
    QTest::addColumn<bool>("imageShown");
    QTest::addColumn<QString>("message"); // "" when it printed; %1 is the output file

    QTest::newRow("PDF file") << "print.pdf" << true << "";
    // The failure names where it was sending to: a PDF printer has no name of its
    // own, so the file's.
    QTest::newRow("PDF file in a missing folder") << "missing/print.pdf" << true << "Printer Error sending to %1";
    QTest::newRow("nothing on show") << "nothing.pdf" << false << "There is no image to print.";
}

void TestMainWindowFileCommands::printPrintsOnTheChosenPrinter()
{
    QFETCH(QString, output);
    QFETCH(bool, imageShown);
    QFETCH(QString, message);
    const QString folder = makeFolder({"picture.png"});

    MessageBoxAnswerer answerer;
    answerer.closeOtherModalWindows();
    auto window = openMainWindow();
    openFolder(*window, folder);
    if (imageShown)
        clickFile(*window, "picture.png");
    QPrinter &printer = window->Printer();
    // The same printer for the whole run.
    QCOMPARE(&window->Printer(), &printer);
    const QString pdf = folder + "/" + output;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);

    item(*window, "mnuFilePrint")->trigger();

    // A printer that knows where to print is not asked about again.
    QCOMPARE(answerer.otherWindows, QStringList());
    if (message.isEmpty()) {
        QCOMPARE(answerer.texts(), QStringList());
        QVERIFY(readFile(pdf).startsWith("%PDF"));
    } else {
        QCOMPARE(answerer.texts(), QStringList{message.arg(pdf)});
        QCOMPARE(answerer.titles(), QStringList{ProgramName()});
        QVERIFY(!QFileInfo::exists(pdf));
    }
    // The window and the picture stay as they were.
    QCOMPARE(viewer(*window)->hasImage(), imageShown);
    QVERIFY(window->isVisible());
}

void TestMainWindowFileCommands::printWithNowhereToPrintAsksFirst_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("a PDF file chosen") << true;
    QTest::newRow("cancelled") << false;
}

void TestMainWindowFileCommands::printWithNowhereToPrintAsksFirst()
{
    // No print server here, so no printer and no default printer: a new printer has
    // nowhere to send its pages.
    QFETCH(bool, accept);
    const QString folder = makeFolder({"picture.png"});
    const QString pdf = folder + "/chosen.pdf";
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    openFolder(*window, folder);
    clickFile(*window, "picture.png");
    QVERIFY(window->Printer().outputFileName().isEmpty());

    ModalWatcher<QPrintDialog> watcher([&](QPrintDialog *dialog) {
        // The dialog offers printing to a file; the person names one.
        auto *fileName = dialog->findChild<QLineEdit *>("filename");
        if (!accept || !fileName) {
            dialog->reject();
            return;
        }
        fileName->setText(pdf);
        dialog->accept();
    });
    item(*window, "mnuFilePrint")->trigger();

    QVERIFY(watcher.seen);
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(QFileInfo::exists(pdf), accept);
    if (accept) {
        QVERIFY(readFile(pdf).startsWith("%PDF"));
        // The choice holds for the rest of the run: the next Print asks nothing.
        QVERIFY(QFile::remove(pdf));
        ModalWatcher<QPrintDialog> second([](QPrintDialog *dialog) { dialog->reject(); });
        item(*window, "mnuFilePrint")->trigger();
        QVERIFY(!second.seen);
        QVERIFY(readFile(pdf).startsWith("%PDF"));
    }
}

void TestMainWindowFileCommands::printKeepsTheImagesPixels()
{
    // At a screen's resolution this picture would reach the page as some 800 pixels
    // across; the printer gets all of its own.
    const QString folder = makeFolder({});
    QImage picture(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x / 12) % 256);
    }
    QVERIFY(picture.save(folder + "/large.png"));
    const QString pdf = folder + "/large.pdf";

    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    openFolder(*window, folder);
    clickFile(*window, "large.png");
    window->Printer().setOutputFormat(QPrinter::PdfFormat);
    window->Printer().setOutputFileName(pdf);
    item(*window, "mnuFilePrint")->trigger();
    QCOMPARE(answerer.texts(), QStringList());

    // pdfimages (poppler-utils) reads the PDF independently of Qt.
    QProcess pdfimages;
    pdfimages.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    QVERIFY2(pdfimages.waitForFinished(60000), "pdfimages did not run: is poppler-utils installed?");
    QCOMPARE(pdfimages.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(pdfimages.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // A header, a rule, then one line an image: page, number, type, width, height.
    QCOMPARE(lines.size(), 3);
    const QStringList columns = lines.at(2).split(' ', Qt::SkipEmptyParts);
    QVERIFY2(columns.size() > 4, qPrintable(lines.at(2)));
    QCOMPARE(columns.at(3), QStringLiteral("3000"));
    QCOMPARE(columns.at(4), QStringLiteral("2000"));
}

void TestMainWindowFileCommands::printSetupWorksOnTheWindowsPrinter_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TestMainWindowFileCommands::printSetupWorksOnTheWindowsPrinter()
{
    QFETCH(bool, accept);
    const QString folder = makeFolder({"picture.png"});
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    openFolder(*window, folder);
    clickFile(*window, "picture.png");
    const QString pdf = folder + "/setup.pdf";
    window->Printer().setOutputFormat(QPrinter::PdfFormat);
    window->Printer().setOutputFileName(pdf);

    QPrinter *shownPrinter = nullptr;
    bool modal = false;
    ModalWatcher<QPrintDialog> watcher([&](QPrintDialog *dialog) {
        shownPrinter = dialog->printer();
        modal = dialog->isModal();
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    item(*window, "mnuFilePrintSetup")->trigger();

    // The dialog showed the window's own printer, not a copy; Cancel is silent.
    QVERIFY(watcher.seen);
    QCOMPARE(shownPrinter, &window->Printer());
    QVERIFY(modal);
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(window->Printer().outputFileName(), pdf);

    // Print uses that printer.
    item(*window, "mnuFilePrint")->trigger();
    QCOMPARE(answerer.texts(), QStringList());
    QVERIFY(readFile(pdf).startsWith("%PDF"));
}

void TestMainWindowFileCommands::exitRunsTheCloseSteps_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("File > Exit") << false;
    QTest::newRow("Ctrl+Q") << true;
}

void TestMainWindowFileCommands::exitRunsTheCloseSteps()
{
    QFETCH(bool, byKey);
    const QString folder = makeFolder({"picture.png"});
    auto window = openMainWindow();
    openFolder(*window, folder);
    clickFile(*window, "picture.png");
    item(*window, "mnuViewZoom200")->trigger();

    if (byKey)
        QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    else
        item(*window, "mnuFileExit")->trigger();

    QVERIFY(!window->isVisible());
    QVERIFY(!viewer(*window)->hasImage());
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName());
    QCOMPARE(settings.value("ZoomFactor").toString(), QStringLiteral("2"));
    QCOMPARE(settings.value("FilePath").toString(), folder + "/");
}

void TestMainWindowFileCommands::helpOpensTheHelpPage()
{
    // The build tree puts the page beside the executables, so beside this test.
    const QString page = ProgramFolder() + "/help/murkglasshelp.htm";
    QVERIFY2(QFileInfo::exists(page), qPrintable(page));
    UrlRecorder desktop({QStringLiteral("file")});
    auto window = openMainWindow();

    item(*window, "mnuHelpusing")->trigger();

    QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(page)});
}

void TestMainWindowFileCommands::helpWithoutADesktopOpenerShowsItsOwnWindow()
{
    // The offscreen platform has no way to open a page: the desktop refuses.
    const QString page = ProgramFolder() + "/help/murkglasshelp.htm";
    auto window = openMainWindow();

    item(*window, "mnuHelpusing")->trigger();

    QList<HelpWindow *> help = window->findChildren<HelpWindow *>();
    QCOMPARE(help.size(), 1);
    QVERIFY(help.first()->isVisible());
    QVERIFY(help.first()->isWindow());
    QCOMPARE(help.first()->windowTitle(), QStringLiteral("Using Murkglass"));
    QCOMPARE(help.first()->browser()->source(), QUrl::fromLocalFile(page));
    const QString text = help.first()->browser()->toPlainText();
    QVERIFY2(text.contains(QLatin1String("Keys")) && text.contains(QLatin1String("Locking files")),
             qPrintable(text.left(200)));

    // Asked again, the same window comes to the front; the window's close takes it along.
    item(*window, "mnuHelpusing")->trigger();
    QCOMPARE(window->findChildren<HelpWindow *>().size(), 1);
    QPointer<HelpWindow> kept = help.first();
    window->close();
    QTRY_VERIFY(!kept || !kept->isVisible());
}

void TestMainWindowFileCommands::helpPageLinksResolveAndNamesTheFormats()
{
    const QString page = QString::fromUtf8(readFile(ProgramFolder() + "/help/murkglasshelp.htm"));
    QVERIFY(!page.isEmpty());
    // Every link within the page leads to a place in it.
    const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
    int links = 0;
    for (const QRegularExpressionMatch &match : link.globalMatch(page)) {
        ++links;
        QVERIFY2(page.contains(QStringLiteral("id=\"%1\"").arg(match.captured(1))), qPrintable(match.captured(1)));
    }
    QVERIFY(links > 10);
    // The section on choosing a format, listed among the others, with what an
    // upgrade leaves behind.
    QVERIFY(page.contains(QLatin1String("<a href=\"#which-format\">Which format should I use?</a>")));
    QVERIFY(page.contains(QLatin1String("<h2 id=\"which-format\">Which format should I use?</h2>")));
    const QString section = page.section(QLatin1String("<h2 id=\"which-format\">"), 1).section(QLatin1String("<h2"), 0, 0);
    QVERIFY2(section.contains(QLatin1String("still reveals the key to a determined attacker")), qPrintable(section));
    QVERIFY(page.contains(QLatin1String("<code>user.xdg.*</code>")));
    // The words the window shows for each format are the ones the page explains.
    for (ProtectedVersion version : {ProtectedVersion::Compatible, ProtectedVersion::Strong})
        QVERIFY2(page.contains(QStringLiteral("<q>%1</q>").arg(ProtectionLabel(version))),
                 qPrintable(ProtectionLabel(version)));
}

void TestMainWindowFileCommands::aboutBoxIsModal()
{
    auto window = openMainWindow();
    bool modal = false;
    QWidget *parent = nullptr;
    bool activeModal = false;
    ModalWatcher<frmAbout> watcher([&](frmAbout *about) {
        modal = about->isModal();
        parent = about->parentWidget();
        activeModal = QApplication::activeModalWidget() == about;
        about->reject();
    });

    item(*window, "mnuHelpAbout")->trigger();

    QVERIFY(watcher.seen);
    QVERIFY(modal);
    QCOMPARE(parent, window.get());
    QVERIFY(activeModal);
    // The box is gone once the command returns.
    QCOMPARE(window->findChildren<frmAbout *>().size(), 0);
}

QTEST_MAIN(TestMainWindowFileCommands)
#include "tst_mainwindow_filecommands.moc"
