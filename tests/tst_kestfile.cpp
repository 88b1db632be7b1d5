#include "ImageLimits.h"
#include "FailureReasonText.h"
#include "FifoUnblocker.h"
#include "KeyPrompt.h"
#include "MessageBoxAnswerer.h"
#include "ScriptedPrompt.h"
#include "StrongTesting.h"
#include "TestFiles.h"
#include "ViewFile.h"
#include "clsKestFile.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testutil;

namespace {
// Locks in the strong format, as the window does with strong protection on.
LockOptions strongLock()
{
    return LockOptions::strongJob(nullptr, kQuickLimits);
}
} // namespace

namespace {

const QString kKey = QStringLiteral("secret");
const QString kProtectedMessage = QStringLiteral("This is a protected file. Please provide a valid privacy key.");
const QString kInvalidMessage = QStringLiteral("Invalid File");
const QString kKeyDidNotOpen = QStringLiteral("This key does not open the file. Try again.");

// A 1x1 GIF; Qt reads GIF but cannot write it.
const QByteArray kGifBytes = QByteArray::fromHex("47494638396101000100800000ffffff0000002c00000000010001000002024401003b");

QImage sampleImage()
{
    QImage image(12, 8, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 20, y * 30, (x + y) * 10));
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Message boxes are answered with OK; any other modal window is closed, so no
// test waits on one.
struct ModalRecorder : MessageBoxAnswerer {
    ModalRecorder() { closeOtherModalWindows(); }
};

// No real key dialog may appear; tests that expect a request install a script.
int refuseKeyRequest(QString &key, const KeyRequest &)
{
    key.clear();
    return 2;
}

QByteArray viewFileContent()
{
    return readFile(ViewFile::path());
}

} // namespace

class tst_KestFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void splitFilePath_data();
    void splitFilePath();
    void setFilenameDerivesExtension_data();
    void setFilenameDerivesExtension();

    void unprotectedFileIsItsOwnViewFile_data();
    void unprotectedFileIsItsOwnViewFile();
    void rightKeyOpensWithoutAsking();
    void refusedKeyAsksUntilOneOpens_data();
    void refusedKeyAsksUntilOneOpens();
    void cancelGivesNoName_data();
    void cancelGivesNoName();
    void cancelStillTriesTheEmptyKeyOnce();
    void decryptionErrorEndsWithoutAsking();
    void failureShowsOneMessage_data();
    void failureShowsOneMessage();

    void loadImageByExtension_data();
    void loadImageByExtension();
    void loadImageOfProtectedFile();
    void loadImageFailureShowsMessage_data();
    void loadImageFailureShowsMessage();

    void lastFailureTellsWhy_data();
    void lastFailureTellsWhy();
    void strongFolderShowsWithOneDerivation();
    void strongFileNeverTriesTheEmptyKey();

private:
    QString makeFile(const QString &name, const QByteArray &bytes, const QString &lockKey = {});

    QTemporaryDir m_dir;
    QImage m_image;
    QByteArray m_jpeg;
    QByteArray m_png;
    QByteArray m_bmp;
    int m_fileCount = 0;
};

void tst_KestFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_image = sampleImage();
    m_jpeg = encoded(m_image, "JPG");
    m_png = encoded(m_image, "PNG");
    m_bmp = encoded(m_image, "BMP");
    QVERIFY(!m_jpeg.isEmpty() && !m_png.isEmpty() && !m_bmp.isEmpty());
    ViewFile::removeLeftover();
}

void tst_KestFile::init()
{
    // A script from an earlier test hands requests back to the real dialog when it ends.
    setKeyPrompt(refuseKeyRequest);
    ViewFile::remove();
    QVERIFY(viewFileContent().isEmpty());
}

// A fresh file in its own folder (names repeat across table rows), locked with
// lockKey unless that is null.
QString tst_KestFile::makeFile(const QString &name, const QByteArray &bytes, const QString &lockKey)
{
    const QString folder = m_dir.filePath(QString::number(++m_fileCount));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    if (!writeFile(path, bytes))
        return {};
    if (!lockKey.isNull() && EncryptFile(path, lockKey) != EncryptResult::Locked)
        return {};
    return path;
}

void tst_KestFile::splitFilePath_data()
{
    QTest::addColumn<QString>("fullPath");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("drive");

    const QString keep = QStringLiteral("<unchanged>");
    const QChar nul(0);
    QTest::newRow("normal path") << "/home/ann/pics/photo.jpg" << "photo" << "/home/ann/pics/" << "photo" << "jpg" << "";
    QTest::newRow("last dot wins") << "/pics/archive.tar.gz" << "archive.tar" << "/pics/" << "archive.tar" << "gz" << "";
    QTest::newRow("no folder") << "photo.JPG" << "photo" << "" << "photo" << "JPG" << "";
    QTest::newRow("no dot") << "/pics/photo" << "photo" << "/pics/" << "photo" << "" << "";
    QTest::newRow("trailing dot") << "/pics/photo." << "photo" << "/pics/" << "photo" << "" << "";
    QTest::newRow("dot only in a folder name")
        << "/home/ann/my.pics/photo" << "" << "/home/ann/my.pics/" << "" << "pics/photo" << "";
    QTest::newRow("only dot at the start") << ".hidden" << ".hidden" << "" << ".hidden" << "" << "";
    QTest::newRow("only a dot") << "." << "." << "" << "." << "" << "";
    QTest::newRow("dot-file in a folder") << "/home/ann/.hidden" << "" << "/home/ann/" << "" << "hidden" << "";
    QTest::newRow("separator at the start only") << "/photo.jpg" << "/photo" << "" << "/photo" << "jpg" << "";
    QTest::newRow("blanks trimmed, extension kept")
        << "  /pics/ photo .jpg " << "photo" << "/pics/" << "photo" << "jpg " << "";
    QTest::newRow("only blanks are trimmed") << "/pics/\tphoto.jpg" << "\tphoto" << "/pics/" << "\tphoto" << "jpg" << "";
    QTest::newRow("cut at NUL") << QString("/pi" + QString(nul) + "cs/pho" + QString(nul) + "to.jpg") << "pho"
                                << "/pi" << "pho" << "jpg" << "";
    QTest::newRow("trimmed before the cut")
        << QString("/p/ ab " + QString(nul) + "x.jpg") << "ab " << "/p/" << "ab " << "jpg" << "";
    QTest::newRow("drive letter") << "C:/pics/photo.jpg" << "photo" << "C:/pics/" << "photo" << "jpg" << "C";
    QTest::newRow("colon later in the path") << "/pics/a:b.jpg" << "a:b" << "/pics/" << "a:b" << "jpg" << "/";
    QTest::newRow("colon at the start only") << ":photo.jpg" << ":photo" << "" << ":photo" << "jpg" << "";
    QTest::newRow("base name ERROR") << "/pics/ERROR.jpg" << "ERROR" << "/pics/" << "ERROR" << "jpg" << "";
    QTest::newRow("characters outside Latin-1")
        << QString::fromUtf8("/bilder/фото 📷.jpeg") << QString::fromUtf8("фото 📷") << "/bilder/"
        << QString::fromUtf8("фото 📷") << "jpeg" << "";
    QTest::newRow("empty") << "" << "ERROR" << keep << keep << keep << keep;
}

void tst_KestFile::splitFilePath()
{
    QFETCH(QString, fullPath);
    QFETCH(QString, result);
    QFETCH(QString, directory);
    QFETCH(QString, baseName);
    QFETCH(QString, extension);
    QFETCH(QString, drive);

    QString gotDirectory = QStringLiteral("<unchanged>");
    QString gotBaseName = gotDirectory;
    QString gotExtension = gotDirectory;
    QString gotDrive = gotDirectory;
    QCOMPARE(SplitFilePath(fullPath, gotDirectory, gotBaseName, gotExtension, &gotDrive), result);
    QCOMPARE(gotDirectory, directory);
    QCOMPARE(gotBaseName, baseName);
    QCOMPARE(gotExtension, extension);
    QCOMPARE(gotDrive, drive);

    // The drive output is optional.
    QString directory2 = QStringLiteral("<unchanged>");
    QString baseName2 = directory2;
    QString extension2 = directory2;
    QCOMPARE(SplitFilePath(fullPath, directory2, baseName2, extension2), result);
    QCOMPARE(extension2, extension);
}

void tst_KestFile::setFilenameDerivesExtension_data()
{
    QTest::addColumn<QString>("fullPath");
    QTest::addColumn<QString>("extension");

    QTest::newRow("plain") << "/pics/photo.jpg" << "jpg";
    QTest::newRow("upper case kept") << "/pics/photo.TIFF" << "TIFF";
    QTest::newRow("dot only in a folder name") << "/pics/my.pics/photo" << "pics/photo";
    QTest::newRow("only dot at the start") << ".photo" << "";
    QTest::newRow("no dot") << "/pics/photo" << "";
    QTest::newRow("empty leaves it") << "" << "old";
}

void tst_KestFile::setFilenameDerivesExtension()
{
    QFETCH(QString, fullPath);
    QFETCH(QString, extension);

    clsKestFile file;
    file.setExtension(QStringLiteral("old"));
    file.setPath(QStringLiteral("path"));
    file.setName(QStringLiteral("name"));
    file.setFilename(fullPath);
    QCOMPARE(file.filename(), fullPath);
    QCOMPARE(file.Extension(), extension);
    QCOMPARE(file.Path(), QStringLiteral("path"));
    QCOMPARE(file.Name(), QStringLiteral("name"));
}

void tst_KestFile::unprotectedFileIsItsOwnViewFile_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("plain image") << true;
    QTest::newRow("missing file") << false;
}

void tst_KestFile::unprotectedFileIsItsOwnViewFile()
{
    QFETCH(bool, exists);
    const QString path = exists ? makeFile(QStringLiteral("plain.jpg"), m_jpeg)
                                : m_dir.filePath(QStringLiteral("nowhere/none.jpg"));
    QVERIFY(!path.isEmpty());
    ScriptedPrompt prompt({kKey});
    ModalRecorder modal;

    clsKestFile file;
    file.setFilename(path);
    file.setPrivacyKey(kKey);
    QString name = QStringLiteral("previous");
    QCOMPARE(file.CreateTempFile(name), 0);
    QCOMPARE(name, path);
    QVERIFY(prompt.prefills.isEmpty());
    QVERIFY(modal.boxes.isEmpty());
    QVERIFY(viewFileContent().isEmpty());
    if (exists)
        QCOMPARE(readFile(path), m_jpeg);
}

void tst_KestFile::rightKeyOpensWithoutAsking()
{
    const QString path = makeFile(QStringLiteral("locked.jpg"), m_jpeg, kKey);
    QVERIFY(!path.isEmpty());
    const QByteArray lockedBytes = readFile(path);
    ScriptedPrompt prompt;
    ModalRecorder modal;

    clsKestFile file;
    file.setFilename(path);
    file.setPrivacyKey(kKey);
    QString name;
    QCOMPARE(file.CreateTempFile(name), 0);
    QCOMPARE(name, ViewFile::path());
    QCOMPARE(viewFileContent(), m_jpeg);
    QCOMPARE(readFile(path), lockedBytes);
    QVERIFY(prompt.prefills.isEmpty());
    QVERIFY(modal.boxes.isEmpty());
    QCOMPARE(file.PrivacyKey(), kKey);
    QVERIFY(!file.IsEncrypted());
}

void tst_KestFile::refusedKeyAsksUntilOneOpens_data()
{
    QTest::addColumn<QString>("givenKey");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("prefills");
    QTest::addColumn<QStringList>("notices"); // what each request says inside the dialog

    // Only a key typed in the dialog is said not to open the file; the key held
    // at the start just brings the question.
    QTest::newRow("no key, right one typed") << "" << QStringList{kKey} << QStringList{""} << QStringList{""};
    QTest::newRow("wrong key, right one typed")
        << "Secret" << QStringList{kKey} << QStringList{"Secret"} << QStringList{""};
    QTest::newRow("two wrong keys typed") << "wrong" << QStringList{"worse", "worst", kKey}
                                          << QStringList{"wrong", "worse", "worst"}
                                          << QStringList{"", kKeyDidNotOpen, kKeyDidNotOpen};
}

void tst_KestFile::refusedKeyAsksUntilOneOpens()
{
    QFETCH(QString, givenKey);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, prefills);
    QFETCH(QStringList, notices);

    const QString path = makeFile(QStringLiteral("locked.bmp"), m_bmp, kKey);
    QVERIFY(!path.isEmpty());
    ScriptedPrompt prompt(answers);
    ModalRecorder modal;

    clsKestFile file;
    file.setFilename(path);
    file.setPrivacyKey(givenKey);
    QString name;
    QCOMPARE(file.CreateTempFile(name), 0);
    QCOMPARE(name, ViewFile::path());
    QCOMPARE(viewFileContent(), m_bmp);
    QCOMPARE(prompt.prefills, prefills);
    QCOMPARE(prompt.notices, notices);
    QVERIFY(!prompt.doubleEntries.contains(true));
    QCOMPARE(file.PrivacyKey(), kKey);
    QVERIFY(modal.boxes.isEmpty());
}

void tst_KestFile::cancelGivesNoName_data()
{
    QTest::addColumn<QString>("givenKey");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("prefills");
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("cancel at once") << "wrong" << QStringList{kCancel} << QStringList{"wrong"} << QStringList{""};
    QTest::newRow("cancel after a wrong key") << "" << QStringList{"wrong", kCancel} << QStringList{"", "wrong"}
                                              << QStringList{"", kKeyDidNotOpen};
}

void tst_KestFile::cancelGivesNoName()
{
    QFETCH(QString, givenKey);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, prefills);
    QFETCH(QStringList, notices);

    const QString path = makeFile(QStringLiteral("locked.jpg"), m_jpeg, kKey);
    QVERIFY(!path.isEmpty());
    ScriptedPrompt prompt(answers);
    ModalRecorder modal;

    clsKestFile file;
    file.setFilename(path);
    file.setPrivacyKey(givenKey);
    QString name = QStringLiteral("previous");
    QCOMPARE(file.CreateTempFile(name), -1);
    QCOMPARE(name, QString(""));
    QCOMPARE(file.PrivacyKey(), QString(""));
    QCOMPARE(prompt.prefills, prefills);
    QCOMPARE(prompt.notices, notices);
    QVERIFY(modal.boxes.isEmpty());
    QVERIFY(viewFileContent().isEmpty());
}

void tst_KestFile::cancelStillTriesTheEmptyKeyOnce()
{
    // A file locked with the empty key opens on the try that follows a cancel, yet
    // the cancel decides the outcome.
    const QString path = makeFile(QStringLiteral("locked.jpg"), m_jpeg, QStringLiteral(""));
    QVERIFY(!path.isEmpty());
    ScriptedPrompt prompt({kCancel});

    clsKestFile file;
    file.setFilename(path);
    file.setPrivacyKey(QStringLiteral("wrong"));
    QString name = QStringLiteral("previous");
    QCOMPARE(file.CreateTempFile(name), -1);
    QCOMPARE(name, QString(""));
    QCOMPARE(prompt.prefills, QStringList{"wrong"});
    QCOMPARE(viewFileContent(), m_jpeg);
    QCOMPARE(file.LastFailure(), FailureReason::KeyRefused);
}

void tst_KestFile::decryptionErrorEndsWithoutAsking()
{
    // The magic and a check token the key opens, but no image data behind them.
    const QString path = makeFile(QStringLiteral("cut.jpg"), BuildHeader(kKey));
    QVERIFY(!path.isEmpty());
    QVERIFY(IsEncryptedFile(path));
    ScriptedPrompt prompt;
    ModalRecorder modal;

    clsKestFile file;
    file.setFilename(path);
    file.setPrivacyKey(kKey);
    QString name;
    QCOMPARE(file.CreateTempFile(name), 0);
    QCOMPARE(name, ViewFile::path());
    QVERIFY(prompt.prefills.isEmpty());
    QVERIFY(modal.boxes.isEmpty());
    QVERIFY(viewFileContent().isEmpty());
}

void tst_KestFile::failureShowsOneMessage_data()
{
    QTest::addColumn<bool>("stillProtected");
    QTest::addColumn<QString>("message");
    QTest::newRow("file still protected") << true << kProtectedMessage;
    QTest::newRow("file no longer protected") << false << kInvalidMessage;
}

void tst_KestFile::failureShowsOneMessage()
{
    QFETCH(bool, stillProtected);
    QFETCH(QString, message);

    const QString path = makeFile(QStringLiteral("locked.jpg"), m_jpeg, kKey);
    QVERIFY(!path.isEmpty());
    // The key request fails unexpectedly; the message depends on what the file is
    // by then.
    setKeyPrompt([&](QString &, const KeyRequest &) -> int {
        if (!stillProtected)
            writeFile(path, m_jpeg);
        throw std::runtime_error("key request failed");
    });
    ModalRecorder modal;
    QWidget window;

    clsKestFile file(&window);
    file.setFilename(path);
    file.setPrivacyKey(QStringLiteral("wrong"));
    QString name = QStringLiteral("previous");
    const int result = file.CreateTempFile(name);
    setKeyPrompt(refuseKeyRequest);

    QVERIFY2(result != 0 && result != -1, qPrintable(QString::number(result)));
    QCOMPARE(name, QStringLiteral("previous"));
    QCOMPARE(modal.boxes.size(), 1);
    QCOMPARE(modal.boxes[0].text, message);
    QCOMPARE(modal.boxes[0].title, ProgramName());
    QCOMPARE(modal.boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(modal.boxes[0].standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(modal.boxes[0].parent, &window);
}

void tst_KestFile::loadImageByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loads");

    QTest::newRow("jpg") << "a.jpg" << m_jpeg << true;
    QTest::newRow("JPG") << "a.JPG" << m_jpeg << true;
    QTest::newRow("gif") << "a.gif" << kGifBytes << true;
    QTest::newRow("bmp") << "a.Bmp" << m_bmp << true;
    QTest::newRow("jpg holding a png") << "a.jpg" << m_png << true;
    QTest::newRow("substring of the list (fbm)") << "a.fbm" << m_png << true;
    QTest::newRow("png") << "a.png" << m_png << false;
    QTest::newRow("tif") << "a.tif" << m_bmp << false;
    QTest::newRow("tiff") << "a.tiff" << m_bmp << false;
    QTest::newRow("substring of TIFF (ff)") << "a.ff" << m_jpeg << false;
    QTest::newRow("no extension") << "a" << m_jpeg << false;
    QTest::newRow("psd") << "a.psd" << m_png << false;
    QTest::newRow("ico") << "a.ico" << m_png << false;
    QTest::newRow("jpeg") << "a.jpeg" << m_jpeg << false;
}

void tst_KestFile::loadImageByExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);

    const QString path = makeFile(name, content);
    QVERIFY(!path.isEmpty());
    ModalRecorder modal;

    clsKestFile file;
    file.setFilename(path);
    const QImage image = file.LoadImage();
    QCOMPARE(!image.isNull(), loads);
    QCOMPARE(file.Picture(), image);
    if (loads) {
        QImage expected;
        QVERIFY(expected.loadFromData(content));
        QCOMPARE(image.size(), expected.size());
    }
    QVERIFY(modal.boxes.isEmpty());
}

void tst_KestFile::loadImageOfProtectedFile()
{
    const QString path = makeFile(QStringLiteral("locked.bmp"), m_bmp, kKey);
    QVERIFY(!path.isEmpty());
    ScriptedPrompt prompt({kKey});

    clsKestFile file;
    file.setFilename(path);
    file.setPrivacyKey(QStringLiteral("wrong"));
    const QImage image = file.LoadImage();
    QCOMPARE(prompt.prefills, QStringList{"wrong"});
    QCOMPARE(image.convertToFormat(QImage::Format_RGB32), m_image);
    QCOMPARE(file.Picture(), image);
    QVERIFY(viewFileContent().isEmpty());
}

void tst_KestFile::loadImageFailureShowsMessage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("lockKey");
    QTest::addColumn<QString>("message");

    QTest::newRow("damaged jpg") << "bad.jpg" << QByteArray("not an image at all") << QString() << kInvalidMessage;
    QTest::newRow("missing gif") << "" << QByteArray() << QString() << kInvalidMessage;
    QTest::newRow("protected, key dialog cancelled") << "locked.jpg" << m_jpeg << kKey << kProtectedMessage;
}

void tst_KestFile::loadImageFailureShowsMessage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, lockKey);
    QFETCH(QString, message);

    const QString path = name.isEmpty() ? m_dir.filePath(QStringLiteral("missing.gif")) : makeFile(name, content, lockKey);
    QVERIFY(!path.isEmpty());
    ScriptedPrompt prompt({kCancel});
    ModalRecorder modal;
    QWidget window;

    clsKestFile file(&window);
    file.setFilename(path);
    const QImage earlier = sampleImage().scaled(3, 3);
    file.setPicture(earlier);
    QVERIFY(file.LoadImage().isNull());
    QCOMPARE(file.Picture(), earlier);
    QCOMPARE(modal.boxes.size(), 1);
    QCOMPARE(modal.boxes[0].text, message);
    QCOMPARE(modal.boxes[0].parent, &window);
    QVERIFY(viewFileContent().isEmpty());
}

void tst_KestFile::lastFailureTellsWhy_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("yields"); // file, view or none
    QTest::addColumn<FailureReason>("reason");

    using R = FailureReason;
    QTest::newRow("plain image") << "plain image" << 0 << "file" << R::None;
    QTest::newRow("missing file") << "missing file" << 0 << "file" << R::NotFound;
    QTest::newRow("fifo") << "fifo" << 0 << "file" << R::NotRegularFile;
    QTest::newRow("name not valid UTF-8") << "name not valid UTF-8" << 0 << "file" << R::NameNotRepresentable;
    QTest::newRow("plain image too large") << "plain image too large" << 0 << "file" << R::TooLargeToShow;
    QTest::newRow("protected image too large") << "protected image too large" << 0 << "view" << R::TooLargeToShow;
    QTest::newRow("protected, right key") << "protected, right key" << 0 << "view" << R::None;
    QTest::newRow("protected, cancelled") << "protected, cancelled" << -1 << "none" << R::KeyRefused;
    QTest::newRow("protected, cut short") << "protected, cut short" << 0 << "view" << R::Damaged;
    QTest::newRow("strong, right key") << "strong, right key" << 0 << "view" << R::None;
    QTest::newRow("strong, cancelled") << "strong, cancelled" << -1 << "none" << R::KeyRefused;
    QTest::newRow("strong, altered") << "strong, altered" << 0 << "view" << R::Damaged;
    // No key opens it: none is asked for.
    QTest::newRow("newer version") << "newer version" << 0 << "view" << R::NewerVersion;
}

// What CreateTempFile could not do is there for the window to read, beside its
// result; no message box comes of it.
void tst_KestFile::lastFailureTellsWhy()
{
    QFETCH(QString, scenario);
    QFETCH(int, result);
    QFETCH(QString, yields);
    QFETCH(FailureReason, reason);

    const QString folder = m_dir.filePath(QString::number(++m_fileCount));
    QVERIFY(QDir().mkpath(folder));
    QString path = folder + QStringLiteral("/photo.jpg");
    QByteArray rawToRemove;
    std::unique_ptr<FifoUnblocker> unblocker;
    if (scenario == u"plain image") {
        QVERIFY(writeFile(path, m_jpeg));
    } else if (scenario == u"fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        unblocker = std::make_unique<FifoUnblocker>(path);
    } else if (scenario == u"name not valid UTF-8") {
        rawToRemove = QFile::encodeName(folder) + "/photo\xff\xfe.jpg";
        const int fd = ::open(rawToRemove.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, m_jpeg.constData(), size_t(m_jpeg.size())), ssize_t(m_jpeg.size()));
        ::close(fd);
        path = QFile::decodeName(rawToRemove);
    } else if (scenario == u"plain image too large") {
        // Sparse: no disk space taken.
        QVERIFY(writeFile(path, m_jpeg));
        QVERIFY(QFile::resize(path, kLargestImageBytes + 1));
    } else if (scenario == u"protected image too large") {
        QVERIFY(writeFile(path, BuildHeader(kKey)));
        QVERIFY(QFile::resize(path, kLargestImageBytes + 1 + kFormatOverhead));
    } else if (scenario.startsWith(u"protected, ")) {
        QVERIFY(writeFile(path, m_jpeg));
        QCOMPARE(EncryptFile(path, kKey), EncryptResult::Locked);
        if (scenario.endsWith(u"cut short"))
            QVERIFY(QFile::resize(path, 200));
    } else if (scenario.startsWith(u"strong, ") || scenario == u"newer version") {
        QVERIFY(writeFile(path, m_jpeg));
        QCOMPARE(EncryptFile(path, kKey, nullptr, strongLock()), EncryptResult::Locked);
        QByteArray bytes = readFile(path);
        if (scenario == u"newer version")
            bytes.replace(11, 3, "003");
        if (scenario.endsWith(u"altered"))
            bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 0x01);
        QVERIFY(writeFile(path, bytes));
    }
    ScriptedPrompt prompt({kCancel});
    ModalRecorder modal;

    clsKestFile file;
    file.setFilename(path);
    file.setPrivacyKey(scenario.endsWith(u"cancelled") ? QStringLiteral("wrong") : kKey);
    QString name = QStringLiteral("previous");
    QCOMPARE(file.CreateTempFile(name), result);
    QCOMPARE(file.LastFailure(), reason);
    QCOMPARE(name, yields == u"file" ? path : yields == u"view" ? ViewFile::path() : QString());
    QVERIFY(modal.boxes.isEmpty());
    // Only a refused key asks for another.
    QCOMPARE(prompt.prefills.isEmpty(), !scenario.endsWith(u"cancelled"));
    if (yields == u"view")
        QCOMPARE(viewFileContent(), reason == FailureReason::None ? m_jpeg : QByteArray());

    // LoadImage tells the same, after its message.
    if (scenario == u"fifo" || scenario == u"name not valid UTF-8") {
        QVERIFY(file.LoadImage().isNull());
        QCOMPARE(file.LastFailure(), reason);
        QCOMPARE(modal.boxes.size(), 1);
    }
    QVERIFY2(!unblocker || !unblocker->fired(), "waited on the FIFO");
    if (!rawToRemove.isEmpty())
        ::unlink(rawToRemove.constData());
    QFile::remove(path);
}

// Browsing a folder locked in one strong job: the images show as compatible ones do,
// a refused key is asked for again, and with the session's key cache the slow
// derivation runs once per key typed, not once per image.
void tst_KestFile::strongFolderShowsWithOneDerivation()
{
    StrongKeyCache job;
    const LockOptions folderJob = LockOptions::strongJob(&job, kQuickLimits);
    QStringList paths;
    for (const QString &name : {u"a.jpg"_qs, u"b.bmp"_qs, u"c.jpg"_qs}) {
        paths << makeFile(name, name.endsWith(u"bmp") ? m_bmp : m_jpeg);
        QCOMPARE(EncryptFile(paths.last(), kKey, nullptr, folderJob), EncryptResult::Locked);
        QVERIFY(readFile(paths.last()).startsWith("RORUDUVEDA 002"));
    }
    CountingDeriver deriver;
    StrongKeyCache session(deriver);
    ScriptedPrompt prompt({kKey});
    ModalRecorder modal;

    QString key = QStringLiteral("wrong");
    for (int round = 0; round < 2; ++round) {
        for (const QString &path : paths) {
            clsKestFile file(nullptr, &session);
            file.setFilename(path);
            file.setPrivacyKey(key);
            QString name;
            QCOMPARE(file.CreateTempFile(name), 0);
            QCOMPARE(file.LastFailure(), FailureReason::None);
            QCOMPARE(viewFileContent(), path.endsWith(u"bmp") ? m_bmp : m_jpeg);
            key = file.PrivacyKey();
            ViewFile::remove();
        }
    }
    QCOMPARE(prompt.prefills, QStringList{"wrong"});
    QCOMPARE(*deriver.calls, 2); // "wrong" and the key typed, once each

    // LoadImage reads it the same way.
    clsKestFile file(nullptr, &session);
    file.setFilename(paths[1]);
    file.setPrivacyKey(kKey);
    QCOMPARE(file.LoadImage().convertToFormat(QImage::Format_RGB32), m_image);
    QCOMPARE(*deriver.calls, 2);
    QVERIFY(modal.boxes.isEmpty());
}

// Outside a session the first key is empty, and after a cancel the empty key is tried
// once more: for a strong file neither may cost a derivation, since no file is ever
// locked under the empty key.
void tst_KestFile::strongFileNeverTriesTheEmptyKey()
{
    const QString path = makeFile(u"strong.jpg"_qs, testutil::strongLockedBytes(m_jpeg, kKey));
    CountingDeriver deriver;
    StrongKeyCache session(deriver);
    {
        // No key is set here, so the first try uses the empty key. The prompt's one prefill is
        // that empty key, and only the key typed in answer is derived.
        ScriptedPrompt prompt({kKey});
        clsKestFile file(nullptr, &session);
        file.setFilename(path);
        QString name;
        QCOMPARE(file.CreateTempFile(name), 0);
        QCOMPARE(viewFileContent(), m_jpeg);
        QCOMPARE(prompt.prefills, QStringList{QString()});
        ViewFile::remove();
    }
    QCOMPARE(*deriver.calls, 1); // the key typed, only
    {
        ScriptedPrompt prompt; // cancels
        clsKestFile file(nullptr, &session);
        file.setFilename(path);
        QString name;
        // The cancel brings the single retry with the empty key, and that retry derives nothing
        // either, so the count stays at 1.
        QCOMPARE(file.CreateTempFile(name), -1);
        QCOMPARE(file.LastFailure(), FailureReason::KeyRefused);
    }
    QCOMPARE(*deriver.calls, 1);
}

QTEST_MAIN(tst_KestFile)
#include "tst_kestfile.moc"
