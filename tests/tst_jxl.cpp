// The JPEG XL reader (through libjxl) as QImageReader sees it: the pictures,
// their alpha, deep samples and colour spaces, orientation applied once, the size
// from the headers alone, and damaged files refused without a crash.
// Fixtures: data/jxl/make-jxl.sh.

#include "ImageReaderChecks.h"
#include "JxlSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QScopeGuard>
#include <QtEndian>
#include <QTest>

using testutil::boxAt;
using testutil::colours16;
using testutil::kQuadrantCentres;
using testutil::kQuadrantColours;
using testutil::put32;
using testutil::quadrantCentresOf;
using testutil::readImage;
using testutil::sampleDifference;
using testutil::Source;

namespace {

const QString kData = QStringLiteral(MURKGLASS_TEST_DATA "/jxl/");

QByteArray fixture(const QString &name)
{
    return testutil::fixtureBytes(kData + name);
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

    QList<QColor> alpha = kQuadrantColours;
    alpha[1].setAlpha(64);
    alpha[2].setAlpha(191);
    const QList<QColor> deep = colours16({{39976, 19988, 4981}, {8061, 50921, 29556}, {2163, 12321, 58195},
                                          {32899, 24000, 45000}});

    QTest::newRow("lossless codestream") << "quad.jxl" << kQuadrantColours << 0;
    QTest::newRow("lossless in a container") << "quad-container.jxl" << kQuadrantColours << 0;
    // Lossy coding moves saturated colours of so small a picture by up to about 20.
    QTest::newRow("lossy") << "quad-lossy.jxl" << kQuadrantColours << 32 * 257;
    // Stored turned a quarter left, with the codestream and EXIF both saying so:
    // shown upright, turned once.
    QTest::newRow("turned by its orientation") << "rotated.jxl" << kQuadrantColours << 0;
    QTest::newRow("alpha") << "alpha.jxl" << alpha << 0;
    // Brought down to 8 bits: half an 8-bit step off at most.
    QTest::newRow("16-bit") << "deep16.jxl" << deep << 257 / 2;
    QTest::newRow("grey") << "grey.jxl"
                          << QList<QColor>{QColor(32, 32, 32), QColor(96, 96, 96), QColor(160, 160, 160),
                                           QColor(224, 224, 224)}
                          << 0;
    QTest::newRow("ICC profile") << "icc-p3.jxl" << quadrantCentresOf(QImage(kData + "icc-p3.png")) << 0;
}

void TestJxl::readsPicture()
{
    QFETCH(QString, file);
    QFETCH(QList<QColor>, colours);
    QFETCH(int, tolerance);

    testutil::checkReadsQuadrants(kData + file, "jxl", colours, tolerance, colours.at(1).alpha() != 255);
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
    QFETCH(QString, file);
    QFETCH(QImage::Format, format);
    testutil::checkPaintableFormat(readImage(fixture(file)), format);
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
    for (const QPoint &point : kQuadrantCentres)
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

    testutil::checkSizeBeforeDecoding(bytes, size, decodes);
}

void TestJxl::allocationLimitIsRespected_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("flat.jxl") << "flat.jxl";
}

void TestJxl::allocationLimitIsRespected()
{
    QFETCH(QString, file);
    testutil::checkAllocationLimit(fixture(file));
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

    testutil::checkRefused(bytes, recognised, "jxl", "jxl");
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
    testutil::checkEveryTruncationRefused(fixture(file), "jxl");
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
    // Each byte in turn overwritten; some of the damaged files must be refused.
    QFETCH(QString, file);
    QFETCH(char, value);
    const QByteArray whole = fixture(file);
    testutil::checkEveryDamagedByte(whole, whole.size(), value, "jxl", 0);
}

QTEST_GUILESS_MAIN(TestJxl)
#include "tst_jxl.moc"
