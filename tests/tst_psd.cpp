/*
 * Tests the PSD reader plugin through QImageReader: fixture files must decode to match PNG
 * references, the format must be detected from content, and the size must come from the header
 * alone. Damaged, patched or truncated bytes must never yield an image. Helpers walk the file's
 * length-prefixed sections to find byte offsets, so tests can patch header fields, the layer
 * count, the compression word and the PackBits row table in place on a copy. Most decodes go
 * through testutil::readImage from memory and, where a Source is given, as a stream. The PackBits
 * row decoder is also tested directly with hand-built runs.
 */
#include "PackBits.h"
#include "ImageReading.h"
#include "PsdSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QScopeGuard>
#include <QtEndian>
#include <QTest>

#include <algorithm>

using testutil::readImage;
using testutil::Source;

namespace {

// Built at compile time from the MURKGLASS_TEST_DATA literal; the trailing slash lets fixture
// names be appended directly.
const QString dataDir = QStringLiteral(MURKGLASS_TEST_DATA "/psd/");

QByteArray fixture(const QString &name)
{
    QFile file(dataDir + name);
    // A missing fixture stops the run with qFatal, so it cannot pass as a rejected file in the
    // tests that expect null images.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}

QImage readPsd(const QByteArray &bytes, Source source = Source::Memory)
{
    return readImage(bytes, source, "psd");
}

// There is no bounds check, so offset + 4 must lie within bytes.
quint32 bigEndian32(const QByteArray &bytes, qsizetype offset)
{
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}

// Offsets of the layer section and of the composite image's compression word,
// found by walking the length-prefixed sections that follow the 26-byte header.
struct Sections
{
    // Offset of the layer section's 4-byte length field.
    qsizetype layers;
    // Offset of the 2-byte compression word that follows the whole layer section.
    qsizetype compression;
};

Sections sectionsOf(const QByteArray &psd)
{
    qsizetype offset = 26;
    // Each section is a 4-byte length plus its body. For example, with an empty colour mode
    // section (length 0), the offset moves from 26 to 30, where the image resources length is
    // read.
    offset += 4 + bigEndian32(psd, offset); // colour mode data
    offset += 4 + bigEndian32(psd, offset); // image resources
    const qsizetype layers = offset;
    offset += 4 + bigEndian32(psd, offset);
    return {layers, offset};
}

// Writes big-endian in place without growing the array, so offset + 2 must already exist; put32
// needs offset + 4.
void put16(QByteArray &bytes, qsizetype offset, quint16 value)
{
    qToBigEndian(value, bytes.data() + offset);
}

void put32(QByteArray &bytes, qsizetype offset, quint32 value)
{
    qToBigEndian(value, bytes.data() + offset);
}

// Largest difference of any sample, compared at 16 bits per sample so 8-bit
// and 16-bit images meet on one scale (an 8-bit step is 257).
int maxDifference(const QImage &actual, const QImage &expected)
{
    // Converting to RGBA64 widens 8-bit samples by 257 (0xff becomes 0xffff) and gives both images
    // the same layout, so raw quint16 samples can be compared.
    const QImage a = actual.convertToFormat(QImage::Format_RGBA64);
    const QImage b = expected.convertToFormat(QImage::Format_RGBA64);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const quint16 *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const quint16 *>(b.constScanLine(y));
        // Each scanline holds four 16-bit samples per pixel; b is read with a's dimensions, so
        // expected must be at least as large as actual.
        for (int i = 0; i < 4 * a.width(); ++i)
            worst = std::max(worst, std::abs(int(pa[i]) - int(pb[i])));
    }
    return worst;
}

// Mixes raw and PackBits data, colour and grey with alpha, CMYK, and 8 and 16 bits, so that every
// decoding path meets truncation.
const QStringList truncationFixtures = {"rgb8-raw.psd", "rgba8-rle.psd", "graya8-rle.psd", "cmyk16-rle.psd"};

} // namespace

// QtTest runs the private slots in declaration order and feeds each test from the _data slot of
// the same name.
class TestPsd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void registeredWithImageReader();
    void decodesComposite_data();
    void decodesComposite();
    void decodesFromStream();
    void detectsFormatFromContent();
    void sizeFromHeaderAlone();
    void extraChannelIsNotAlphaWhenLayerCountIsPositive();

    void rejectsBadFile_data();
    void rejectsBadFile();
    void rejectsEveryTruncation_data();
    void rejectsEveryTruncation();
    void hugeDimensionsWithoutAllocationLimit();

    void unpackBits_data();
    void unpackBits();
};

// Runs once before every other slot.
void TestPsd::initTestCase()
{
    ensurePsdFormat();
}

void TestPsd::registeredWithImageReader()
{
    QVERIFY(QImageReader::supportedImageFormats().contains("psd"));
    QVERIFY(QImageReader::supportedMimeTypes().contains("image/vnd.adobe.photoshop"));
}

void TestPsd::decodesComposite_data()
{
    QTest::addColumn<QString>("psd");
    QTest::addColumn<QString>("png");
    // 257 equals one 8-bit step after widening, while 1 is a single 16-bit step.
    QTest::addColumn<int>("tolerance"); // in 16-bit steps

    QTest::newRow("rgb 8 raw") << "rgb8-raw.psd" << "rgb8.png" << 0;
    QTest::newRow("rgb 8 packbits") << "rgb8-rle.psd" << "rgb8.png" << 0;
    QTest::newRow("rgba 8 raw") << "rgba8-raw.psd" << "rgba8.png" << 0;
    QTest::newRow("rgba 8 packbits") << "rgba8-rle.psd" << "rgba8.png" << 0;
    QTest::newRow("grey 8 raw") << "gray8-raw.psd" << "gray8.png" << 0;
    QTest::newRow("grey 8 packbits") << "gray8-rle.psd" << "gray8.png" << 0;
    QTest::newRow("grey+alpha 8 packbits") << "graya8-rle.psd" << "graya8.png" << 0;
    QTest::newRow("rgb 16 raw") << "rgb16-raw.psd" << "rgb16.png" << 0;
    QTest::newRow("rgb 16 packbits") << "rgb16-rle.psd" << "rgb16.png" << 0;
    QTest::newRow("rgba 16 packbits") << "rgba16-rle.psd" << "rgba16.png" << 0;
    QTest::newRow("grey 16 packbits") << "gray16-rle.psd" << "gray16.png" << 0;
    // CMYK makes a round trip through ink, rounding on the way: one step of slack.
    QTest::newRow("cmyk 8 raw") << "cmyk8-raw.psd" << "rgb8.png" << 257;
    QTest::newRow("cmyk 8 packbits") << "cmyk8-rle.psd" << "rgb8.png" << 257;
    QTest::newRow("cmyk+alpha 8 packbits") << "cmyka8-rle.psd" << "rgba8.png" << 257;
    QTest::newRow("cmyk 16 packbits") << "cmyk16-rle.psd" << "rgb16.png" << 1;
}

void TestPsd::decodesComposite()
{
    QFETCH(QString, psd);
    QFETCH(QString, png);
    QFETCH(int, tolerance);

    // Reads straight from the file path, unlike readPsd, which goes through a QBuffer or a stream.
    QImageReader reader(dataDir + psd);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    const QImage expected(dataDir + png);
    QVERIFY(!expected.isNull());
    QCOMPARE(image.size(), expected.size());
    // Checks that files with an extra alpha channel decode to a format with alpha, and that the
    // others do not.
    QCOMPARE(image.hasAlphaChannel(), expected.hasAlphaChannel());
    QCOMPARE_LE(maxDifference(image, expected), tolerance);
}

void TestPsd::decodesFromStream()
{
    // The same bytes from memory and as a stream must give identical images.
    for (const QString &name : {"rgb8-raw.psd", "rgba8-rle.psd", "cmyk16-rle.psd"}) {
        const QImage fromFile = readPsd(fixture(name));
        const QImage fromStream = readPsd(fixture(name), Source::Stream);
        QVERIFY2(!fromStream.isNull(), qPrintable(name));
        QCOMPARE(fromStream, fromFile);
    }
}

void TestPsd::detectsFormatFromContent()
{
    QByteArray bytes = fixture("rgb8-rle.psd");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer); // no format given: the plugin must recognise the data
    // format() has to inspect the buffer's leading bytes, because the reader was given no format
    // name.
    QCOMPARE(reader.format(), QByteArray("psd"));
    const QImage image = reader.read();
    QCOMPARE_LE(maxDifference(image, QImage(dataDir + "rgb8.png")), 0);
}

void TestPsd::sizeFromHeaderAlone()
{
    // Only the header and a bit more survive, so the size cannot come from decoding.
    QByteArray bytes = fixture("rgb16-rle.psd").left(40);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "psd");
    QCOMPARE(reader.size(), QSize(7, 5));
    QVERIFY(reader.read().isNull());
}

void TestPsd::extraChannelIsNotAlphaWhenLayerCountIsPositive()
{
    // A positive layer count says the extra channel is a saved selection,
    // not the composite's transparency.
    QByteArray bytes = fixture("rgba8-rle.psd");
    // The signed 16-bit layer count sits 8 bytes into the layer section, after the section length
    // and the layer info length.
    const qsizetype layerCount = sectionsOf(bytes).layers + 8;
    // The fixture must hold -1 before patching, so the test really changes the count's sign.
    QCOMPARE(qFromBigEndian<qint16>(bytes.constData() + layerCount), qint16(-1));
    put16(bytes, layerCount, 1);

    const QImage image = readPsd(bytes);
    QVERIFY(!image.isNull());
    QVERIFY(!image.hasAlphaChannel());
    QImage colourOnly = QImage(dataDir + "rgba8.png").convertToFormat(QImage::Format_ARGB32);
    // Setting alpha to 0xff in non-premultiplied ARGB32 keeps the colour samples and gives the
    // expected image without transparency.
    for (int y = 0; y < colourOnly.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(colourOnly.scanLine(y));
        for (int x = 0; x < colourOnly.width(); ++x)
            line[x] |= 0xff000000;
    }
    QCOMPARE_LE(maxDifference(image, colourOnly), 0);
}

void TestPsd::rejectsBadFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("recognised"); // QImageReader::canRead()

    const QByteArray rle = fixture("rgb8-rle.psd");
    const QByteArray raw = fixture("rgb8-raw.psd");
    const Sections rleSections = sectionsOf(rle);
    const Sections rawSections = sectionsOf(raw);
    // The PackBits row byte counts start right after the 2-byte compression word.
    const qsizetype rowTable = rleSections.compression + 2;
    // The table has one 16-bit count per row per channel: 2 × 3 channels × 5 rows = 30 bytes, then
    // the first packed row.
    const qsizetype firstRow = rowTable + 2 * 3 * 5;

    // The lambdas take bytes by value, so each row gets a patched copy and rle and raw stay
    // intact.
    auto patched16 = [](QByteArray bytes, qsizetype offset, quint16 value) { put16(bytes, offset, value); return bytes; };
    auto patched32 = [](QByteArray bytes, qsizetype offset, quint32 value) { put32(bytes, offset, value); return bytes; };

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("other signature") << QByteArray(rle).replace(0, 4, "8BPX") << false;
    // canRead is expected to be true whenever the signature survives, so recognition cannot depend
    // on the rest of the header being present.
    QTest::newRow("header cut short") << rle.left(20) << true;
    QTest::newRow("ends in colour mode length") << rle.left(28) << true;
    QTest::newRow("ends in layer section") << rle.left(rleSections.layers + 20) << true;
    QTest::newRow("ends in row table") << rle.left(rowTable + 7) << true;
    QTest::newRow("ends before compression") << rle.left(rleSections.compression) << true;

    // Offset 4 is the version, 12 the channel count, 14 the height, 18 the width, 22 the depth and
    // 24 the colour mode.
    QTest::newRow("version 2 (large document)") << patched16(rle, 4, 2) << true;
    QTest::newRow("version 3") << patched16(rle, 4, 3) << true;
    QTest::newRow("no channels") << patched16(rle, 12, 0) << true;
    QTest::newRow("57 channels") << patched16(rle, 12, 57) << true;
    QTest::newRow("rgb with 2 channels") << patched16(raw, 12, 2) << true;
    QTest::newRow("cmyk with 3 channels") << patched16(fixture("cmyk8-raw.psd"), 12, 3) << true;
    QTest::newRow("height 0") << patched32(rle, 14, 0) << true;
    QTest::newRow("width 0") << patched32(rle, 18, 0) << true;
    // 300001 is one above the largest accepted dimension. 300000 × 300000 passes that check and
    // must fail on the allocation limit instead.
    QTest::newRow("height 300001") << patched32(rle, 14, 300001) << true;
    QTest::newRow("width 300001") << patched32(rle, 18, 300001) << true;
    QTest::newRow("width 0xffffffff") << patched32(rle, 18, 0xffffffff) << true;
    QTest::newRow("300000 x 300000 over allocation limit") << patched32(patched32(rle, 14, 300000), 18, 300000) << true;
    QTest::newRow("1 bit") << patched16(rle, 22, 1) << true;
    QTest::newRow("32 bits") << patched16(rle, 22, 32) << true;
    QTest::newRow("bitmap mode") << patched16(rle, 24, 0) << true;
    QTest::newRow("indexed mode") << patched16(rle, 24, 2) << true;
    QTest::newRow("multichannel mode") << patched16(rle, 24, 7) << true;
    QTest::newRow("duotone mode") << patched16(rle, 24, 8) << true;
    QTest::newRow("lab mode") << patched16(rle, 24, 9) << true;

    // Offset 26 is the colour mode data length.
    QTest::newRow("colour mode data past the end") << patched32(rle, 26, 0xffffffff) << true;
    QTest::newRow("layer section past the end") << patched32(rle, rleSections.layers, 0x7fffffff) << true;
    QTest::newRow("zip") << patched16(rle, rleSections.compression, 2) << true;
    QTest::newRow("zip with prediction") << patched16(rle, rleSections.compression, 3) << true;
    // Read big-endian, 0x0100 is 256, which is unknown. Read with swapped byte order it would be
    // 1, PackBits, so this row also catches a byte order mistake.
    QTest::newRow("unknown compression") << patched16(raw, rawSections.compression, 0x0100) << true;
    // Drops the final byte of the raw pixel data.
    QTest::newRow("raw data cut short") << raw.chopped(1) << true;
    QTest::newRow("raw data marked packbits") << patched16(raw, rawSections.compression, 1) << true;

    QTest::newRow("row length 0") << patched16(rle, rowTable, 0) << true;
    QTest::newRow("row length 1") << patched16(rle, rowTable, 1) << true;
    // rowTable + 28 is the 15th and last count (3 channels × 5 rows).
    QTest::newRow("row length past the end") << patched16(rle, rowTable + 2 * 14, 0xffff) << true;
    // One extra byte in the first row's length shifts where every later row is read from.
    QTest::newRow("row one byte longer") << patched16(rle, rowTable, quint16(qFromBigEndian<quint16>(rle.constData() + rowTable) + 1)) << true;
    // PackBits header n: 0 to 127 copies n + 1 bytes, -127 to -1 repeats the next byte 1 - n
    // times, and -128 is a no-op. 0xf9 is -7, giving 8 repeats.
    QByteArray overflowingRun = rle;
    overflowingRun[firstRow] = char(0x7f); // a 128-byte literal in a 7-byte row
    QTest::newRow("literal run overflows row") << overflowingRun << true;
    QByteArray overflowingRepeat = rle;
    overflowingRepeat[firstRow] = char(0xf9); // repeat 8 times in a 7-byte row
    QTest::newRow("repeat run overflows row") << overflowingRepeat << true;
}

void TestPsd::rejectsBadFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, recognised);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "psd");
    // Recognition differs between rows, but every row must fail to decode, first through
    // QImageReader on a buffer and then as a stream.
    QCOMPARE(reader.canRead(), recognised);
    QVERIFY(reader.read().isNull());
    QVERIFY(readPsd(bytes, Source::Stream).isNull());
}

void TestPsd::rejectsEveryTruncation_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : truncationFixtures)
        QTest::newRow(qPrintable(name)) << name;
}

void TestPsd::rejectsEveryTruncation()
{
    QFETCH(QString, name);
    const QByteArray whole = fixture(name);
    // The whole file must decode, so any failure at a shorter length comes from the truncation.
    QVERIFY(!readPsd(whole).isNull());
    // Tries every prefix from 0 bytes up to one byte short, from memory and as a stream, so the
    // run takes about twice as many decodes as the file has bytes.
    for (qsizetype length = 0; length < whole.size(); ++length) {
        const QByteArray part = whole.left(length);
        if (!readPsd(part).isNull() || !readPsd(part, Source::Stream).isNull())
            QFAIL(qPrintable(QStringLiteral("%1 bytes of %2 decoded").arg(length).arg(whole.size())));
    }
}

void TestPsd::hugeDimensionsWithoutAllocationLimit()
{
    // With the allocation limit off, a header claiming 300000 x 300000 must
    // still fail on the missing data rather than allocate 360 GB first.
    const auto restoreLimit = qScopeGuard([limit = QImageReader::allocationLimit()] {
        QImageReader::setAllocationLimit(limit);
    });
    // A limit of 0 disables QImageReader's allocation check.
    QImageReader::setAllocationLimit(0);
    for (const QString &name : {"rgb8-raw.psd", "rgb8-rle.psd"}) {
        QByteArray bytes = fixture(name);
        put32(bytes, 14, 300000);
        put32(bytes, 18, 300000);
        QVERIFY2(readPsd(bytes).isNull(), qPrintable(name));
    }
}

void TestPsd::unpackBits_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<int>("rowLength");
    QTest::addColumn<QByteArray>("expected"); // null when the row must be rejected

    // Header 0x02 copies the next 3 bytes.
    QTest::newRow("literal") << QByteArray("\x02" "abc", 4) << 3 << QByteArray("abc");
    QTest::newRow("repeat") << QByteArray("\xfe" "z", 2) << 3 << QByteArray("zzz");
    // 0x81 is -127, which repeats 'q' 128 times, the longest run.
    QTest::newRow("longest repeat") << QByteArray("\x81" "q", 2) << 128 << QByteArray(128, 'q');
    // The input decodes as no-op, literal 'a', no-op, 0xff (repeat 'b' twice), then a trailing
    // no-op, which is accepted after the row is full.
    QTest::newRow("no-ops anywhere") << QByteArray("\x80\x00" "a\x80\xff" "b\x80", 7) << 3 << QByteArray("abb");
    // 0x03 asks for 4 literal bytes, but only 3 follow.
    QTest::newRow("literal past input") << QByteArray("\x03" "abc", 4) << 4 << QByteArray();
    // After the literal 'a', the repeat header 0xfe has no byte to repeat.
    QTest::newRow("repeat without byte") << QByteArray("\x00" "a\xfe", 3) << 4 << QByteArray();
    QTest::newRow("literal past row") << QByteArray("\x03" "abcd", 5) << 3 << QByteArray();
    QTest::newRow("repeat past row") << QByteArray("\xfd" "a", 2) << 3 << QByteArray();
    // "ab" fills the 2-byte row, so the following literal has nowhere to go.
    QTest::newRow("data after full row") << QByteArray("\x01" "ab\x00" "c", 5) << 2 << QByteArray();
    // Only 2 of the 3 row bytes are produced.
    QTest::newRow("row left short") << QByteArray("\x01" "ab", 3) << 3 << QByteArray();
}

void TestPsd::unpackBits()
{
    QFETCH(QByteArray, packed);
    QFETCH(int, rowLength);
    QFETCH(QByteArray, expected);

    // The output row is zero-filled at the required length and passed with the input as pointer
    // and size pairs.
    QByteArray row(rowLength, '\0');
    const bool ok = unpackBitsRow({reinterpret_cast<const unsigned char *>(packed.constData()), size_t(packed.size())},
                                  {reinterpret_cast<unsigned char *>(row.data()), size_t(row.size())});
    // The row's contents are checked only on success; after a rejection they are not examined.
    QCOMPARE(ok, !expected.isNull());
    if (ok)
        QCOMPARE(row, expected);
}

// Runs with no GUI application object, since the tests only decode and compare QImages.
QTEST_GUILESS_MAIN(TestPsd)
#include "tst_psd.moc"
