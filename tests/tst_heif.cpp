// The HEIF reader (HEIC and AVIF through libheif) as QImageReader sees it: the
// pictures, their alpha, deep samples and colour spaces, orientation applied once,
// the size from the boxes alone, and damaged files refused without a crash.
// Fixtures: data/heif/make-heif.sh.

#include "HeifSupport.h"
#include "ImageReading.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QtEndian>
#include <QTest>

using testutil::readImage;
using testutil::sampleDifference;
using testutil::Source;

namespace {

const QString kData = QStringLiteral(MURKGLASS_TEST_DATA "/heif/");

QByteArray fixture(const QString &name)
{
    const QByteArray bytes = testutil::readFile(kData + name);
    if (bytes.isEmpty())
        qFatal("missing fixture %s", qPrintable(kData + name));
    return bytes;
}

// The middle of each quadrant of the 48x32 pictures: top left, top right, bottom
// left, bottom right.
const QList<QPoint> kCentres = {{12, 8}, {36, 8}, {12, 24}, {36, 24}};

const QList<QColor> kQuadrants = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 255)};

QList<QColor> withAlpha(QList<QColor> colours, const QList<int> &alphas)
{
    for (int i = 0; i < colours.size(); ++i)
        colours[i].setAlpha(alphas[i]);
    return colours;
}

QList<QColor> colours16(const QList<std::array<int, 3>> &samples)
{
    QList<QColor> colours;
    for (const auto &[r, g, b] : samples)
        colours << QColor(QRgba64::fromRgba64(quint16(r), quint16(g), quint16(b), 0xffff));
    return colours;
}

// The colours of the quadrants' centres of a picture read by Qt's own readers.
QList<QColor> centresOf(const QImage &image)
{
    QList<QColor> colours;
    for (const QPoint &point : kCentres)
        colours << image.pixelColor(point);
    return colours;
}

// Offset of the first box of that type (its size field), or -1.
qsizetype boxAt(const QByteArray &bytes, const char *type, qsizetype from = 0)
{
    const qsizetype found = bytes.indexOf(type, from + 4);
    return found < 0 ? -1 : found - 4;
}

QByteArray put32(QByteArray bytes, qsizetype offset, quint32 value)
{
    qToBigEndian(value, bytes.data() + offset);
    return bytes;
}

// Every "ispe" box (the grid's and its tiles') given that width and height.
QByteArray withImageSize(QByteArray bytes, quint32 width, quint32 height)
{
    for (qsizetype at = boxAt(bytes, "ispe"); at >= 0; at = boxAt(bytes, "ispe", at + 8)) {
        bytes = put32(bytes, at + 12, width);
        bytes = put32(bytes, at + 16, height);
    }
    return bytes;
}

// Every box of type `from` made a box of type `to`.
QByteArray renamed(QByteArray bytes, const char *from, const char *to)
{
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
    for (qsizetype i = mdat + 8 + 4; i < bytes.size(); ++i) // the first length field stays
        bytes[i] = byte(i);
    return bytes;
}

} // namespace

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
    ensureHeifFormats();
}

void TestHeif::registeredWithImageReader()
{
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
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

    const QList<int> alphas{255, 64, 191, 255};
    const QList<QColor> deep = colours16({{39976, 19988, 4981}, {8061, 50921, 29556}, {2163, 12321, 58195},
                                          {32899, 24000, 45000}});
    const QList<QColor> p3 = centresOf(QImage(kData + "icc-p3.png"));
    constexpr int lossy = 6 * 257;
    // Deep samples come down to 8 bits: an 8-bit step (the encoder and libheif
    // each round their own way) and a 10-bit step of coding off at most.
    constexpr int deepToEightBits = 257 + 64;

    QTest::newRow("HEIC") << "quad.heic" << QByteArray("heic") << kQuadrants << lossy;
    // Stored turned a quarter left, with irot and EXIF both saying so: shown
    // upright, turned once.
    QTest::newRow("HEIC turned by irot") << "rotated.heic" << QByteArray("heic") << kQuadrants << lossy;
    QTest::newRow("HEIC with alpha") << "alpha.heic" << QByteArray("heic") << withAlpha(kQuadrants, alphas) << lossy;
    QTest::newRow("HEIC 10-bit") << "deep10.heic" << QByteArray("heic") << deep << deepToEightBits;
    QTest::newRow("HEIC with ICC profile") << "icc-p3.heic" << QByteArray("heic") << p3 << lossy;
    QTest::newRow("AVIF") << "quad.avif" << QByteArray("avif") << kQuadrants << lossy;
    QTest::newRow("AVIF turned by irot") << "rotated.avif" << QByteArray("avif") << kQuadrants << lossy;
    QTest::newRow("AVIF with alpha") << "alpha.avif" << QByteArray("avif") << withAlpha(kQuadrants, alphas) << lossy;
    QTest::newRow("AVIF 10-bit") << "deep10.avif" << QByteArray("avif") << deep << deepToEightBits;
    QTest::newRow("AVIF 12-bit") << "deep12.avif" << QByteArray("avif") << deep << deepToEightBits;
    QTest::newRow("AVIF with ICC profile") << "icc-p3.avif" << QByteArray("avif") << p3 << lossy;
    QTest::newRow("AVIF with nclx colour") << "nclx-p3.avif" << QByteArray("avif") << kQuadrants << lossy;
}

void TestHeif::readsPicture()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, format);
    QFETCH(QList<QColor>, colours);
    QFETCH(int, tolerance);

    const QByteArray bytes = fixture(file);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader detecting(&buffer);
    QCOMPARE(detecting.format(), format);
    QCOMPARE(detecting.transformation(), QImageIOHandler::TransformationNone);

    QImageReader byName(kData + file);
    byName.setAutoTransform(true);
    const struct {
        const char *how;
        QImage image;
    } reads[] = {{"by name", byName.read()},
                 {"from memory, format from the content", readImage(bytes)},
                 {"from a stream", readImage(bytes, Source::Stream, format)}};
    for (const auto &[how, image] : reads) {
        QVERIFY2(!image.isNull(), how);
        QCOMPARE(image.size(), QSize(48, 32));
        QCOMPARE(image.hasAlphaChannel(), colours.first().alpha() != 255 || colours.at(1).alpha() != 255);
        for (int i = 0; i < kCentres.size(); ++i) {
            const QColor shown = image.pixelColor(kCentres[i]);
            QVERIFY2(sampleDifference(shown, colours[i]) <= tolerance,
                     qPrintable(QStringLiteral("%1, quadrant %2: %3 for %4")
                                    .arg(how)
                                    .arg(i)
                                    .arg(shown.name(QColor::HexArgb), colours[i].name(QColor::HexArgb))));
        }
    }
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
    // Pictures come in the formats the pane paints without converting. Qt takes
    // every pixel of RGB32 as opaque, so its alpha byte must say so.
    QFETCH(QString, file);
    QFETCH(QImage::Format, format);
    const QImage image = readImage(fixture(file));
    QCOMPARE(image.format(), format);
    if (format != QImage::Format_RGB32)
        return;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0xff)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 has alpha %3").arg(x).arg(y).arg(qAlpha(line[x]))));
        }
    }
}

void TestHeif::attachesColourSpace_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QColorSpace>("expected");

    const QColorSpace p3Icc = QImage(kData + "icc-p3.png").colorSpace();
    QVERIFY(p3Icc.isValid() && p3Icc.primaries() == QColorSpace::Primaries::DciP3D65);
    QTest::newRow("HEIC with ICC profile") << "icc-p3.heic" << p3Icc;
    QTest::newRow("AVIF with ICC profile") << "icc-p3.avif" << p3Icc;
    QTest::newRow("AVIF with nclx P3") << "nclx-p3.avif"
                                       << QColorSpace(QColorSpace::Primaries::DciP3D65,
                                                      QColorSpace::TransferFunction::SRgb);
    QTest::newRow("AVIF with nclx sRGB") << "quad.avif" << QColorSpace(QColorSpace::SRgb);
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
    QCOMPARE_LE(sampleDifference(image.pixelColor(8, 8), QColor(255, 0, 0)), 6 * 257);
}

void TestHeif::sizeFromBoxesAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("decodes");

    const QByteArray heic = fixture("quad.heic");
    QTest::newRow("HEIC") << heic << QSize(48, 32) << true;
    QTest::newRow("HEIC turned: upright size") << fixture("rotated.heic") << QSize(48, 32) << true;
    QTest::newRow("AVIF turned: upright size") << fixture("rotated.avif") << QSize(48, 32) << true;
    // Nothing of the picture can be decoded, so the size cannot come from decoding.
    QTest::newRow("HEIC, coded picture zeroed") << withCodedPicture(heic, [](qsizetype) { return '\0'; })
                                                << QSize(48, 32) << false;
    QTest::newRow("AVIF, coded picture zeroed")
        << withCodedPicture(fixture("quad.avif"), [](qsizetype) { return '\0'; }) << QSize(48, 32) << false;
    // Over QImageReader's allocation limit: refused before decoding, which would
    // allocate gigabytes for the picture and then spend long on missing data.
    QTest::newRow("HEIC claiming 20000x20000") << withImageSize(heic, 20000, 20000) << QSize(20000, 20000) << false;
    QTest::newRow("AVIF claiming 20000x20000") << withImageSize(fixture("quad.avif"), 20000, 20000)
                                               << QSize(20000, 20000) << false;
    // Beyond libheif's own security limit: refused while the boxes are read.
    QTest::newRow("HEIC claiming 100000x100000") << withImageSize(heic, 100000, 100000) << QSize() << false;
    QTest::newRow("AVIF claiming 100000x100000") << withImageSize(fixture("quad.avif"), 100000, 100000) << QSize()
                                                 << false;
}

void TestHeif::sizeFromBoxesAlone()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, decodes);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QCOMPARE(reader.size(), size);
    const QImage image = reader.read();
    QCOMPARE(!image.isNull(), decodes);
    if (decodes)
        QCOMPARE(image.size(), size);
}

void TestHeif::allocationLimitIsRespected_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("flat.heic") << "flat.heic";
    QTest::newRow("flat.avif") << "flat.avif";
}

void TestHeif::allocationLimitIsRespected()
{
    // 1024x768 of #336699: 3 MiB at 32 bits a pixel. Over the limit it is
    // refused, with its size still known; within it, the same file decodes.
    QFETCH(QString, file);
    const auto restoreLimit = qScopeGuard([limit = QImageReader::allocationLimit()] {
        QImageReader::setAllocationLimit(limit);
    });
    const QByteArray bytes = fixture(file);
    for (const int limitMb : {2, 4}) {
        QImageReader::setAllocationLimit(limitMb);
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QCOMPARE(reader.size(), QSize(1024, 768));
        const QImage image = reader.read();
        QCOMPARE(image.isNull(), limitMb == 2);
        if (!image.isNull())
            QCOMPARE_LE(sampleDifference(image.pixelColor(500, 400), QColor(0x33, 0x66, 0x99)), 4 * 257);
    }
}

void TestHeif::rejectsDamagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("recognised"); // QImageReader::canRead() without a format

    QTest::newRow("empty") << QByteArray() << false;
    for (const char *name : {"quad.heic", "quad.avif"}) {
        const QByteArray whole = fixture(name);
        const auto row = [name](const char *what) -> QTestData & { return QTest::addRow("%s: %s", name, what); };
        const qsizetype ftypSize = qFromBigEndian<quint32>(whole.constData());
        const qsizetype meta = boxAt(whole, "meta");
        const qsizetype ispe = boxAt(whole, "ispe");

        row("ftyp box only") << whole.left(ftypSize) << true;
        row("no ftyp box") << renamed(whole, "ftyp", "free") << false;
        QByteArray video = whole;
        for (qsizetype at = 8; at < ftypSize; at += 4)
            video.replace(at, 4, at == 12 ? QByteArray(4, '\0') : QByteArray("isom"));
        row("video brands") << video << false;
        row("ftyp longer than the file") << put32(whole, 0, 0xffffffff) << true;
        row("ends inside the boxes") << whole.left(meta + 100) << true;
        row("meta longer than the file") << put32(whole, meta, 0x7fffffff) << true;
        row("meta box shorter than its content") << put32(whole, meta, 40) << true;
        row("no primary item") << renamed(whole, "pitm", "free") << true;
        row("no image size") << renamed(whole, "ispe", "free") << true;
        row("no item locations") << renamed(whole, "iloc", "free") << true;
        row("size 0x0") << withImageSize(whole, 0, 0) << true;
        row("width 0x7fffffff") << withImageSize(whole, 0x7fffffff, 32) << true;
        row("size 100000x100000") << withImageSize(whole, 100000, 100000) << true;
        row("ispe box longer than the file") << put32(whole, ispe, 0x7fffffff) << true;
        row("coded picture zeroed") << withCodedPicture(whole, [](qsizetype) { return '\0'; }) << true;
        row("coded picture random") << withCodedPicture(whole, [](qsizetype i) { return char(i * 7919 >> 3); })
                                    << true;
        row("cut inside the coded picture") << fixture(QStringLiteral("truncated.") + QString(name).section('.', 1))
                                            << true;
    }
    const qsizetype hvcC = boxAt(fixture("quad.heic"), "hvcC");
    QTest::newRow("quad.heic: decoder configuration zeroed")
        << fixture("quad.heic").replace(hvcC + 8, 23, QByteArray(23, '\0')) << true;
}

void TestHeif::rejectsDamagedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, recognised);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QCOMPARE(reader.canRead(), recognised);
    QVERIFY(reader.read().isNull());
    QVERIFY(readImage(bytes, Source::Memory, "heic").isNull());
    QVERIFY(readImage(bytes, Source::Stream, "avif").isNull());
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
    const QByteArray whole = fixture(file);
    QVERIFY(!readImage(whole).isNull());
    for (qsizetype length = 0; length < whole.size(); ++length) {
        if (!readImage(whole.left(length), Source::Memory, "heic").isNull())
            QFAIL(qPrintable(QStringLiteral("%1 bytes of %2 decoded").arg(length).arg(whole.size())));
    }
}

void TestHeif::survivesEveryDamagedHeaderByte_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<char>("value");
    for (const char *file : {"quad.heic", "quad.avif", "rotated.heic"}) {
        QTest::addRow("%s, 0x00", file) << file << '\0';
        QTest::addRow("%s, 0xff", file) << file << '\xff';
    }
}

void TestHeif::survivesEveryDamagedHeaderByte()
{
    // Each byte of the boxes in turn overwritten: whatever libheif makes of it,
    // the reader returns nothing or a picture of the size it announced, and
    // neither crashes nor hangs.
    QFETCH(QString, file);
    QFETCH(char, value);
    const QByteArray whole = fixture(file);
    const qsizetype boxesEnd = boxAt(whole, "mdat") + 8;
    int refused = 0;
    for (qsizetype at = 0; at < boxesEnd; ++at) {
        QByteArray damaged = whole;
        if (damaged[at] == value)
            continue;
        damaged[at] = value;
        QBuffer buffer(&damaged);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "heic");
        reader.setAutoTransform(true);
        const QSize announced = reader.size();
        const QImage image = reader.read();
        if (image.isNull()) {
            ++refused;
            continue;
        }
        if (image.size() != announced)
            QFAIL(qPrintable(QStringLiteral("byte %1: announced %2x%3, decoded %4x%5")
                                 .arg(at)
                                 .arg(announced.width())
                                 .arg(announced.height())
                                 .arg(image.width())
                                 .arg(image.height())));
    }
    // Most of the boxes matter: a sweep that refused nothing damaged nothing.
    QCOMPARE_GT(refused, int(boxesEnd / 4));
}

QTEST_GUILESS_MAIN(TestHeif)
#include "tst_heif.moc"
