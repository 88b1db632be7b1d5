#pragma once

// Checks shared by the tests of the image readers built on external decoders:
// reading the four-quadrant test pictures every way the program does, the size
// known before decoding, the allocation limit, and damaged or cut files refused
// without a crash. Each check is a Qt Test step: call it last in a test function,
// or return when QTest::currentTestFailed() says it failed.

#include "ImageReading.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPoint>
#include <QScopeGuard>
#include <QTest>
#include <QtEndian>

#include <array>

namespace testutil {

// The fixture's content; a missing fixture stops the test program.
inline QByteArray fixtureBytes(const QString &path)
{
    const QByteArray bytes = readFile(path);
    if (bytes.isEmpty())
        qFatal("missing fixture %s", qPrintable(path));
    return bytes;
}

// The middle of each quadrant of the 48x32 test pictures: top left, top right,
// bottom left, bottom right.
inline const QList<QPoint> kQuadrantCentres = {{12, 8}, {36, 8}, {12, 24}, {36, 24}};

// The quadrants' colours in the same order.
inline const QList<QColor> kQuadrantColours = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                                               QColor(255, 255, 255)};

// The colours of the quadrants' centres of a picture.
inline QList<QColor> quadrantCentresOf(const QImage &image)
{
    QList<QColor> colours;
    for (const QPoint &point : kQuadrantCentres)
        colours << image.pixelColor(point);
    return colours;
}

// Colours from 16-bit red, green and blue samples, opaque.
inline QList<QColor> colours16(const QList<std::array<int, 3>> &samples)
{
    QList<QColor> colours;
    for (const auto &[r, g, b] : samples)
        colours << QColor(QRgba64::fromRgba64(quint16(r), quint16(g), quint16(b), 0xffff));
    return colours;
}

// Offset of the first box of that type (its size field) at or after `from`, or -1.
inline qsizetype boxAt(const QByteArray &bytes, const char *type, qsizetype from = 0)
{
    const qsizetype found = bytes.indexOf(type, from + 4);
    return found < 0 ? -1 : found - 4;
}

inline QByteArray put32(QByteArray bytes, qsizetype offset, quint32 value)
{
    qToBigEndian(value, bytes.data() + offset);
    return bytes;
}

// The file is recognised from its content as `format`, without a turn, and read
// by name, from memory and from a stream as a 48x32 picture with those colours
// at the quadrants' centres (within `tolerance`, in 16-bit steps).
inline void checkReadsQuadrants(const QString &path, const QByteArray &format, const QList<QColor> &colours,
                                int tolerance, bool hasAlpha)
{
    const QByteArray bytes = fixtureBytes(path);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader detecting(&buffer);
    QCOMPARE(detecting.format(), format);
    QCOMPARE(detecting.transformation(), QImageIOHandler::TransformationNone);

    QImageReader byName(path);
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
        QCOMPARE(image.hasAlphaChannel(), hasAlpha);
        for (int i = 0; i < kQuadrantCentres.size(); ++i) {
            const QColor shown = image.pixelColor(kQuadrantCentres[i]);
            QVERIFY2(sampleDifference(shown, colours[i]) <= tolerance,
                     qPrintable(QStringLiteral("%1, quadrant %2: %3 for %4")
                                    .arg(how)
                                    .arg(i)
                                    .arg(shown.name(QColor::HexArgb), colours[i].name(QColor::HexArgb))));
        }
    }
}

// Pictures come in the formats the pane paints without converting. Qt takes
// every pixel of RGB32 as opaque, so its alpha byte must say so.
inline void checkPaintableFormat(const QImage &image, QImage::Format format)
{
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

// The reader announces `size` (upright) before decoding; decoding then gives a
// picture of that size, or nothing when it must not decode.
inline void checkSizeBeforeDecoding(QByteArray bytes, QSize size, bool decodes)
{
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

// The flat fixture is 1024x768 of #336699: 3 MiB at 32 bits a pixel. Over the
// limit it is refused, with its size still known; within it, the same file decodes.
inline void checkAllocationLimit(const QByteArray &flat)
{
    const auto restoreLimit = qScopeGuard([limit = QImageReader::allocationLimit()] {
        QImageReader::setAllocationLimit(limit);
    });
    for (const int limitMb : {2, 4}) {
        QImageReader::setAllocationLimit(limitMb);
        QByteArray data = flat;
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

// Damaged bytes give no picture: with the format from the content (which
// recognises them or not), and named, from memory and from a stream.
inline void checkRefused(QByteArray bytes, bool recognised, const QByteArray &memoryFormat,
                         const QByteArray &streamFormat)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QCOMPARE(reader.canRead(), recognised);
    QVERIFY(reader.read().isNull());
    QVERIFY(readImage(bytes, Source::Memory, memoryFormat).isNull());
    QVERIFY(readImage(bytes, Source::Stream, streamFormat).isNull());
}

// The whole file decodes; no shorter start of it does.
inline void checkEveryTruncationRefused(const QByteArray &whole, const QByteArray &format)
{
    QVERIFY(!readImage(whole).isNull());
    for (qsizetype length = 0; length < whole.size(); ++length) {
        if (!readImage(whole.left(length), Source::Memory, format).isNull())
            QFAIL(qPrintable(QStringLiteral("%1 bytes of %2 decoded").arg(length).arg(whole.size())));
    }
}

// Each of the first `end` bytes in turn overwritten with `value`: whatever the
// decoder makes of it, the reader returns nothing or a picture of the size it
// announced, and neither crashes nor hangs. More than `leastRefused` of the
// damaged files must be refused, or the sweep damaged nothing.
inline void checkEveryDamagedByte(const QByteArray &whole, qsizetype end, char value, const QByteArray &format,
                                  int leastRefused)
{
    int refused = 0;
    for (qsizetype at = 0; at < end; ++at) {
        QByteArray damaged = whole;
        if (damaged[at] == value)
            continue;
        damaged[at] = value;
        QBuffer buffer(&damaged);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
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
    QCOMPARE_GT(refused, leastRefused);
}

} // namespace testutil
