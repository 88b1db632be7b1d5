// What someone who can read the program's memory finds once a privacy session has
// ended, or once a protected picture has left the screen outside a session: the
// window is driven as a person would (the key typed into the real key dialog,
// protected photos of both formats shown at 100%, decoded ahead and kept), and then
// the process's own memory is searched through /proc/self/mem for the key, for
// marker bytes of the protected files and for a distinctive pixel row of their
// decoded images.
//
// The test never holds those byte runs whole. A child process (this program run with
// --make-fixtures) makes the pictures and their markers at random, locks the
// pictures and hands over only masks and masked runs (ProcessMemoryScan.h); the key
// is typed one character at a time. Each run is also looked for while it must be
// there (the key while it is being typed and while the session is open, a picture's
// pixels while it is on show, an animated picture's bytes while it plays), so the
// search is shown to find what it looks for.

#include "DecodeService.h"
#include "FreedMemory.h"
#include "IdleWatch.h"
#include "ImageDisplay.h"
#include "ProcessMemoryScan.h"
#include "ScreenLockWatch.h"
#include "SessionKeys.h"
#include "TestFiles.h"
#include "frmPrivacyKeyDialog.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

using namespace mainwindow_test;
using namespace std::chrono_literals;
using testutil::MaskedNeedle;
using testutil::MemoryScanResult;

namespace {

constexpr char kMakeFixtures[] = "--make-fixtures";
constexpr char kNeedlesFile[] = "needles.bin";

// The protected pictures, in list order, and the plain one after them. Those above a
// tenth of a megapixel are decoded by the workers, as large photos are.
constexpr char kCompatible[] = "a-compatible.png"; // "001", 8-bit RGB, on the window's thread
constexpr char kStrong[] = "b-strong.png";         // "002", 8-bit RGBA
constexpr char kPhoto[] = "c-photo.jpg";           // "002", with a quick preview first
constexpr char kAnimated[] = "d-animated.gif";     // "001", plays from its bytes in memory
constexpr char kDeep[] = "e-deep.png";             // "001", 16-bit RGBA, converted to paint
constexpr char kPhone[] = "f-phone.heic";          // "002", made when heif-enc is there
constexpr char kPlain[] = "g-plain.png";

// Needle names: the key in both encodings, and per picture its marker bytes, the
// pixel row as the decoded image holds it and, where the pane paints another
// format, as the painted image holds it.
const QString kKeyUtf16 = QStringLiteral("key as UTF-16");
const QString kKeyUtf8 = QStringLiteral("key as UTF-8");
QString plainBytesOf(const char *file) { return QString::fromLatin1(file) + QStringLiteral(" file bytes"); }
QString pixelsOf(const char *file) { return QString::fromLatin1(file) + QStringLiteral(" pixel row"); }
QString paintedPixelsOf(const char *file) { return QString::fromLatin1(file) + QStringLiteral(" painted row"); }

constexpr int kRowPixels = 64;
constexpr int kRowStart = 16;

// ---- The child process: pictures, markers and locks ----

QByteArray randomBytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(QRandomGenerator::system()->generate());
    return bytes;
}

QByteArray randomText(qsizetype n)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray text(n, Qt::Uninitialized);
    for (char &c : text)
        c = alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    return text;
}

void addNeedle(QDataStream &out, const QString &name, const QByteArray &run)
{
    const QByteArray mask = randomBytes(run.size());
    QByteArray masked = run;
    for (qsizetype i = 0; i < masked.size(); ++i)
        masked[i] = char(masked[i] ^ mask[i]);
    out << name << mask << masked;
}

// A picture of soft gradients with one row of random colours across it, opaque but
// for one pixel in a corner when it has alpha (so that its file keeps the channel).
QImage pictureWithRow(QSize size, int row, QImage::Format format)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = y == row ? (QRandomGenerator::system()->generate() | 0xff000000U)
                               : qRgb(x * 255 / size.width(), y * 255 / size.height(), 128);
    }
    if (format == QImage::Format_RGB32)
        return image;
    image = image.convertToFormat(format);
    if (format == QImage::Format_RGBA64) {
        // Samples that 8 bits cannot hold: the file is really deep.
        for (int x = 0; x < size.width(); ++x) {
            QRgba64 &pixel = reinterpret_cast<QRgba64 *>(image.scanLine(row))[x];
            pixel = QRgba64::fromRgba64(pixel.red() ^ 0x5a, pixel.green() ^ 0xa5, pixel.blue() ^ 0x3c, 0xffff);
        }
    }
    image.setPixelColor(0, 0, QColor(10, 20, 30, 128));
    return image;
}

// Pixels kRowStart.. of the row, as the image holds them in memory.
QByteArray rowBytes(const QImage &image, int row)
{
    const int bytesPerPixel = image.depth() / 8;
    return QByteArray(reinterpret_cast<const char *>(image.constScanLine(row)) + kRowStart * bytesPerPixel,
                      kRowPixels * bytesPerPixel);
}

bool writePicture(const QImage &image, const QString &path, const char *format, const QByteArray &marker)
{
    QImageWriter writer(path, format);
    writer.setText(QStringLiteral("Comment"), QString::fromLatin1(marker));
    if (qstrcmp(format, "jpeg") == 0)
        writer.setQuality(92);
    return writer.write(image) && testutil::readFile(path).contains(marker);
}

// A HEIC made by the library's own encoder from a PNG, with marker in a box of its
// own at the end (readers skip boxes they do not know). False when there is no
// encoder.
bool writeHeic(const QImage &image, const QString &path, const QByteArray &marker)
{
    const QString source = path + QStringLiteral(".png");
    if (!image.save(source))
        return false;
    QProcess encoder;
    encoder.start(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("95"), QStringLiteral("-o"),
                                               path, source});
    const bool encoded = encoder.waitForFinished(120000) && encoder.exitStatus() == QProcess::NormalExit
                         && encoder.exitCode() == 0;
    QFile::remove(source);
    if (!encoded)
        return false;
    QByteArray box(4, '\0');
    qToBigEndian<quint32>(quint32(8 + marker.size()), box.data());
    box.append("free").append(marker);
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(box) == box.size();
}

// The committed animated GIF with a comment block carrying marker, right after its
// colour table.
bool writeAnimated(const QString &path, const QByteArray &marker)
{
    QByteArray gif = testutil::readFile(QStringLiteral(MURKGLASS_TEST_DATA "/images/animated.gif"));
    if (gif.size() < 13 || !gif.startsWith("GIF89a"))
        return false;
    const auto flags = quint8(gif.at(10));
    const qsizetype tableEnd = 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
    QByteArray comment("\x21\xfe", 2);
    comment.append(char(marker.size())).append(marker).append('\0');
    gif.insert(tableEnd, comment);
    return testutil::writeFile(path, gif) && QImageReader(path).imageCount() > 1;
}

// Makes the pictures in the folder argv[2] and writes the masked needles beside them.
// Exit code 0, or the step that failed.
int makeFixtures(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    QFile needlesFile(dir.filePath(kNeedlesFile));
    if (!needlesFile.open(QIODevice::WriteOnly))
        return 1;
    QDataStream out(&needlesFile);

    const QByteArray key = randomText(24);
    addNeedle(out, kKeyUtf16, QByteArray(reinterpret_cast<const char *>(QString::fromLatin1(key).utf16()),
                                         key.size() * 2));
    addNeedle(out, kKeyUtf8, key);

    struct Picture {
        const char *name;
        const char *format;
        QSize size;
        QImage::Format pixels;
        bool strong;
    };
    const Picture pictures[] = {
        {kCompatible, "png", {320, 240}, QImage::Format_RGB32, false},
        {kStrong, "png", {1600, 1200}, QImage::Format_ARGB32, true},
        {kPhoto, "jpeg", {1024, 768}, QImage::Format_RGB32, true},
        {kDeep, "png", {640, 480}, QImage::Format_RGBA64, false},
        {kPhone, "heic", {640, 480}, QImage::Format_RGB32, true},
    };
    for (const Picture &picture : pictures) {
        const QString path = dir.filePath(picture.name);
        const int row = picture.size.height() / 2;
        const QImage image = pictureWithRow(picture.size, row, picture.pixels);
        const QByteArray marker = randomText(32);
        if (qstrcmp(picture.format, "heic") == 0) {
            if (!writeHeic(image, path, marker)) {
                std::fprintf(stderr, "heif-enc could not make %s: left out\n", picture.name);
                continue;
            }
        } else if (!writePicture(image, path, picture.format, marker)) {
            return 2;
        }
        // What the program's decoder makes of the file (a lossy file's pixels are not
        // the ones written), and what the pane paints when it is not that.
        const QImage decoded = QImageReader(path).read();
        if (decoded.size() != picture.size)
            return 3;
        addNeedle(out, plainBytesOf(picture.name), marker);
        addNeedle(out, pixelsOf(picture.name), rowBytes(decoded, row));
        if (decoded.format() == QImage::Format_RGBA64)
            addNeedle(out, paintedPixelsOf(picture.name),
                      rowBytes(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied), row));
        LockOptions options;
        if (picture.strong)
            options = LockOptions::strongJob(nullptr);
        if (EncryptFile(path, QString::fromLatin1(key), nullptr, options) != EncryptResult::Locked)
            return 4;
    }
    const QByteArray marker = randomText(32);
    if (!writeAnimated(dir.filePath(kAnimated), marker)
        || EncryptFile(dir.filePath(kAnimated), QString::fromLatin1(key)) != EncryptResult::Locked)
        return 5;
    addNeedle(out, plainBytesOf(kAnimated), marker);
    if (!pictureWithRow({64, 48}, 10, QImage::Format_RGB32).save(dir.filePath(kPlain)))
        return 6;
    return out.status() == QDataStream::Ok && needlesFile.flush() ? 0 : 7;
}

// ---- The test ----

QList<MaskedNeedle> readNeedles(const QString &path)
{
    QList<MaskedNeedle> needles;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return needles;
    QDataStream in(&file);
    while (!in.atEnd()) {
        MaskedNeedle needle;
        in >> needle.name >> needle.mask >> needle.masked;
        if (in.status() != QDataStream::Ok)
            break;
        needles << needle;
    }
    return needles;
}

// Answers key dialogs as a person would: types the key into the real dialog's box,
// one key press a character, and presses OK. whileTyped runs with the key typed and
// the dialog still up.
class KeyTyper
{
public:
    KeyTyper(const MaskedNeedle &keyUtf16, std::function<void()> whileTyped = {})
        : m_key(keyUtf16), m_whileTyped(std::move(whileTyped))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(20);
    }
    int answered = 0;

private:
    void poll()
    {
        auto *dialog = qobject_cast<frmPrivacyKeyDialog *>(QApplication::activeModalWidget());
        if (!dialog || m_busy)
            return;
        m_busy = true;
        auto *box = dialog->findChild<QLineEdit *>(QStringLiteral("txtKey"));
        for (qsizetype i = 0; i + 1 < m_key.size(); i += 2) {
            const char c = char(m_key.at(i));
            QTest::keyClick(box, c);
        }
        if (m_whileTyped)
            m_whileTyped();
        ++answered;
        dialog->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        m_busy = false;
    }

    const MaskedNeedle &m_key;
    std::function<void()> m_whileTyped;
    QTimer m_timer;
    bool m_busy = false;
};

} // namespace

class TestMemoryScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingOutlivesTheSession_data();
    void nothingOutlivesTheSession();
    void nothingOutlivesAPictureShownOutsideASession();
    void startedAgainWithTheWipingAllocator();
    void freedBlocksAreWiped_data();
    void freedBlocksAreWiped();

private:
    const MaskedNeedle &needle(const QString &name) const;
    bool hasNeedle(const QString &name) const;
    MemoryScanResult scan(const QString &when) const;
    // The run is in memory now: the search is not blind to it.
    void expectFound(const QString &name, const QString &when) const;
    static void expectNothingFound(const MemoryScanResult &result);
    // Lets the window finish what a session's end or a click left it to do: the
    // decodes still running stop, results on their way arrive and are dropped.
    static void settle(frmMain *window);
    // The window on the pictures' folder, at 100%, with the default room for images
    // kept (a row before may have saved another), images above a tenth of a
    // megapixel decoded by the workers as large photos are.
    std::unique_ptr<frmMain> openOnPictures(SessionKeys &keys) const;
    // Clicks the file and waits until it is on show, at the zoom chosen.
    void show(frmMain &window, const char *file);

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_folder;
    QList<MaskedNeedle> m_needles;
};

const MaskedNeedle &TestMemoryScan::needle(const QString &name) const
{
    for (const MaskedNeedle &n : m_needles) {
        if (n.name == name)
            return n;
    }
    qFatal("no needle named %s", qPrintable(name));
}

bool TestMemoryScan::hasNeedle(const QString &name) const
{
    return std::any_of(m_needles.cbegin(), m_needles.cend(), [&](const MaskedNeedle &n) { return n.name == name; });
}

MemoryScanResult TestMemoryScan::scan(const QString &when) const
{
    const MemoryScanResult result = testutil::scanProcessMemory(m_needles);
    qInfo().noquote() << "--" << when << "\n" << result.report();
    return result;
}

void TestMemoryScan::expectFound(const QString &name, const QString &when) const
{
    const MemoryScanResult result = testutil::scanProcessMemory({needle(name)});
    qInfo().noquote() << "-- control," << when << ":" << result[name].summary();
    QVERIFY2(result[name].count > 0, qPrintable(name + " not found " + when));
}

void TestMemoryScan::expectNothingFound(const MemoryScanResult &result)
{
    QStringList found;
    for (const testutil::NeedleHits &hits : result.needles) {
        if (hits.count > 0)
            found << hits.summary() + QStringLiteral(":\n  ") + hits.samples.join(QStringLiteral("\n  "));
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
}

void TestMemoryScan::settle(frmMain *window)
{
    if (window)
        QVERIFY(window->Decoder().waitForDone(60000));
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QTest::qWait(200);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void TestMemoryScan::initTestCase()
{
    // A sanitizer's allocator keeps freed blocks as they were, to catch their use.
    if (!FreedMemoryCanBeWiped())
        QSKIP("the allocator is not glibc's (a sanitizer build, valgrind): freed memory is not wiped");
    QVERIFY(m_config.isValid() && m_runtime.isValid() && m_folder.isValid());
    isolateUserFolders(m_config, m_runtime);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kMakeFixtures), m_folder.path()});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitCode(), 0);
    m_needles = readNeedles(m_folder.filePath(kNeedlesFile));
    QVERIFY(QFile::remove(m_folder.filePath(kNeedlesFile)));
    for (const char *file : {kCompatible, kStrong, kPhoto, kAnimated, kDeep})
        QVERIFY(IsEncryptedFile(m_folder.filePath(file)));
    if (!QFile::exists(m_folder.filePath(kPhone)))
        qWarning("no HEIC picture: heif-enc (libheif-examples) is not installed");
    QVERIFY(hasNeedle(kKeyUtf16) && hasNeedle(kKeyUtf8) && hasNeedle(plainBytesOf(kAnimated)));
    for (const char *file : {kCompatible, kStrong, kPhoto, kDeep, kPhone}) {
        if (QFile::exists(m_folder.filePath(file)))
            QVERIFY2(hasNeedle(plainBytesOf(file)) && hasNeedle(pixelsOf(file)), file);
    }
    QVERIFY(hasNeedle(paintedPixelsOf(kDeep)));
    // Nothing of it is in this process yet.
    QCOMPARE(scan(QStringLiteral("before the window opens")).total(), 0);
}

std::unique_ptr<frmMain> TestMemoryScan::openOnPictures(SessionKeys &keys) const
{
    std::unique_ptr<frmMain> window = openMainWindow(&keys);
    window->setCacheMiB(256);
    window->setPixelsShownAtOnce(100'000);
    window->SetZoom100();
    openFolder(*window, m_folder.path());
    return window;
}

void TestMemoryScan::show(frmMain &window, const char *file)
{
    clickFile(window, QString::fromLatin1(file));
    auto *viewer = window.findChild<ImageDisplay *>(QStringLiteral("IV"));
    QTRY_VERIFY_WITH_TIMEOUT(viewer->hasImage() && !window.ShowPending(), 30000);
}

void TestMemoryScan::nothingOutlivesTheSession_data()
{
    QTest::addColumn<QString>("how");
    for (const char *how : {"Login again", "Escape", "idle time", "screen locked", "window closed"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void TestMemoryScan::nothingOutlivesTheSession()
{
    QFETCH(QString, how);
    SessionKeys keys;
    const std::unique_ptr<frmMain> window = openOnPictures(keys);

    {
        KeyTyper typer(needle(kKeyUtf16), [this] { expectFound(kKeyUtf16, QStringLiteral("in the login dialog")); });
        window->findChild<QAction *>(QStringLiteral("mnuModePrivacy"))->trigger();
        QCOMPARE(typer.answered, 1);
    }
    QCOMPARE(window->PrivacyMode(), 1);
    expectFound(kKeyUtf8, QStringLiteral("in the open session"));

    for (const char *file : {kCompatible, kStrong, kPhoto, kDeep, kPhone}) {
        if (!QFile::exists(m_folder.filePath(file)))
            continue;
        show(*window, file);
        expectFound(pixelsOf(file), QStringLiteral("with it on show"));
        if (hasNeedle(paintedPixelsOf(file)))
            expectFound(paintedPixelsOf(file), QStringLiteral("with it on show"));
    }
    // Back to one of them: shown from the images kept, while its neighbours are
    // decoded ahead again.
    show(*window, kStrong);
    show(*window, kAnimated);
    expectFound(plainBytesOf(kAnimated), QStringLiteral("while it plays"));
    // Fitted to the pane: the photo is decoded smaller, from a quick picture first;
    // the large PNG is decoded whole and scaled down.
    window->SetZoomFit();
    show(*window, kPhoto);
    show(*window, kStrong);
    show(*window, kDeep);
    settle(window.get());
    // The session ends while the photo is being decoded for show: with nothing kept,
    // it is decoded again.
    window->setCacheMiB(1);
    selectFile(*window, QString::fromLatin1(kPhoto));
    window->File1_Click();
    QVERIFY(window->ShowPending());

    if (how == QLatin1String("Login again")) {
        window->findChild<QAction *>(QStringLiteral("mnuModePrivacy"))->trigger();
    } else if (how == QLatin1String("Escape")) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    } else if (how == QLatin1String("idle time")) {
        window->setSessionIdleMinutes(1);
        window->findChild<IdleWatch *>()->setLimit(50ms);
    } else if (how == QLatin1String("screen locked")) {
        emit window->findChild<ScreenLockWatch *>()->screenLocked();
    } else {
        window->close();
    }
    QTRY_COMPARE(window->PrivacyMode(), 0);
    window->setSessionIdleMinutes(0);
    settle(window.get());

    const MemoryScanResult after = scan(QStringLiteral("after the session ended: ") + how);
    expectNothingFound(after);
}

void TestMemoryScan::nothingOutlivesAPictureShownOutsideASession()
{
    SessionKeys keys;
    const std::unique_ptr<frmMain> window = openOnPictures(keys);

    {
        // Each protected picture asks for its key.
        KeyTyper typer(needle(kKeyUtf16));
        show(*window, kCompatible);
        expectFound(pixelsOf(kCompatible), QStringLiteral("with it on show"));
        show(*window, kPhoto);
        expectFound(pixelsOf(kPhoto), QStringLiteral("with it on show"));
        expectFound(kKeyUtf8, QStringLiteral("with the picture it opened on show"));
        QCOMPARE(typer.answered, 2);
    }
    QCOMPARE(window->PrivacyMode(), 0);
    show(*window, kPlain);
    settle(window.get());

    const MemoryScanResult after = scan(QStringLiteral("after the pictures left the screen outside a session"));
    expectNothingFound(after);
}

void TestMemoryScan::startedAgainWithTheWipingAllocator()
{
    if (qEnvironmentVariable("GLIBC_TUNABLES").contains(QLatin1String("glibc.malloc.perturb=")))
        QSKIP("started with a perturbation of the person's own choosing");
    QVERIFY(FreedMemoryIsWiped());
    // The setting is not handed on to programs started from here: the variable is as
    // the test was started with (CTest gives it a harmless setting of its own to keep;
    // started by hand, it is usually unset).
    if (qEnvironmentVariableIsSet("GLIBC_TUNABLES"))
        QCOMPARE(qEnvironmentVariable("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.mxfast=128"));
    // Named as started, not after /proc/self/exe.
    QCOMPARE(testutil::readFile(QStringLiteral("/proc/self/comm")).trimmed(),
             QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15).toUtf8());
    QCOMPARE(QFileInfo(QCoreApplication::arguments().first()).fileName(), QStringLiteral("tst_memoryscan"));
}

void TestMemoryScan::freedBlocksAreWiped_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("onAnotherThread");
    // Sizes that glibc would keep in its per-thread cache (and then in its fast or its
    // small bins), one it puts back into the heap, and a block of a thread that has a
    // heap of its own.
    QTest::newRow("48 bytes") << 48 << false;
    QTest::newRow("600 bytes") << 600 << false;
    QTest::newRow("100 KB") << 100'000 << false;
    QTest::newRow("600 bytes on a worker thread") << 600 << true;
}

void TestMemoryScan::freedBlocksAreWiped()
{
    QFETCH(int, size);
    QFETCH(bool, onAnotherThread);
    if (!FreedMemoryIsWiped())
        QSKIP("not started with the wiping allocator");
    // Random bytes at the end of a block, clear of the allocator's own words at its
    // start, read back through /proc/self/mem right after the block is freed: before
    // anything else can be given the same memory.
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    QVERIFY(mem >= 0);
    constexpr int kRun = 32;
    bool written = false;
    bool keptAfterFree = true;
    const auto allocateAndFree = [&] {
        auto *block = static_cast<unsigned char *>(std::malloc(size_t(size)));
        if (!block)
            return;
        unsigned char *const tail = block + size - kRun;
        const auto address = off_t(reinterpret_cast<quintptr>(tail));
        unsigned char run[kRun];
        unsigned char seen[kRun];
        for (unsigned char &b : run)
            b = static_cast<unsigned char>(QRandomGenerator::global()->generate());
        std::memcpy(tail, run, kRun);
        written = ::pread(mem, seen, kRun, address) == kRun && std::memcmp(seen, run, kRun) == 0;
        std::free(block);
        keptAfterFree = ::pread(mem, seen, kRun, address) == kRun && std::memcmp(seen, run, kRun) == 0;
    };
    if (onAnotherThread) {
        QThread *worker = QThread::create(allocateAndFree);
        worker->start();
        QVERIFY(worker->wait(60000));
        delete worker;
    } else {
        allocateAndFree();
    }
    ::close(mem);
    QVERIFY(written);
    QVERIFY(!keptAfterFree);
}

int main(int argc, char *argv[])
{
    // The program's own start: freed memory is wiped from here on.
    RestartWithWipingAllocator(argv);
    if (argc == 3 && qstrcmp(argv[1], kMakeFixtures) == 0)
        return makeFixtures(argc, argv);
    QApplication app(argc, argv);
    TestMemoryScan test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_memoryscan.moc"
