// The JPEG XL reader (through libjxl) as QImageReader sees it: the pictures,
// their alpha, deep samples and colour spaces, orientation applied once, the size
// from the headers alone, and damaged files refused without a crash.
// Fixtures: data/jxl/make-jxl.sh.

#include "ImageReading.h"
#include "JxlSupport.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QScopeGuard>
#include <QtEndian>
#include <QTest>

using testutil::readImage;
using testutil::sampleDifference;
using testutil::Source;

namespace {

const QString kData = QStringLiteral(MURKGLASS_TEST_DATA "/jxl/");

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

QList<QColor> centresOf(const QImage &image)
{
    QList<QColor> colours;
    for (const QPoint &point : kCentres)
        colours << image.pixelColor(point);
    return colours;
}

QByteArray put32(QByteArray bytes, qsizetype offset, quint32 value)
{
    qToBigEndian(value, bytes.data() + offset);
    return bytes;
}

// Offset of the first container box of that type (its size field), or -1.
qsizetype boxAt(const QByteArray &bytes, const char *type)
{
    const qsizetype found = bytes.indexOf(type, 4);
    return found < 0 ? -1 : found - 4;
}

} // namespace

class TestJxl : public QObject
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
    void lossyWithUnnamedProfileComesAsSrgb();
    void firstFrameOfAnimation();
    void sizeFromHeadersAlone_data();
    void sizeFromHeadersAlone();

    void allocationLimitIsRespected_data();
    void allocationLimitIsRespected();

    void rejectsDamagedFile_data();
    void rejectsDamagedFile();
    void rejectsEveryTruncation_data();
    void rejectsEveryTruncation();
    void survivesEveryDamagedByte_data();
    void survivesEveryDamagedByte();
};

void TestJxl::initTestCase()
{
    ensureJxlFormat();
}

void TestJxl::registeredWithImageReader()
{
    QVERIFY(QImageReader::supportedImageFormats().contains("jxl"));
    QVERIFY(QImageReader::supportedMimeTypes().contains("image/jxl"));
}

void TestJxl::readsPicture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<QColor>>("colours"); // at the quadrants' centres
    QTest::addColumn<int>("tolerance");         // in 16-bit steps

    QList<QColor> alpha = kQuadrants;
    alpha[1].setAlpha(64);
    alpha[2].setAlpha(191);
    QList<QColor> deep;
    for (const auto &[r, g, b] : {std::array{39976, 19988, 4981}, std::array{8061, 50921, 29556},
                                  std::array{2163, 12321, 58195}, std::array{32899, 24000, 45000}})
        deep << QColor(QRgba64::fromRgba64(quint16(r), quint16(g), quint16(b), 0xffff));

    QTest::newRow("lossless codestream") << "quad.jxl" << kQuadrants << 0;
    QTest::newRow("lossless in a container") << "quad-container.jxl" << kQuadrants << 0;
    // Lossy coding moves saturated colours of so small a picture by up to about 20.
    QTest::newRow("lossy") << "quad-lossy.jxl" << kQuadrants << 32 * 257;
    // Stored turned a quarter left, with the codestream and EXIF both saying so:
    // shown upright, turned once.
    QTest::newRow("turned by its orientation") << "rotated.jxl" << kQuadrants << 0;
    QTest::newRow("alpha") << "alpha.jxl" << alpha << 0;
    // Brought down to 8 bits: half an 8-bit step off at most.
    QTest::newRow("16-bit") << "deep16.jxl" << deep << 257 / 2;
    QTest::newRow("grey") << "grey.jxl"
                          << QList<QColor>{QColor(32, 32, 32), QColor(96, 96, 96), QColor(160, 160, 160),
                                           QColor(224, 224, 224)}
                          << 0;
    QTest::newRow("ICC profile") << "icc-p3.jxl" << centresOf(QImage(kData + "icc-p3.png")) << 0;
}

void TestJxl::readsPicture()
{
    QFETCH(QString, file);
    QFETCH(QList<QColor>, colours);
    QFETCH(int, tolerance);

    const QByteArray bytes = fixture(file);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader detecting(&buffer);
    QCOMPARE(detecting.format(), QByteArray("jxl"));
    QCOMPARE(detecting.transformation(), QImageIOHandler::TransformationNone);

    QImageReader byName(kData + file);
    byName.setAutoTransform(true);
    const struct {
        const char *how;
        QImage image;
    } reads[] = {{"by name", byName.read()},
                 {"from memory, format from the content", readImage(bytes)},
                 {"from a stream", readImage(bytes, Source::Stream, "jxl")}};
    for (const auto &[how, image] : reads) {
        QVERIFY2(!image.isNull(), how);
        QCOMPARE(image.size(), QSize(48, 32));
        QCOMPARE(image.hasAlphaChannel(), colours.at(1).alpha() != 255);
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

void TestJxl::formatForThePainter_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("lossless") << "quad.jxl" << QImage::Format_RGB32;
    QTest::newRow("lossy") << "quad-lossy.jxl" << QImage::Format_RGB32;
    QTest::newRow("grey") << "grey.jxl" << QImage::Format_RGB32;
    QTest::newRow("alpha") << "alpha.jxl" << QImage::Format_ARGB32;
    QTest::newRow("16-bit") << "deep16.jxl" << QImage::Format_RGB32;
}

void TestJxl::formatForThePainter()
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

void TestJxl::attachesColourSpace_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QColorSpace>("expected");

    const QColorSpace p3Icc = QImage(kData + "icc-p3.png").colorSpace();
    QVERIFY(p3Icc.isValid() && p3Icc.primaries() == QColorSpace::Primaries::DciP3D65);
    QTest::newRow("ICC profile") << "icc-p3.jxl" << p3Icc;
    QTest::newRow("sRGB, lossless") << "quad.jxl" << QColorSpace(QColorSpace::SRgb);
    QTest::newRow("sRGB, lossy") << "quad-lossy.jxl" << QColorSpace(QColorSpace::SRgb);
}

void TestJxl::attachesColourSpace()
{
    QFETCH(QString, file);
    QFETCH(QColorSpace, expected);
    const QImage image = readImage(fixture(file));
    QVERIFY(!image.isNull());
    QCOMPARE(image.colorSpace(), expected);
}

void TestJxl::lossyWithUnnamedProfileComesAsSrgb()
{
    // The original's profile (a sampled gamma 1.8 curve) has no name in libjxl, so
    // the decoder chooses the pixels' space: sRGB, not its default linear sRGB,
    // which would look dark in a pane that does not manage colour. Qt's own
    // conversion of the source picture is the reference.
    const QImage source(kData + "icc-gamma18.png");
    QVERIFY(source.colorSpace().isValid());
    const QImage expected = source.convertedToColorSpace(QColorSpace::SRgb);
    const QImage image = readImage(fixture("icc-gamma18.jxl"));
    QVERIFY(!image.isNull());
    QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    for (const QPoint &point : kCentres)
        QCOMPARE_LE(sampleDifference(image.pixelColor(point), expected.pixelColor(point)), 6 * 257);
}

void TestJxl::firstFrameOfAnimation()
{
    // Two frames, red then blue: the first is shown.
    const QImage image = readImage(fixture("animated.jxl"));
    QCOMPARE(image.size(), QSize(16, 16));
    QCOMPARE(image.pixelColor(8, 8), QColor(255, 0, 0));
}

void TestJxl::sizeFromHeadersAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("decodes");

    QTest::newRow("codestream") << fixture("quad.jxl") << QSize(48, 32) << true;
    QTest::newRow("turned: upright size") << fixture("rotated.jxl") << QSize(48, 32) << true;
    // The first half of a lossy file: headers, but not the picture.
    QTest::newRow("cut after the headers") << fixture("truncated.jxl") << QSize(48, 32) << false;
    // Refused before decoding: 40 GB would be allocated otherwise.
    QTest::newRow("header claiming 100000x100000") << fixture("huge.jxl") << QSize(100000, 100000) << false;
}

void TestJxl::sizeFromHeadersAlone()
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

void TestJxl::allocationLimitIsRespected_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("flat.jxl") << "flat.jxl";
}

void TestJxl::allocationLimitIsRespected()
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

void TestJxl::rejectsDamagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("recognised"); // QImageReader::canRead() without a format

    const QByteArray bare = fixture("quad.jxl");
    const QByteArray lossy = fixture("quad-lossy.jxl");
    const QByteArray container = fixture("quad-container.jxl");
    const qsizetype ftyp = boxAt(container, "ftyp");
    const qsizetype codestreamBox = boxAt(container, "jxlc");
    QVERIFY(ftyp > 0 && codestreamBox > 0);

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("codestream signature only") << QByteArray("\xff\x0a", 2) << true;
    QTest::newRow("other first byte") << QByteArray(bare).replace(0, 1, "\xfe") << false;
    QTest::newRow("other second byte") << QByteArray(bare).replace(1, 1, "\x0b") << false;
    QTest::newRow("container signature box only") << container.left(12) << true;
    QTest::newRow("container signature damaged") << QByteArray(container).replace(4, 4, "JXL?") << false;
    QTest::newRow("container without ftyp") << QByteArray(container).replace(ftyp + 4, 4, "free") << true;
    QTest::newRow("container, codestream box empty") << put32(container.left(codestreamBox + 8), codestreamBox, 8)
                                                     << true;
    QTest::newRow("container, codestream zeroed")
        << QByteArray(container).replace(codestreamBox + 8, container.size() - codestreamBox - 8,
                                         QByteArray(container.size() - codestreamBox - 8, '\0'))
        << true;
    QTest::newRow("size header ends") << bare.left(4) << true;
    QTest::newRow("header claiming 100000x100000") << fixture("huge.jxl") << true;
    QTest::newRow("lossy, cut in half") << fixture("truncated.jxl") << true;
    QByteArray garbage = lossy;
    for (qsizetype i = 12; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) >> 3);
    QTest::newRow("lossy, all but the headers garbled") << garbage << true;
    QTest::newRow("lossless, all but the headers zeroed")
        << QByteArray(bare).replace(8, bare.size() - 8, QByteArray(bare.size() - 8, '\0')) << true;
}

void TestJxl::rejectsDamagedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, recognised);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QCOMPARE(reader.canRead(), recognised);
    QVERIFY(reader.read().isNull());
    QVERIFY(readImage(bytes, Source::Memory, "jxl").isNull());
    QVERIFY(readImage(bytes, Source::Stream, "jxl").isNull());
}

void TestJxl::rejectsEveryTruncation_data()
{
    QTest::addColumn<QString>("file");
    for (const char *name : {"quad.jxl", "quad-lossy.jxl", "quad-container.jxl", "alpha.jxl", "rotated.jxl"})
        QTest::newRow(name) << name;
}

void TestJxl::rejectsEveryTruncation()
{
    QFETCH(QString, file);
    const QByteArray whole = fixture(file);
    QVERIFY(!readImage(whole).isNull());
    for (qsizetype length = 0; length < whole.size(); ++length) {
        if (!readImage(whole.left(length), Source::Memory, "jxl").isNull())
            QFAIL(qPrintable(QStringLiteral("%1 bytes of %2 decoded").arg(length).arg(whole.size())));
    }
}

void TestJxl::survivesEveryDamagedByte_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<char>("value");
    for (const char *file : {"quad.jxl", "quad-lossy.jxl", "rotated.jxl"}) {
        QTest::addRow("%s, 0x00", file) << file << '\0';
        QTest::addRow("%s, 0xff", file) << file << '\xff';
    }
}

void TestJxl::survivesEveryDamagedByte()
{
    // Each byte in turn overwritten: whatever libjxl makes of it, the reader
    // returns nothing or a picture of the size it announced, and neither crashes
    // nor hangs.
    QFETCH(QString, file);
    QFETCH(char, value);
    const QByteArray whole = fixture(file);
    int refused = 0;
    for (qsizetype at = 0; at < whole.size(); ++at) {
        QByteArray damaged = whole;
        if (damaged[at] == value)
            continue;
        damaged[at] = value;
        QBuffer buffer(&damaged);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jxl");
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
    // A sweep that refused nothing damaged nothing.
    QCOMPARE_GT(refused, 0);
}

QTEST_GUILESS_MAIN(TestJxl)
#include "tst_jxl.moc"
