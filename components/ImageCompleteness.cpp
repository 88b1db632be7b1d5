#include "ImageCompleteness.h"

#include <QtEndian>
#include <QtNumeric>

namespace {

class ByteCursor
{
public:
    explicit ByteCursor(const QByteArray &data) : m_data(data) {}

    qsizetype pos() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    bool has(qsizetype n) const { return n >= 0 && m_pos + n <= m_data.size(); }
    // Moves on by n bytes; false (and at the end) when fewer are left.
    bool skip(qsizetype n)
    {
        if (!has(n)) {
            m_pos = m_data.size();
            return false;
        }
        m_pos += n;
        return true;
    }
    // Moves to the next byte of that value (memchr speed: entropy-coded JPEG data
    // is most of a photo); to the end when there is none.
    void skipTo(quint8 value)
    {
        const qsizetype found = m_data.indexOf(char(value), m_pos);
        m_pos = found < 0 ? m_data.size() : found;
    }
    quint8 byteAt(qsizetype offset) const { return quint8(m_data.at(m_pos + offset)); }
    quint8 takeByte() { return quint8(m_data.at(m_pos++)); }

private:
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

quint16 bigEndian16(const QByteArray &data, qsizetype at)
{
    return qFromBigEndian<quint16>(data.constData() + at);
}

// A JPEG is complete when its end-of-image marker is there. Segments are skipped
// by their lengths, entropy-coded data by looking for the next real marker (0xFF
// followed by neither 0x00 stuffing nor a restart marker). Stray bytes between
// segments are passed over the way the decoder itself tolerates them.
bool jpegIsTruncated(const QByteArray &data)
{
    ByteCursor cursor(data);
    cursor.skip(2); // SOI
    while (true) {
        cursor.skipTo(0xFF);
        while (cursor.has(2) && cursor.byteAt(1) == 0xFF)
            cursor.skip(1); // fill bytes
        if (!cursor.has(2))
            return true;
        const quint8 marker = cursor.byteAt(1);
        if (marker == 0xD9)
            return false;
        if (marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            cursor.skip(2); // markers without a length
            continue;
        }
        if (!cursor.has(4))
            return true;
        const qsizetype segmentLength = bigEndian16(data, cursor.pos() + 2);
        if (!cursor.skip(2 + segmentLength))
            return true;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data after start-of-scan runs to the next marker.
        while (true) {
            cursor.skipTo(0xFF);
            if (!cursor.has(2))
                return true;
            const quint8 next = cursor.byteAt(1);
            const bool stuffedOrRestart = next == 0x00 || (next >= 0xD0 && next <= 0xD7);
            if (!stuffedOrRestart)
                break;
            cursor.skip(1);
        }
    }
}

// Skips a chain of GIF data sub-blocks, ending after the empty block.
bool skipGifSubBlocks(ByteCursor &cursor)
{
    while (true) {
        if (cursor.atEnd())
            return false;
        const quint8 size = cursor.takeByte();
        if (size == 0)
            return true;
        if (!cursor.skip(size))
            return false;
    }
}

// A GIF is complete when every frame it starts is there in full. The trailer
// byte is not required: a file that stops right after a whole frame, or that
// carries junk after one, shows what the decoder shows for it.
bool gifIsTruncated(const QByteArray &data)
{
    ByteCursor cursor(data);
    if (!cursor.has(13))
        return true;
    const quint8 screenFlags = quint8(data.at(10));
    cursor.skip(13);
    if ((screenFlags & 0x80) && !cursor.skip(3 * (2 << (screenFlags & 7))))
        return true;
    bool wholeFrameSeen = false;
    while (!cursor.atEnd()) {
        const quint8 introducer = cursor.takeByte();
        if (introducer == 0x3B) // trailer
            return false;
        if (introducer == 0x21) { // extension: label, then sub-blocks
            if (!cursor.skip(1) || !skipGifSubBlocks(cursor))
                return true;
        } else if (introducer == 0x2C) { // frame
            if (!cursor.has(9))
                return true;
            const quint8 frameFlags = cursor.byteAt(8);
            cursor.skip(9);
            if ((frameFlags & 0x80) && !cursor.skip(3 * (2 << (frameFlags & 7))))
                return true;
            if (!cursor.skip(1) || !skipGifSubBlocks(cursor)) // LZW code size, data
                return true;
            wholeFrameSeen = true;
        } else {
            return !wholeFrameSeen;
        }
    }
    return !wholeFrameSeen;
}

// An uncompressed (or bit-field) BMP is complete when its pixel rows are all
// there; a compressed one when the data reaches the size its header gives.
bool bmpIsTruncated(const QByteArray &data)
{
    constexpr qsizetype fileHeaderSize = 14;
    if (data.size() < fileHeaderSize + 12)
        return true;
    const auto le32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(data.constData() + at); };
    const auto le16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(data.constData() + at); };
    const qint64 pixelOffset = le32(10);
    const quint32 infoSize = le32(fileHeaderSize);
    qint64 width = 0;
    qint64 height = 0;
    quint16 bitsPerPixel = 0;
    quint32 compression = 0;
    quint32 imageDataSize = 0;
    if (infoSize == 12) { // the old OS/2 header
        width = le16(18);
        height = le16(20);
        bitsPerPixel = le16(24);
    } else {
        if (data.size() < fileHeaderSize + 40)
            return true;
        width = qint32(le32(18));
        height = qint32(le32(22));
        bitsPerPixel = le16(28);
        compression = le32(30);
        imageDataSize = le32(34);
    }
    constexpr quint32 rgb = 0, bitFields = 3, alphaBitFields = 6;
    if (compression == rgb || compression == bitFields || compression == alphaBitFields) {
        // A header may claim any size: one whose pixel data would not even fit in
        // 64 bits is certainly not all there.
        const qint64 rowBytes = (qAbs(width) * bitsPerPixel + 31) / 32 * 4;
        qint64 pixelBytes = 0;
        qint64 end = 0;
        if (qMulOverflow(rowBytes, qAbs(height), &pixelBytes) || qAddOverflow(pixelOffset, pixelBytes, &end))
            return true;
        return data.size() < end;
    }
    return data.size() < pixelOffset + qint64(imageDataSize);
}

} // namespace

bool isTruncatedImage(const QByteArray &data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return jpegIsTruncated(data);
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return gifIsTruncated(data);
    if (data.startsWith("BM"))
        return bmpIsTruncated(data);
    return false;
}
