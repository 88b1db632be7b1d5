/*
 * Reads a PSD file's merged image in the file's own order: the header, two skipped length-prefixed
 * blocks, the layer section (kept only for its layer count), a compression code, then each
 * channel's rows one channel plane at a time. read() drives these steps, which share the device
 * position and m_header. channelUses() decides which planes are decoded and where each goes,
 * allocate() picks the QImage format from depth, grey and alpha, and storeRow() writes each
 * decoded row into one slot of every pixel. Planes beyond those uses are never read, and any short
 * read or implausible length ends with a null image.
 */
#include "PsdCompositeReader.h"

#include "PackBits.h"

#include <QImageIOHandler>
#include <QIODevice>
#include <QtEndian>

#include <limits>
#include <vector>

namespace {

enum Compression : quint16 { Raw = 0, PackBitsRle = 1 };

template <typename T>
bool readBigEndian(QIODevice *device, T *value)
{
    // Fails on a short read and leaves *value untouched then.
    uchar bytes[sizeof(T)];
    if (device->read(reinterpret_cast<char *>(bytes), sizeof(T)) != qint64(sizeof(T)))
        return false;
    *value = qFromBigEndian<T>(bytes);
    return true;
}

// A short read, end of file or a device error (-1) all count as failure.
bool readExactly(QIODevice *device, uchar *buffer, qint64 size)
{
    return device->read(reinterpret_cast<char *>(buffer), size) == size;
}

// A zero length succeeds without touching the device; otherwise fewer bytes skipped, as at a
// truncated end, is failure.
bool skipExactly(QIODevice *device, qint64 size)
{
    return size == 0 || device->skip(size) == size;
}

// The shortest PackBits data that can expand to `bytes` bytes: one two-byte
// repeat code for each 128 bytes.
qint64 shortestPackedSize(qint64 bytes)
{
    // For a 300-byte row: (300 + 127) / 128 = 3 codes, so at least 6 packed bytes.
    return 2 * ((bytes + 127) / 128);
}

template <typename Sample>
Sample sampleAt(const uchar *row, int x)
{
    // Sixteen-bit samples are big-endian in the file and are read through qFromBigEndian's pointer
    // form, so the row buffer needs no alignment.
    if constexpr (sizeof(Sample) == 1)
        return row[x];
    else
        return qFromBigEndian<quint16>(row + 2 * x);
}

// Where the red, green, blue and alpha samples of one pixel sit in the image's
// scan lines, counted in samples of the image's depth.
struct PixelLayout
{
    int samplesPerPixel;
    int red;
    int green;
    int blue;
    // -1 only in the grey formats, which allocate() never picks when there is alpha, so no Alpha
    // use ever writes through it.
    int alpha;
};

PixelLayout layoutOf(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        // Red, green and blue all name the one grey sample, so the Grey case writes a single value
        // per pixel.
        return {1, 0, 0, 0, -1};
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        // 0xAARRGGBB held in a native 32-bit word.
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
            return {4, 2, 1, 0, 3};
        else
            return {4, 1, 2, 3, 0};
    default: // Format_RGBX64 and Format_RGBA64: native 16-bit words in R, G, B, A order
        return {4, 0, 1, 2, 3};
    }
}

} // namespace

PsdCompositeReader::PsdCompositeReader(QIODevice *device)
    : m_device(device)
{
}

// The steps must run in this order, as each one starts where the previous one left the device.
bool PsdCompositeReader::read(QImage *image)
{
    *image = QImage();
    if (!m_device || !readHeader())
        return false;
    // Colour mode data (palettes, duotone curves) and image resources are not
    // needed for the composite; the layer section only for its layer count.
    if (!skipBlock() || !skipBlock() || !readLayerCount())
        return false;

    quint16 compression = 0;
    if (!readBigEndian(m_device, &compression))
        return false;

    // Compression codes other than 0 and 1 leave ok false, so the read fails.
    bool ok = false;
    if (compression == Raw)
        ok = readRawChannels(image);
    else if (compression == PackBitsRle)
        ok = readPackBitsChannels(image);
    // A failure after allocate() would leave a partly filled image behind; clearing it keeps the
    // image null on every failure.
    if (!ok)
        *image = QImage();
    return ok;
}

bool PsdCompositeReader::readHeader()
{
    // A short read yields fewer than byteSize bytes, which parse() rejects.
    const QByteArray bytes = m_device->read(PsdHeader::byteSize);
    const std::optional<PsdHeader> header = PsdHeader::parse(bytes);
    if (!header || !header->isDecodable())
        return false;
    m_header = *header;
    return true;
}

bool PsdCompositeReader::skipBlock()
{
    quint32 length = 0;
    // On a random-access device a corrupt huge length fails here before any skip is attempted.
    return readBigEndian(m_device, &length) && deviceHolds(length) && skipExactly(m_device, length);
}

// The section may be too short for the fields: under 4 bytes nothing is read, under 6 only the
// layer info length; a layer info length under 2 holds no count. Only what was read is subtracted
// from the skip, so the device ends at the section's end either way.
bool PsdCompositeReader::readLayerCount()
{
    quint32 sectionLength = 0;
    if (!readBigEndian(m_device, &sectionLength) || !deviceHolds(sectionLength))
        return false;
    qint64 consumed = 0;
    m_layerCount = 0;
    quint32 layerInfoLength = 0;
    if (sectionLength >= 4) {
        if (!readBigEndian(m_device, &layerInfoLength))
            return false;
        consumed = 4;
    }
    if (sectionLength >= 6 && layerInfoLength >= 2) {
        if (!readBigEndian(m_device, &m_layerCount))
            return false;
        consumed = 6;
    }
    return skipExactly(m_device, sectionLength - consumed);
}

bool PsdCompositeReader::deviceHolds(qint64 bytes) const
{
    // A sequential device's remaining size is not checked, so a truncated stream fails at its
    // first short read instead.
    return m_device->isSequential() || m_device->size() - m_device->pos() >= bytes;
}

qint64 PsdCompositeReader::rowBytes() const
{
    // Depth is 8 or 16 after isDecodable(): a width of 1000 at 16 bits gives 2000 bytes; qint64
    // keeps large widths from overflowing.
    return qint64(m_header.width) * (m_header.depth / 8);
}

QList<PsdCompositeReader::ChannelUse> PsdCompositeReader::channelUses() const
{
    QList<ChannelUse> uses;
    switch (m_header.colorMode) {
    case PsdHeader::Grayscale:
        uses = {ChannelUse::Grey};
        break;
    case PsdHeader::Rgb:
        uses = {ChannelUse::Red, ChannelUse::Green, ChannelUse::Blue};
        break;
    case PsdHeader::Cmyk:
        // Ink is stored inverted (0 = full ink), so inverted cyan, magenta and
        // yellow are the red, green and blue light left before black darkens
        // all three.
        uses = {ChannelUse::Red, ChannelUse::Green, ChannelUse::Blue, ChannelUse::Black};
        break;
    }
    // With 4 RGB channels and a layer count of 3, the fourth channel is not alpha and is never
    // read.
    if (m_header.channels > uses.size() && m_layerCount <= 0)
        uses.append(ChannelUse::Alpha);
    return uses;
}

bool PsdCompositeReader::allocate(QImage *image) const
{
    const bool grey = m_header.colorMode == PsdHeader::Grayscale;
    const bool alpha = channelUses().contains(ChannelUse::Alpha);
    QImage::Format format;
    // 8-bit grey with alpha becomes ARGB32, since Grayscale8 has no alpha slot; 16-bit RGB without
    // alpha becomes RGBX64.
    if (m_header.depth == 8)
        format = grey && !alpha ? QImage::Format_Grayscale8 : alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    else
        format = grey && !alpha ? QImage::Format_Grayscale16 : alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    // allocateImage refuses sizes above QImageReader::allocationLimit().
    if (!QImageIOHandler::allocateImage(m_header.size(), format, image))
        return false;
    // Opaque white: the alpha of images without transparency, and the light
    // that CMYK's black channel multiplies.
    image->fill(Qt::white);
    return true;
}

bool PsdCompositeReader::readRawChannels(QImage *image)
{
    const QList<ChannelUse> uses = channelUses();
    const qint64 stride = rowBytes();
    // Every used plane must be present before allocating: 3 planes of 100 rows of 2000 bytes need
    // 600000 bytes.
    if (!deviceHolds(uses.size() * m_header.height * stride) || !allocate(image))
        return false;
    std::vector<uchar> row(stride);
    // Plane by plane, as the file stores every row of one channel before the next channel.
    for (ChannelUse use : uses) {
        for (int y = 0; y < image->height(); ++y) {
            if (!readExactly(m_device, row.data(), stride))
                return false;
            storeRow(image, y, row.data(), use);
        }
    }
    return true;
}

bool PsdCompositeReader::readPackBitsChannels(QImage *image)
{
    // A table of the packed length of every row of every channel, then the rows.
    const qint64 rowCount = qint64(m_header.channels) * m_header.height;
    // The table has two bytes for each row of every channel, used or not, because the rows of all
    // channels follow it.
    if (!deviceHolds(2 * rowCount))
        return false;
    std::vector<quint16> packedLengths(rowCount);
    if (!readExactly(m_device, reinterpret_cast<uchar *>(packedLengths.data()), 2 * rowCount))
        return false;
    // The table was read as raw big-endian bytes, so each entry is converted in place.
    for (quint16 &length : packedLengths)
        length = qFromBigEndian(length);

    const QList<ChannelUse> uses = channelUses();
    const qint64 stride = rowBytes();
    const qint64 usedRows = uses.size() * qint64(m_header.height);
    qint64 packedTotal = 0;
    // uses.size() never exceeds the channel count (isDecodable() and the alpha rule in
    // channelUses() see to that), so i stays inside the table. A row shorter than
    // shortestPackedSize() cannot fill the stride, so it fails before any allocation.
    for (qint64 i = 0; i < usedRows; ++i) {
        if (packedLengths[i] < shortestPackedSize(stride))
            return false;
        packedTotal += packedLengths[i];
    }
    if (!deviceHolds(packedTotal) || !allocate(image))
        return false;

    // 65535 bytes hold any row, the most a 16-bit table entry can give.
    std::vector<uchar> packed(std::numeric_limits<quint16>::max());
    std::vector<uchar> row(stride);
    // The table is in channel order and the used channels are the first ones, so taking lengths in
    // loop order matches plane-then-row order.
    auto nextLength = packedLengths.cbegin();
    for (ChannelUse use : uses) {
        for (int y = 0; y < image->height(); ++y) {
            const quint16 length = *nextLength++;
            if (!readExactly(m_device, packed.data(), length)
                || !unpackBitsRow({packed.data(), length}, {row.data(), row.size()}))
                return false;
            storeRow(image, y, row.data(), use);
        }
    }
    return true;
}

void PsdCompositeReader::storeRow(QImage *image, int y, const uchar *row, ChannelUse use) const
{
    // isDecodable() admits only 8 and 16 bits, so any other value cannot reach here.
    if (m_header.depth == 8)
        storeRowAs<quint8>(image, y, row, use);
    else
        storeRowAs<quint16>(image, y, row, use);
}

template <typename Sample>
void PsdCompositeReader::storeRowAs(QImage *image, int y, const uchar *row, ChannelUse use) const
{
    constexpr quint32 full = std::numeric_limits<Sample>::max();
    const PixelLayout layout = layoutOf(image->format());
    // Samples are addressed in units of the image's depth, which is what layoutOf() counts in.
    auto *pixel = reinterpret_cast<Sample *>(image->scanLine(y));
    const int width = image->width();

    // Sets one slot per pixel and leaves the others, such as the white fill, as they were.
    auto storeInto = [&](int slot) {
        for (int x = 0; x < width; ++x, pixel += layout.samplesPerPixel)
            pixel[slot] = sampleAt<Sample>(row, x);
    };

    switch (use) {
    case ChannelUse::Grey:
        for (int x = 0; x < width; ++x, pixel += layout.samplesPerPixel)
            pixel[layout.red] = pixel[layout.green] = pixel[layout.blue] = sampleAt<Sample>(row, x);
        break;
    case ChannelUse::Red:
        storeInto(layout.red);
        break;
    case ChannelUse::Green:
        storeInto(layout.green);
        break;
    case ChannelUse::Blue:
        storeInto(layout.blue);
        break;
    case ChannelUse::Alpha:
        storeInto(layout.alpha);
        break;
    // Runs after the red, green and blue planes because channelUses() lists Black last, so it
    // scales what they stored, rounding to nearest: at 8 bits, (200 × 128 + 127) / 255 gives 100.
    // At 16 bits, 65535 × 65535 + 32767 still fits in 32 bits.
    case ChannelUse::Black:
        for (int x = 0; x < width; ++x, pixel += layout.samplesPerPixel) {
            const quint32 light = sampleAt<Sample>(row, x);
            for (int slot : {layout.red, layout.green, layout.blue})
                pixel[slot] = Sample((pixel[slot] * light + full / 2) / full);
        }
        break;
    }
}
