// HEIC, HEIF, AVIF and JPEG XL photos through the main window, as a user meets
// them: listed in any letter case, shown plain and protected (after the key, from
// the view file), damaged ones answered with the pane's notice, and a folder of
// them locked and unlocked like any other images.

#include "ImageView.h"
#include "MemoryFolder.h"
#include "TestFiles.h"
#include "ViewFile.h"
#include "frmMain.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace mainwindow_test;
using testutil::readFile;

namespace {

const QString kData = QStringLiteral(MURKGLASS_TEST_DATA "/");
const QString kKey = QStringLiteral("photo key");
const QString kCannotBeShown = QStringLiteral("This file cannot be shown: it is damaged or not an image.");

// The folder's pictures: its name there and the fixture it is a copy of. Each is
// the 48x32 quadrant picture, red | lime over blue | white; the turned ones are
// stored turned and marked so (irot, or the codestream's orientation, and EXIF).
const QList<QPair<QString, QString>> kPhotos = {
    {"IMG_0001.HEIC", "heif/quad.heic"},
    {"family.heif", "heif/rotated.heic"},
    {"web.avif", "heif/quad.avif"},
    {"Turned.AVIF", "heif/rotated.avif"},
    {"scan.JXL", "jxl/quad-lossy.jxl"},
    {"turned.jxl", "jxl/rotated.jxl"},
};

const QColor kRed(255, 0, 0), kLime(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255);

// Lossy coding and scaling move colours a little; far-apart colours still differ.
bool near(QColor a, QColor b)
{
    constexpr int tolerance = 60;
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// The colour the pane shows at a point given as fractions of the image on show.
QColor shownColour(ImageView &view, QPointF fraction)
{
    const QRect image = view.imageGeometry();
    const QPoint at = image.topLeft() + QPoint(int(fraction.x() * image.width()), int(fraction.y() * image.height()));
    return view.grab().toImage().pixelColor(at);
}

// "" when the pane shows the quadrant picture upright at 100%; what it shows otherwise.
QString quadrantsShown(ImageView &view)
{
    if (!view.hasImage())
        return QStringLiteral("no image; notice: ") + view.notice();
    if (view.imageGeometry().size() != QSize(48, 32))
        return QStringLiteral("shown at %1x%2").arg(view.imageGeometry().width()).arg(view.imageGeometry().height());
    const QList<std::pair<QPointF, QColor>> expected = {
        {{0.125, 0.125}, kRed}, {{0.875, 0.125}, kLime}, {{0.125, 0.875}, kBlue}, {{0.875, 0.875}, kWhite}};
    for (const auto &[fraction, colour] : expected) {
        const QColor shown = shownColour(view, fraction);
        if (!near(shown, colour))
            return QStringLiteral("%1 where %2 belongs").arg(shown.name(), colour.name());
    }
    return {};
}

} // namespace

class TestPhotoFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void listsThemInAnyLetterCase();
    void showsThemPlainAndProtected_data();
    void showsThemPlainAndProtected();
    void everyFixtureReadsTheSameThroughTheViewFile_data();
    void everyFixtureReadsTheSameThroughTheViewFile();
    void damagedFileGetsTheNotice_data();
    void damagedFileGetsTheNotice();
    void folderLockAndUnlock();

private:
    static QAction *item(frmMain &window, const char *name) { return window.findChild<QAction *>(name); }
    static ImageView *viewer(frmMain &window) { return window.findChild<ImageView *>("IV"); }
    // A folder of its own holding copies of the photos, and a text file.
    QString makePhotoFolder(const QString &name);

    QTemporaryDir m_config;
    QTemporaryDir m_runtime{testutil::memoryFolderTemplate()};
    QTemporaryDir m_files;
};

void TestPhotoFormats::initTestCase()
{
    QVERIFY(m_config.isValid() && m_runtime.isValid() && m_files.isValid());
    isolateUserFolders(m_config, m_runtime);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName());
    settings.setValue("FilePath", m_files.path() + "/");
    // 100%, so the pictures are shown at their own size.
    settings.setValue("ZoomFactor", "1");
}

void TestPhotoFormats::cleanup()
{
    ViewFile::setInMemoryAllowed(true);
}

QString TestPhotoFormats::makePhotoFolder(const QString &name)
{
    const QString folder = m_files.filePath(name);
    if (!QDir().mkpath(folder))
        qFatal("cannot make %s", qPrintable(folder));
    for (const auto &[photo, fixture] : kPhotos) {
        if (!QFile::copy(kData + fixture, folder + "/" + photo))
            qFatal("cannot copy %s", qPrintable(fixture));
    }
    if (!testutil::writeFile(folder + "/notes.txt", "not a photo"))
        qFatal("cannot write notes.txt");
    return folder;
}

void TestPhotoFormats::listsThemInAnyLetterCase()
{
    const QString folder = makePhotoFolder("listing");
    QVERIFY(testutil::writeFile(folder + "/burst.heics", "an image sequence, not listed"));
    auto window = openMainWindow();
    openFolder(*window, folder);
    QStringList listed;
    for (int i = 0; i < fileList(*window)->ListCount(); ++i)
        listed << fileList(*window)->List(i);
    QCOMPARE(listed, QStringList({"family.heif", "IMG_0001.HEIC", "scan.JXL", "Turned.AVIF", "turned.jxl",
                                  "web.avif"}));
}

void TestPhotoFormats::showsThemPlainAndProtected_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("inMemory"); // where the view file of a protected photo is
    for (const auto &[photo, fixture] : kPhotos) {
        QTest::addRow("%s, plain", qPrintable(photo)) << photo << false << true;
        QTest::addRow("%s, protected", qPrintable(photo)) << photo << true << true;
    }
    QTest::newRow("IMG_0001.HEIC, protected, view file in the runtime folder") << "IMG_0001.HEIC" << true << false;
    QTest::newRow("turned.jxl, protected, view file in the runtime folder") << "turned.jxl" << true << false;
}

void TestPhotoFormats::showsThemPlainAndProtected()
{
    QFETCH(QString, name);
    QFETCH(bool, locked);
    QFETCH(bool, inMemory);
    ViewFile::setInMemoryAllowed(inMemory);

    const QString folder = makePhotoFolder(QStringLiteral("show-%1").arg(QTest::currentDataTag()));
    const QString path = folder + "/" + name;
    if (locked)
        QCOMPARE(EncryptFile(path, kKey), EncryptResult::Locked);

    ScriptedPrompt prompt({kKey});
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    openFolder(*window, folder);
    clickFile(*window, name);

    // A protected photo asks for its key once, then shows from the view file.
    QCOMPARE(prompt.prefills.size(), locked ? 1 : 0);
    QCOMPARE(viewer(*window)->shownFile(), locked ? ViewFile::path() : path);
    QCOMPARE(quadrantsShown(*viewer(*window)), QString());
    QCOMPARE(answerer.texts(), QStringList());
    // The decrypted bytes are gone again; the protected file is as it was.
    QVERIFY(!QFile::exists(ViewFile::path()) || QFileInfo(ViewFile::path()).size() == 0);
    QCOMPARE(IsEncryptedFile(path), locked);
}

void TestPhotoFormats::everyFixtureReadsTheSameThroughTheViewFile_data()
{
    QTest::addColumn<QString>("fixture");
    for (const QString dir : {"heif", "jxl"}) {
        const QStringList names =
            QDir(kData + dir).entryList({"*.heic", "*.avif", "*.jxl"}, QDir::Files, QDir::Name);
        for (const QString &name : names)
            QTest::newRow(qPrintable(dir + "/" + name)) << dir + "/" + name;
    }
}

void TestPhotoFormats::everyFixtureReadsTheSameThroughTheViewFile()
{
    // Locked, then decrypted into the view file and read from there by name, as
    // the pane reads a protected image: the same picture (or the same refusal) as
    // from the plain file.
    QFETCH(QString, fixture);
    QImageReader direct(kData + fixture);
    direct.setAutoTransform(true);
    const QImage expected = direct.read();

    const QString copy = m_files.filePath(QStringLiteral("view-path-") + QFileInfo(fixture).fileName());
    QFile::remove(copy);
    QVERIFY(QFile::copy(kData + fixture, copy));
    QCOMPARE(EncryptFile(copy, kKey), EncryptResult::Locked);
    QCOMPARE(ViewFile::decryptFrom(copy, kKey), kDecryptOk);
    QImageReader throughViewFile(ViewFile::path());
    throughViewFile.setAutoTransform(true);
    const QImage image = throughViewFile.read();
    ViewFile::remove();

    QCOMPARE(image.isNull(), expected.isNull());
    QCOMPARE(image, expected);
    QCOMPARE(image.colorSpace(), expected.colorSpace());
}

void TestPhotoFormats::damagedFileGetsTheNotice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("notice");
    const QString tooLarge = QStringLiteral("This file cannot be shown: it is too large.");
    QTest::newRow("HEIC cut short") << "cut.heic" << "heif/truncated.heic" << kCannotBeShown;
    QTest::newRow("AVIF cut short") << "cut.avif" << "heif/truncated.avif" << kCannotBeShown;
    QTest::newRow("JPEG XL cut short") << "cut.jxl" << "jxl/truncated.jxl" << kCannotBeShown;
    QTest::newRow("JPEG XL claiming 100000x100000") << "huge.jxl" << "jxl/huge.jxl" << tooLarge;
    QTest::newRow("JPEG XL named HEIC") << "swapped.heic" << "jxl/quad.jxl" << QString();
    QTest::newRow("text named AVIF") << "notes.avif" << "" << kCannotBeShown;
}

void TestPhotoFormats::damagedFileGetsTheNotice()
{
    QFETCH(QString, name);
    QFETCH(QString, fixture);
    QFETCH(QString, notice);
    const QString folder = m_files.filePath(QStringLiteral("damaged-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/" + name;
    QVERIFY(fixture.isEmpty() ? testutil::writeFile(path, "not a picture") : QFile::copy(kData + fixture, path));
    const bool shownAnyway = name == "swapped.heic"; // the content decides, not the name

    for (const bool locked : {false, true}) {
        if (locked)
            QCOMPARE(EncryptFile(path, kKey), EncryptResult::Locked);
        ScriptedPrompt prompt({kKey});
        MessageBoxAnswerer answerer;
        auto window = openMainWindow();
        openFolder(*window, folder);
        clickFile(*window, name);
        if (shownAnyway) {
            QCOMPARE(quadrantsShown(*viewer(*window)), QString());
        } else {
            QVERIFY(!viewer(*window)->hasImage());
            QCOMPARE(viewer(*window)->notice(), notice);
        }
        QCOMPARE(answerer.texts(), QStringList());
    }
}

void TestPhotoFormats::folderLockAndUnlock()
{
    const QString folder = makePhotoFolder("folder");
    QHash<QString, QByteArray> before;
    for (const auto &[photo, fixture] : kPhotos)
        before.insert(photo, readFile(folder + "/" + photo));
    const QByteArray notes = readFile(folder + "/notes.txt");

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    openFolder(*window, folder);

    prompt.answerNext({kKey});
    item(*window, "mnuFileLockDirectory")->trigger();
    waitForFolderJob(*window);
    QCOMPARE(answerer.texts(), QStringList());
    for (const auto &[photo, fixture] : kPhotos)
        QVERIFY2(IsEncryptedFile(folder + "/" + photo), qPrintable(photo));
    QCOMPARE(readFile(folder + "/notes.txt"), notes);

    // Locked, each is still shown after its key.
    for (const auto &[photo, fixture] : kPhotos) {
        prompt.answerNext({kKey});
        clickFile(*window, photo);
        QVERIFY2(quadrantsShown(*viewer(*window)).isEmpty(), qPrintable(photo));
    }

    prompt.answerNext({kKey});
    item(*window, "mnuFileUnlockDirectory")->trigger();
    waitForFolderJob(*window);
    QCOMPARE(answerer.texts(), QStringList());
    for (const auto &[photo, fixture] : kPhotos)
        QCOMPARE(readFile(folder + "/" + photo), before.value(photo));
}

QTEST_MAIN(TestPhotoFormats)
#include "tst_photoformats.moc"
