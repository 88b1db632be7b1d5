// Decoding ahead through the main window: images decoded off the window's thread,
// the neighbours kept in memory, what is forgotten when, and that none of it asks
// for a key, shows a message or writes a decrypted byte to a file.

#include "DecodeService.h"
#include "DecodedImageCache.h"
#include "FileIdentity.h"
#include "FileListBox.h"
#include "FileNames.h"
#include "ImageCanvas.h"
#include "ImageView.h"
#include "SessionKeys.h"
#include "TestFiles.h"
#include "frmMain.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QAction>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mainwindow_test;

namespace {

const QString kKey = QStringLiteral("ahead key");

QColor colourOf(int index)
{
    return QColor::fromHsv((index * 47) % 360, 200, 220);
}

} // namespace

class TestMainWindowAhead : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rapidStepsShowTheLastImage();
    void zoomAsksForDetailOffTheThread_data();
    void zoomAsksForDetailOffTheThread();
    void protectedNeighboursNeedTheSessionKey();
    void imagesAreForgottenWhenFilesChange();
    void largeJpegShowsAPartFirst_data();
    void largeJpegShowsAPartFirst();
    void nothingAwaitedComesAfterThePaneIsCleared_data();
    void nothingAwaitedComesAfterThePaneIsCleared();
    void protectedAnimationPlaysFromMemory();
    void largeProtectedImageLeavesNoPlainFileOpen();
    void hugeFileSwappedInUnderTheImageIsRefused_data();
    void aNameThatIsNotTextIsDecodedAheadAndInDetail();
    void hugeFileSwappedInUnderTheImageIsRefused();

private:
    // A folder of count pictures named 0.png, 1.png... each of one colour; those
    // in locked are protected with kKey.
    QString makeFolder(int count, QSize size, const QList<int> &locked = {});
    static ImageView *viewer(frmMain &window) { return window.findChild<ImageView *>("IV"); }
    // Lets every decode started so far finish and its result arrive.
    static void settle(frmMain &window)
    {
        QVERIFY(window.Decoder().waitForDone(20000));
        QCoreApplication::processEvents();
        QTRY_VERIFY(!window.ShowPending());
    }
    static bool kept(frmMain &window, const QString &path)
    {
        // The key at hand names the images of protected files that it finds.
        return window.ImageCache().contains(path, FileIdentity::of(path), viewer(window)->nextImageTarget(),
                                            SessionKeys::program().identityOf(window.SessionKey()));
    }
    // A window in a privacy session opened with kKey, showing folder, that decodes
    // every image it shows on a worker, as it does a large one.
    static std::unique_ptr<frmMain> openSessionOnWorkers(ScriptedPrompt &prompt, const QString &folder)
    {
        auto window = openMainWindow();
        window->setPixelsShownAtOnce(100);
        prompt.answerNext({kKey});
        window->setPrivacyMode(1);
        prompt.forget();
        window->NavigateToPath(folder);
        return window;
    }
    static QRgb middlePixel(frmMain &window)
    {
        const QImage shown = viewer(window)->decodedImage();
        return shown.pixel(shown.width() / 2, shown.height() / 2);
    }

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_root;
    int m_folders = 0;
};

void TestMainWindowAhead::initTestCase()
{
    QVERIFY(m_config.isValid() && m_runtime.isValid() && m_root.isValid());
    isolateUserFolders(m_config, m_runtime);
}

QString TestMainWindowAhead::makeFolder(int count, QSize size, const QList<int> &locked)
{
    const QString folder = m_root.filePath(QString::number(++m_folders));
    if (!QDir().mkpath(folder))
        return {};
    for (int i = 0; i < count; ++i) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colourOf(i));
        const QString path = folder + QStringLiteral("/%1.png").arg(i);
        if (!image.save(path))
            return {};
        if (locked.contains(i) && EncryptFile(path, kKey) != EncryptResult::Locked)
            return {};
    }
    return folder;
}

void TestMainWindowAhead::rapidStepsShowTheLastImage()
{
    // Large enough to be decoded off the window's thread at 100%: every step but
    // the last goes stale while its decode runs.
    const QString folder = makeFolder(6, QSize(2600, 2000));
    QVERIFY(!folder.isEmpty());
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    window->SetZoom100();
    window->NavigateToPath(folder);
    QSignalSpy shown(window.get(), &frmMain::imageOnShow);
    for (int i = 0; i < 5; ++i)
        window->StepFile(1);
    settle(*window);
    QCOMPARE(viewer(*window)->shownFile(), folder + "/4.png");
    QCOMPARE(middlePixel(*window), colourOf(4).rgb());
    // Only the image asked for last came on show.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().first().toString(), folder + "/4.png");

    // Its neighbours were decoded ahead: the next step shows one straight from memory.
    QVERIFY(kept(*window, folder + "/5.png"));
    QVERIFY(kept(*window, folder + "/3.png"));
    window->StepFile(1);
    QVERIFY(!window->ShowPending());
    QCOMPARE(viewer(*window)->shownFile(), folder + "/5.png");
    QCOMPARE(middlePixel(*window), colourOf(5).rgb());
    QCOMPARE(answerer.texts(), QStringList());
}

void TestMainWindowAhead::zoomAsksForDetailOffTheThread_data()
{
    QTest::addColumn<QSize>("full");
    QTest::newRow("shown at once") << QSize(2400, 1600);
    QTest::newRow("decoded by a worker") << QSize(2600, 2000);
}

void TestMainWindowAhead::zoomAsksForDetailOffTheThread()
{
    // Fitted, the image is decoded at the size shown; 100% then scales that frame
    // at once and the full decode follows from a worker, the view kept as it is.
    QFETCH(QSize, full);
    const QString folder = makeFolder(2, full);
    QVERIFY(!folder.isEmpty());
    auto window = openMainWindow();
    window->SetZoomFit();
    window->NavigateToPath(folder);
    clickFile(*window, "1.png");
    settle(*window);
    ImageView *pane = viewer(*window);
    QVERIFY(pane->decodedSize().width() < full.width());
    pane->rotateClockwise();

    window->SetZoom100();
    QVERIFY(pane->decodedSize().width() < full.width());
    QCOMPARE(pane->imageSize(), full.transposed());
    QTRY_COMPARE(pane->decodedSize(), full);
    QCOMPARE(pane->shownFile(), folder + "/1.png");
    QCOMPARE(pane->imageSize(), full.transposed());
    QCOMPARE(middlePixel(*window), colourOf(1).rgb());
}

void TestMainWindowAhead::protectedNeighboursNeedTheSessionKey()
{
    const QString folder = makeFolder(4, QSize(64, 48), {1, 2});
    QVERIFY(!folder.isEmpty());
    const QByteArray plain = [] {
        QImage image(QSize(64, 48), QImage::Format_RGB32);
        image.fill(colourOf(1));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    window->NavigateToPath(folder);

    // Without a session no key is at hand: the protected neighbour is left alone,
    // and no one is asked for anything.
    clickFile(*window, "0.png");
    settle(*window);
    QVERIFY(kept(*window, folder + "/0.png"));
    QVERIFY(!kept(*window, folder + "/1.png"));
    QCOMPARE(prompt.prefills, QStringList());
    QCOMPARE(answerer.texts(), QStringList());

    // With the session's key the protected neighbours are decoded ahead, in memory.
    prompt.answerNext({kKey});
    window->setPrivacyMode(1);
    prompt.forget();
    clickFile(*window, "3.png");
    clickFile(*window, "0.png");
    settle(*window);
    QVERIFY(kept(*window, folder + "/1.png"));
    window->StepFile(1);
    QCOMPARE(viewer(*window)->shownFile(), folder + "/1.png");
    QCOMPARE(middlePixel(*window), colourOf(1).rgb());
    settle(*window);
    QVERIFY(kept(*window, folder + "/2.png"));
    QCOMPARE(prompt.prefills, QStringList());
    QCOMPARE(answerer.texts(), QStringList());

    QVERIFY(plain.size() > 41 + 16 + 8);
    // No file anywhere the program could have written holds the plain picture.
    for (const QString &place : {folder, m_runtime.path(), m_config.path()}) {
        QDirIterator files(place, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QVERIFY2(!testutil::readFile(path).contains(plain.mid(41, plain.size() - 41 - 16)), qPrintable(path));
        }
    }

    // The session ends: no image of a protected file stays; plain ones do.
    window->setPrivacyMode(0);
    QVERIFY(!kept(*window, folder + "/1.png"));
    QVERIFY(!kept(*window, folder + "/2.png"));
    QVERIFY(kept(*window, folder + "/0.png"));
}

void TestMainWindowAhead::imagesAreForgottenWhenFilesChange()
{
    const QString folder = makeFolder(5, QSize(64, 48));
    const QString other = makeFolder(1, QSize(64, 48));
    QVERIFY(!folder.isEmpty() && !other.isEmpty());
    ScriptedPrompt prompt({kKey, kKey, kKey});
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    window->NavigateToPath(folder);
    clickFile(*window, "2.png");
    settle(*window);
    QVERIFY(kept(*window, folder + "/3.png"));

    // Deleted.
    window->DeleteFileAndRefresh(folder + "/3.png");
    QVERIFY(!kept(*window, folder + "/3.png"));

    // Locked: the image is decoded again from the locked file, never kept from before.
    clickFile(*window, "1.png");
    settle(*window);
    QVERIFY(kept(*window, folder + "/1.png"));
    const FileIdentity plainOne = FileIdentity::of(folder + "/1.png");
    window->LockFile();
    waitForFileCommand(*window);
    QVERIFY(IsEncryptedFile(folder + "/1.png"));
    settle(*window);
    QVERIFY(!window->ImageCache().contains(folder + "/1.png", plainOne, viewer(*window)->nextImageTarget()));

    // Changed on disk under the same name: the old picture is not served.
    clickFile(*window, "0.png");
    settle(*window);
    QVERIFY(kept(*window, folder + "/2.png"));
    QImage changed(QSize(64, 48), QImage::Format_RGB32);
    changed.fill(Qt::black);
    QTest::qWait(20);
    QVERIFY(changed.save(folder + "/2.png"));
    QVERIFY(!kept(*window, folder + "/2.png"));

    // Another folder: nothing stays.
    window->NavigateToPath(other);
    QCOMPARE(window->ImageCache().count(), 0);
}

void TestMainWindowAhead::largeJpegShowsAPartFirst_data()
{
    QTest::addColumn<int>("zoom");
    QTest::newRow("fit") << int(ImageDisplay::ZoomFit);
    QTest::newRow("100%") << int(ImageDisplay::Zoom100);
}

void TestMainWindowAhead::largeJpegShowsAPartFirst()
{
    // Large enough for a quick picture first: fitted, the top of the whole image at
    // an eighth comes first; at 100% the part the pane shows.
    QFETCH(int, zoom);
    const QSize full(2600, 1700);
    const QString folder = m_root.filePath(QStringLiteral("jpeg-%1").arg(zoom));
    QVERIFY(QDir().mkpath(folder));
    QImage picture(full, QImage::Format_RGB32);
    picture.fill(colourOf(3));
    QVERIFY(picture.save(folder + "/photo.jpg", "JPEG", 90));
    auto window = openMainWindow();
    if (zoom == ImageDisplay::ZoomFit)
        window->SetZoomFit();
    else
        window->SetZoom100();
    window->NavigateToPath(folder);
    ImageView *pane = viewer(*window);
    const QSize room = pane->nextImageTarget().paneSize;

    struct Seen
    {
        QRect part;
        QSize decoded;
        QPoint scroll;
        QSize image;
    };
    QList<Seen> seen;
    connect(pane, &ImageDisplay::viewChanged, this, [&] {
        if (pane->hasImage())
            seen.append({pane->shownPart(), pane->decodedSize(), {pane->scrollX(), pane->scrollY()}, pane->imageSize()});
    });
    QSet<quint64> tickets;
    connect(&window->Decoder(), &DecodeService::decoded, this, [&](const DecodedImage &result) {
        if (result.forShow)
            tickets.insert(result.ticket);
    });
    clickFile(*window, "photo.jpg");
    settle(*window);

    QVERIFY(seen.size() >= 2);
    const Seen first = seen.first();
    const Seen last = seen.last();
    QCOMPARE(first.image, full);
    QVERIFY(!first.part.isNull());
    if (zoom == ImageDisplay::ZoomFit) {
        QCOMPARE(first.part.topLeft(), QPoint(0, 0));
        QCOMPARE(first.part.width(), full.width());
        QVERIFY(first.part.height() < full.height());
        QCOMPARE(first.decoded.width(), full.width() / 8);
        QCOMPARE(last.decoded, decodeSizeFor(full, {ImageDisplay::ZoomFit, room}));
    } else {
        // The visible corner, its upper rows first, then all of it.
        QCOMPARE(first.part.topLeft(), QPoint(0, 0));
        QCOMPARE(first.part.width(), room.width());
        QVERIFY(first.part.height() <= room.height());
        QCOMPARE(first.decoded, first.part.size());
        QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [&](const Seen &view) {
            return view.part == QRect(QPoint(0, 0), room) && view.decoded == room;
        }));
        QCOMPARE(last.decoded, full);
    }
    QVERIFY(last.part.isNull());
    QCOMPARE(last.image, full);
    QCOMPARE(last.scroll, first.scroll);
    QCOMPARE(middlePixel(*window), viewer(*window)->decodedImage().pixel(0, 0));
    // The quick picture and the full one came from one decode: the quick picture
    // asking for more detail did not start another.
    QCOMPARE(tickets.size(), 1);
}

void TestMainWindowAhead::nothingAwaitedComesAfterThePaneIsCleared_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("another folder") << "folder";
    QTest::newRow("another file") << "file";
}

void TestMainWindowAhead::nothingAwaitedComesAfterThePaneIsCleared()
{
    // A plain image is being decoded for show when the pane is emptied or another
    // choice is made, before its result could arrive: it never comes on show.
    QFETCH(QString, then);
    const QString folder = makeFolder(2, QSize(200, 150));
    const QString other = makeFolder(1, QSize(64, 48));
    QVERIFY(!folder.isEmpty() && !other.isEmpty());
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    window->NavigateToPath(folder);
    window->setPixelsShownAtOnce(100 * 100);
    QSignalSpy shown(window.get(), &frmMain::imageOnShow);
    // No event runs between the choice and what follows it.
    window->ShowListedFile(0);
    QVERIFY(window->ShowPending());
    QString expected;
    if (then == "Esc") {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QWidget *focus = window->focusWidget();
        QCoreApplication::sendEvent(focus ? focus : window.get(), &esc);
    } else if (then == "folder") {
        openFolder(*window, other);
    } else {
        // Small enough to be shown at once, on the window's thread.
        window->setPixelsShownAtOnce(frmMain::kPixelsShownAtOnce);
        window->ShowListedFile(1);
        expected = folder + "/1.png";
    }
    QVERIFY(window->Decoder().waitForDone(20000));
    QTest::qWait(100);
    QCOMPARE(viewer(*window)->shownFile(), expected);
    QCOMPARE(viewer(*window)->hasImage(), !expected.isEmpty());
    QCOMPARE(shown.size(), expected.isEmpty() ? 0 : 1);
    if (!expected.isEmpty())
        QCOMPARE(middlePixel(*window), colourOf(1).rgb());
    QVERIFY(!window->ShowPending());
    QCOMPARE(answerer.texts(), QStringList());
}

void TestMainWindowAhead::protectedAnimationPlaysFromMemory()
{
    // A protected file that plays frames, decoded by a worker as a large one is:
    // its view file is emptied right after the click, yet it plays.
    const QString folder = m_root.filePath(QStringLiteral("animation"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/animated.gif";
    QVERIFY(QFile::copy(QStringLiteral(MURKGLASS_TEST_DATA "/images/animated.gif"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray plain = testutil::readFile(path);
    QVERIFY(plain.size() > 100);
    QCOMPARE(EncryptFile(path, kKey), EncryptResult::Locked);

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openSessionOnWorkers(prompt, folder);
    clickFile(*window, "animated.gif");
    settle(*window);
    QCOMPARE(viewer(*window)->shownFile(), path);

    // Its two frames, red and blue, take turns.
    const ImageCanvas *canvas = viewer(*window)->findChild<ImageCanvas *>();
    QSet<QRgb> colours;
    const auto sawBothFrames = [&] {
        const QImage frame = canvas->frame();
        if (!frame.isNull())
            colours.insert(frame.pixel(frame.width() / 2, frame.height() / 2) & 0xffffff);
        return colours.contains(0xff0000) && colours.contains(0x0000ff);
    };
    QTRY_VERIFY_WITH_TIMEOUT(sawBothFrames(), 5000);
    QCOMPARE(prompt.prefills, QStringList());
    QCOMPARE(answerer.texts(), QStringList());

    // No file the program could have written holds the plain picture.
    for (const QString &place : {folder, m_runtime.path(), m_config.path()}) {
        QDirIterator files(place, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QVERIFY2(!testutil::readFile(file).contains(plain.mid(16)), qPrintable(file));
        }
    }
}

void TestMainWindowAhead::largeProtectedImageLeavesNoPlainFileOpen()
{
    // A protected image decoded by a worker, as a large one is: its plain bytes reach
    // the worker in memory and are gone from every file of this process, in-memory
    // ones included, once it is on show.
    const QString folder = makeFolder(1, QSize(200, 150));
    QVERIFY(!folder.isEmpty());
    const QByteArray plain = testutil::readFile(folder + "/0.png");
    QVERIFY(plain.size() > 100);
    QCOMPARE(EncryptFile(folder + "/0.png", kKey), EncryptResult::Locked);
    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openSessionOnWorkers(prompt, folder);

    clickFile(*window, "0.png");
    settle(*window);
    QCOMPARE(viewer(*window)->shownFile(), folder + "/0.png");
    QCOMPARE(middlePixel(*window), colourOf(0).rgb());
    QCOMPARE(prompt.prefills, QStringList());
    QCOMPARE(answerer.texts(), QStringList());

    QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &name : descriptors.entryList(QDir::Files | QDir::System)) {
        const QString path = descriptors.filePath(name);
        struct stat info {};
        // Regular files only: reading a pipe or a socket could wait for ever.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        QVERIFY2(!testutil::readFile(path).contains(plain.mid(16)), qPrintable(path));
    }
}

QTEST_MAIN(TestMainWindowAhead)
#include "tst_mainwindow_ahead.moc"

void TestMainWindowAhead::hugeFileSwappedInUnderTheImageIsRefused_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("View > 100%") << "zoom";
    QTest::newRow("File > Print") << "print";
}

void TestMainWindowAhead::hugeFileSwappedInUnderTheImageIsRefused()
{
    // A protected picture on show, fitted from a reduced decode, is replaced on disk
    // by a protected file of 40 GiB (sparse: its header, then a hole). Asking for
    // every pixel of it then must be a refusal, not a failed allocation that ends
    // the program.
    QFETCH(QString, then);
    const QString folder = makeFolder(1, QSize(2400, 1800), {0});
    QVERIFY(!folder.isEmpty());
    const QString path = folder + "/0.png";
    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openSessionOnWorkers(prompt, folder);
    window->SetZoomFit();
    clickFile(*window, "0.png");
    settle(*window);
    QVERIFY(viewer(*window)->hasImage());
    QVERIFY(viewer(*window)->decodedSize().width() < 2400);

    const QString swapped = folder + "/swapped";
    QVERIFY(QFile::copy(path, swapped));
    QVERIFY(QFile::resize(swapped, qint64(40) << 30));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(swapped, path));

    if (then == "zoom") {
        window->SetZoom100();
        settle(*window);
    } else {
        QPrinter &printer = window->Printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_root.filePath(QStringLiteral("swapped.pdf")));
        window->findChild<QAction *>(QStringLiteral("mnuFilePrint"))->trigger();
    }
    // Still here, and what is on show is no more than the picture shown before.
    QVERIFY(window->isVisible());
    QVERIFY(viewer(*window)->decodedSize().width() < 2400);
    QCOMPARE(prompt.prefills, QStringList());
}

void TestMainWindowAhead::aNameThatIsNotTextIsDecodedAheadAndInDetail()
{
    // A neighbour whose name holds a byte that is not text is decoded ahead by its
    // name's own bytes, and its full detail loads at 100%.
    const QString folder = makeFolder(1, QSize(2400, 1800));
    QVERIFY(!folder.isEmpty());
    const QString odd = folder + "/" + FileNameText(QByteArrayLiteral("1\xff.png"));
    {
        QImage image(QSize(2400, 1800), QImage::Format_RGB32);
        image.fill(colourOf(1));
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        const int fd = ::open(FileNameBytes(odd).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, png.constData(), size_t(png.size())), ssize_t(png.size()));
        ::close(fd);
    }
    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    window->setPixelsShownAtOnce(100);
    window->SetZoomFit();
    window->NavigateToPath(folder);
    clickFile(*window, "0.png");
    settle(*window);
    QVERIFY(kept(*window, odd));

    window->StepFile(1);
    settle(*window);
    QCOMPARE(viewer(*window)->shownFile(), odd);
    QVERIFY(viewer(*window)->decodedSize().width() < 2400);
    window->SetZoom100();
    settle(*window);
    QCOMPARE(viewer(*window)->decodedSize(), QSize(2400, 1800));
    QCOMPARE(middlePixel(*window), colourOf(1).rgb());
    QCOMPARE(answerer.texts(), QStringList());
}
