// The HEIF reader (HEIC and AVIF through libheif) as QImageReader sees it: the
// pictures, their alpha, deep samples and colour spaces, orientation applied once,
// the size from the boxes alone, and damaged files refused without a crash.
// Fixtures: data/heif/make-heif.sh.

#include "HeifSupport.h"
#include "ImageReaderChecks.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QtEndian>
#include <QTest>

using testutil::boxAt;
using testutil::colours16;
using testutil::kQuadrantColours;
using testutil::kQuadrantCentres;
using testutil::put32;
using testutil::quadrantCentresOf;
using testutil::readImage;
using testutil::sampleDifference;
using testutil::Source;

namespace {

// Folder of the HEIF fixtures, built from a path fixed at compile time; its trailing slash lets a
// file name be appended directly.
const QString kData = QStringLiteral(MURKGLASS_TEST_DATA "/heif/");

QByteArray fixture(const QString &name)
{
    return testutil::fixtureBytes(kData + name);
}

// Takes the list by value and sets each colour's alpha from the entry at the same index, so alphas
// must be at least as long as colours; {255, 64, 191, 255} gives the second quadrant alpha 64.
QList<QColor> withAlpha(QList<QColor> colours, const QList<int> &alphas)
{
    for (int i = 0; i < colours.size(); ++i)
        colours[i].setAlpha(alphas[i]);
    return colours;
}

// Every "ispe" box (the grid's and its tiles') given that width and height.
QByteArray withImageSize(QByteArray bytes, quint32 width, quint32 height)
{
    // Box offsets point at the 4-byte size field, so at + 8 resumes the search past this box's
    // header; width and height sit at +12 and +16, after the header and the 4-byte version and
    // flags of the full box.
    for (qsizetype at = boxAt(bytes, "ispe"); at >= 0; at = boxAt(bytes, "ispe", at + 8)) {
        bytes = put32(bytes, at + 12, width);
        bytes = put32(bytes, at + 16, height);
    }
    return bytes;
}

// Every box of type `from` made a box of type `to`.
QByteArray renamed(QByteArray bytes, const char *from, const char *to)
{
    // Fails the whole run if the box is absent, so a row can never quietly test an unchanged file.
    qsizetype at = boxAt(bytes, from);
    if (at < 0)
        qFatal("no %s box", from);
    for (; at >= 0; at = boxAt(bytes, from, at + 8))
        bytes.replace(at + 4, 4, to);
    return bytes;
}

// The coded picture is the last part of these files (the "mdat" box's payload).
QByteArray withCodedPicture(QByteArray bytes, const std::function<char(qsizetype)> &byte)
{
    const qsizetype mdat = boxAt(bytes, "mdat");
    // The search result plus 8 skips the mdat header. The callback gets the absolute file offset,
    // so a pattern built from it depends on position in the file.
    for (qsizetype i = mdat + 8 + 4; i < bytes.size(); ++i) // the first length field stays
        bytes[i] = byte(i);
    return bytes;
}

} // namespace

// Each *_data slot fills the table of rows that the slot of the same name is then run once per row
// against.
class TestHeif : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void registeredWithImageReader();
    void readsPicture_data();
    void readsPicture();
    void formatForThePainter_data();
    void formatForThePainter();
    void attachesColourSpace_data();
    void attachesColourSpace();
    void firstImageOfSequence();
    void sizeFromBoxesAlone_data();
    void sizeFromBoxesAlone();

    void allocationLimitIsRespected_data();
    void allocationLimitIsRespected();

    void rejectsDamagedFile_data();
    void rejectsDamagedFile();
    void rejectsEveryTruncation_data();
    void rejectsEveryTruncation();
    void survivesEveryDamagedHeaderByte_data();
    void survivesEveryDamagedHeaderByte();
};

void TestHeif::initTestCase()
{
    // QtTest runs this before the first test slot, so the formats are set up before any slot below
    // runs.
    ensureHeifFormats();
}

void TestHeif::registeredWithImageReader()
{
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    // All three names must be listed; one missing fails the check.
    QVERIFY(formats.contains("heic") && formats.contains("heif") && formats.contains("avif"));
    const QList<QByteArray> types = QImageReader::supportedMimeTypes();
    QVERIFY(types.contains("image/heic") && types.contains("image/heif") && types.contains("image/avif"));
}

void TestHeif::readsPicture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("format"); // what the reader calls the content
    QTest::addColumn<QList<QColor>>("colours"); // at the quadrants' centres
    QTest::addColumn<int>("tolerance");         // in 16-bit steps

    // One alpha per quadrant, in the order of kQuadrantColours.
    const QList<int> alphas{255, 64, 191, 255};
    // Expected colours given as 16-bit components, the scale every tolerance below is measured in.
    const QList<QColor> deep = colours16({{39976, 19988, 4981}, {8061, 50921, 29556}, {2163, 12321, 58195},
                                          {32899, 24000, 45000}});
    // The P3 expectation is whatever Qt itself reads from a PNG carrying the same profile.
    const QList<QColor> p3 = quadrantCentresOf(QImage(kData + "icc-p3.png"));
    // One 8-bit step is 257 in 16-bit units (65535 / 255), so this allows six 8-bit steps.
    constexpr int lossy = 6 * 257;
    // Deep samples come down to 8 bits: an 8-bit step (the encoder and libheif
    // each round their own way) and a 10-bit step of coding off at most.
    constexpr int deepToEightBits = 257 + 64;

    QTest::newRow("HEIC") << "quad.heic" << QByteArray("heic") << kQuadrantColours << lossy;
    // Stored turned a quarter left, with irot and EXIF both saying so: shown
    // upright, turned once.
    QTest::newRow("HEIC turned by irot") << "rotated.heic" << QByteArray("heic") << kQuadrantColours << lossy;
    QTest::newRow("HEIC with alpha") << "alpha.heic" << QByteArray("heic") << withAlpha(kQuadrantColours, alphas) << lossy;
    // deepToEightBits is 257 + 64: one 8-bit step plus one 10-bit step, 65535 / 1023 being about
    // 64.
    QTest::newRow("HEIC 10-bit") << "deep10.heic" << QByteArray("heic") << deep << deepToEightBits;
    QTest::newRow("HEIC with ICC profile") << "icc-p3.heic" << QByteArray("heic") << p3 << lossy;
    QTest::newRow("AVIF") << "quad.avif" << QByteArray("avif") << kQuadrantColours << lossy;
    QTest::newRow("AVIF turned by irot") << "rotated.avif" << QByteArray("avif") << kQuadrantColours << lossy;
    QTest::newRow("AVIF with alpha") << "alpha.avif" << QByteArray("avif") << withAlpha(kQuadrantColours, alphas) << lossy;
    QTest::newRow("AVIF 10-bit") << "deep10.avif" << QByteArray("avif") << deep << deepToEightBits;
    QTest::newRow("AVIF 12-bit") << "deep12.avif" << QByteArray("avif") << deep << deepToEightBits;
    QTest::newRow("AVIF with ICC profile") << "icc-p3.avif" << QByteArray("avif") << p3 << lossy;
    QTest::newRow("AVIF with nclx colour") << "nclx-p3.avif" << QByteArray("avif") << kQuadrantColours << lossy;
}

void TestHeif::readsPicture()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, format);
    QFETCH(QList<QColor>, colours);
    QFETCH(int, tolerance);

    // The last argument is true only for the alpha rows, whose second quadrant has alpha 64.
    testutil::checkReadsQuadrants(kData + file, format, colours, tolerance,
                                  colours.first().alpha() != 255 || colours.at(1).alpha() != 255);
}

void TestHeif::formatForThePainter_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("HEIC") << "quad.heic" << QImage::Format_RGB32;
    QTest::newRow("AVIF") << "quad.avif" << QImage::Format_RGB32;
    QTest::newRow("HEIC with alpha") << "alpha.heic" << QImage::Format_ARGB32;
    QTest::newRow("AVIF with alpha") << "alpha.avif" << QImage::Format_ARGB32;
    QTest::newRow("10-bit HEIC") << "deep10.heic" << QImage::Format_RGB32;
    QTest::newRow("12-bit AVIF") << "deep12.avif" << QImage::Format_RGB32;
}

void TestHeif::formatForThePainter()
{
    QFETCH(QString, file);
    QFETCH(QImage::Format, format);
    // The 10- and 12-bit rows expect Format_RGB32 too, so deep samples must come back as 8-bit.
    testutil::checkPaintableFormat(readImage(fixture(file)), format);
}

void TestHeif::attachesColourSpace_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QColorSpace>("expected");

    const QColorSpace p3Icc = QImage(kData + "icc-p3.png").colorSpace();
    // A QVERIFY failing in a _data slot fails the test, so a reference PNG without a valid P3
    // profile stops these rows rather than letting them compare against nothing.
    QVERIFY(p3Icc.isValid() && p3Icc.primaries() == QColorSpace::Primaries::DciP3D65);
    QTest::newRow("HEIC with ICC profile") << "icc-p3.heic" << p3Icc;
    QTest::newRow("AVIF with ICC profile") << "icc-p3.avif" << p3Icc;
    QTest::newRow("AVIF with nclx P3") << "nclx-p3.avif"
                                       << QColorSpace(QColorSpace::Primaries::DciP3D65,
                                                      QColorSpace::TransferFunction::SRgb);
    QTest::newRow("AVIF with nclx sRGB") << "quad.avif" << QColorSpace(QColorSpace::SRgb);
    // A default QColorSpace is invalid: the reader must attach no colour space at all.
    QTest::newRow("HEIC without colour box") << "quad.heic" << QColorSpace();
}

void TestHeif::attachesColourSpace()
{
    QFETCH(QString, file);
    QFETCH(QColorSpace, expected);
    const QImage image = readImage(fixture(file));
    QVERIFY(!image.isNull());
    QCOMPARE(image.colorSpace(), expected);
}

void TestHeif::firstImageOfSequence()
{
    // Two frames, red then blue: the first is shown.
    const QImage image = readImage(fixture("animated.avif"));
    QCOMPARE(image.size(), QSize(16, 16));
    // Pixel (8, 8) is the centre of the 16x16 frame; the tolerance is the same six 8-bit steps as
    // the lossy rows.
    QCOMPARE_LE(sampleDifference(image.pixelColor(8, 8), QColor(255, 0, 0)), 6 * 257);
}

void TestHeif::sizeFromBoxesAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("decodes");

    const QByteArray heic = fixture("quad.heic");
    QTest::newRow("HEIC") << heic << QSize(48, 32) << true;
    // The stored picture is turned a quarter, yet the expected size is the upright 48x32, so the
    // turn must already be applied when the size is reported.
    QTest::newRow("HEIC turned: upright size") << fixture("rotated.heic") << QSize(48, 32) << true;
    QTest::newRow("AVIF turned: upright size") << fixture("rotated.avif") << QSize(48, 32) << true;
    // Nothing of the picture can be decoded, so the size cannot come from decoding.
    QTest::newRow("HEIC, coded picture zeroed") << withCodedPicture(heic, [](qsizetype) { return '\0'; })
                                                << QSize(48, 32) << false;
    // Same check for AVIF: the 48x32 from the ispe boxes must be reported even though decoding
    // fails.
    QTest::newRow("AVIF, coded picture zeroed")
        << withCodedPicture(fixture("quad.avif"), [](qsizetype) { return '\0'; }) << QSize(48, 32) << false;
    // Over QImageReader's allocation limit: refused before decoding, which would
    // allocate gigabytes for the picture and then spend long on missing data.
    QTest::newRow("HEIC claiming 20000x20000") << withImageSize(heic, 20000, 20000) << QSize(20000, 20000) << false;
    // At four bytes a pixel, 20000 x 20000 is 1 600 000 000 bytes. The size is still reported,
    // taken from the boxes.
    QTest::newRow("AVIF claiming 20000x20000") << withImageSize(fixture("quad.avif"), 20000, 20000)
                                               << QSize(20000, 20000) << false;
    // Beyond libheif's own security limit: refused while the boxes are read.
    QTest::newRow("HEIC claiming 100000x100000") << withImageSize(heic, 100000, 100000) << QSize() << false;
    // An invalid QSize: at this size not even the dimensions are reported.
    QTest::newRow("AVIF claiming 100000x100000") << withImageSize(fixture("quad.avif"), 100000, 100000) << QSize()
                                                 << false;
}

void TestHeif::sizeFromBoxesAlone()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, decodes);

    testutil::checkSizeBeforeDecoding(bytes, size, decodes);
}

void TestHeif::allocationLimitIsRespected_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("flat.heic") << "flat.heic";
    QTest::newRow("flat.avif") << "flat.avif";
}

void TestHeif::allocationLimitIsRespected()
{
    QFETCH(QString, file);
    testutil::checkAllocationLimit(fixture(file));
}

void TestHeif::rejectsDamagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("recognised"); // QImageReader::canRead() without a format

    QTest::newRow("empty") << QByteArray() << false;
    for (const char *name : {"quad.heic", "quad.avif"}) {
        const QByteArray whole = fixture(name);
        const auto row = [name](const char *what) -> QTestData & { return QTest::addRow("%s: %s", name, what); };
        // ftyp is the first box, so the file's first four bytes, read big-endian, are its length;
        // the length fields of every box are stored that way.
        const qsizetype ftypSize = qFromBigEndian<quint32>(whole.constData());
        const qsizetype meta = boxAt(whole, "meta");
        const qsizetype ispe = boxAt(whole, "ispe");

        // Only the ftyp box remains: recognised by its brands, yet refused when read.
        row("ftyp box only") << whole.left(ftypSize) << true;
        row("no ftyp box") << renamed(whole, "ftyp", "free") << false;
        QByteArray video = whole;
        // From offset 8 every 4-byte word of ftyp becomes "isom", the major and compatible brands,
        // except offset 12, the minor version, which is zeroed.
        for (qsizetype at = 8; at < ftypSize; at += 4)
            video.replace(at, 4, at == 12 ? QByteArray(4, '\0') : QByteArray("isom"));
        row("video brands") << video << false;
        // 0xffffffff claims a box reaching far past the end of the file.
        row("ftyp longer than the file") << put32(whole, 0, 0xffffffff) << true;
        row("ends inside the boxes") << whole.left(meta + 100) << true;
        row("meta longer than the file") << put32(whole, meta, 0x7fffffff) << true;
        // 40 bytes is too short for the meta box's own children, so they overrun their parent.
        row("meta box shorter than its content") << put32(whole, meta, 40) << true;
        row("no primary item") << renamed(whole, "pitm", "free") << true;
        row("no image size") << renamed(whole, "ispe", "free") << true;
        row("no item locations") << renamed(whole, "iloc", "free") << true;
        row("size 0x0") << withImageSize(whole, 0, 0) << true;
        // A width of 0x7fffffff with a height of 32, so width times height overflows a 32-bit int.
        row("width 0x7fffffff") << withImageSize(whole, 0x7fffffff, 32) << true;
        row("size 100000x100000") << withImageSize(whole, 100000, 100000) << true;
        row("ispe box longer than the file") << put32(whole, ispe, 0x7fffffff) << true;
        row("coded picture zeroed") << withCodedPicture(whole, [](qsizetype) { return '\0'; }) << true;
        // Gives the same noise on every run. For offset 100: 791900 >> 3 = 98987, which as a char
        // is 0xAB.
        row("coded picture random") << withCodedPicture(whole, [](qsizetype i) { return char(i * 7919 >> 3); })
                                    << true;
        // section('.', 1) keeps the extension, so the rows read truncated.heic and truncated.avif.
        row("cut inside the coded picture") << fixture(QStringLiteral("truncated.") + QString(name).section('.', 1))
                                            << true;
    }
    // Only the HEIC fixture has an hvcC box. The offset found in one copy of the file applies to
    // the fresh copy read on the next line.
    const qsizetype hvcC = boxAt(fixture("quad.heic"), "hvcC");
    // The 23 bytes after the 8-byte header are zeroed; the box length is kept, so only its content
    // is damaged.
    QTest::newRow("quad.heic: decoder configuration zeroed")
        << fixture("quad.heic").replace(hvcC + 8, 23, QByteArray(23, '\0')) << true;
}

void TestHeif::rejectsDamagedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, recognised);

    // Passes the two format names the reader answers to.
    testutil::checkRefused(bytes, recognised, "heic", "avif");
}

void TestHeif::rejectsEveryTruncation_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("HEIC") << "quad.heic";
    QTest::newRow("HEIC with alpha") << "alpha.heic";
    QTest::newRow("AVIF") << "quad.avif";
    QTest::newRow("AVIF with alpha") << "alpha.avif";
}

void TestHeif::rejectsEveryTruncation()
{
    QFETCH(QString, file);
    testutil::checkEveryTruncationRefused(fixture(file), "heic");
}

void TestHeif::survivesEveryDamagedHeaderByte_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<char>("value");
    // rotated.heic is included for its irot box and EXIF, which the other two fixtures lack.
    for (const char *file : {"quad.heic", "quad.avif", "rotated.heic"}) {
        QTest::addRow("%s, 0x00", file) << file << '\0';
        QTest::addRow("%s, 0xff", file) << file << '\xff';
    }
}

void TestHeif::survivesEveryDamagedHeaderByte()
{
    // Each byte of the boxes in turn overwritten; most of them matter, so most
    // of the damaged files must be refused.
    QFETCH(QString, file);
    QFETCH(char, value);
    const QByteArray whole = fixture(file);
    // Covers every box before the coded picture plus the mdat header itself; if mdat starts at
    // offset 400, bytes 0 to 407 are damaged one at a time.
    const qsizetype boxesEnd = boxAt(whole, "mdat") + 8;
    // The last argument is a quarter of the damaged offsets: 102 for 408.
    testutil::checkEveryDamagedByte(whole, boxesEnd, value, "heic", int(boxesEnd / 4));
}

// Builds a main with a QCoreApplication and no window system; QImage and QImageReader work without
// one.
QTEST_GUILESS_MAIN(TestHeif)
#include "tst_heif.moc"
