#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// An image file held in memory as it was on disk, so that it can be decoded again
// (at another size, or frame by frame) after the file itself is gone.
class EncodedImage
{
public:
    // The most memory one decoded image may take; also the largest file read, and
    // the longest image a protected file may decrypt to for showing.
    static constexpr int kMemoryLimitMb = 512;
    static constexpr qint64 kLargestFileBytes = qint64(kMemoryLimitMb) * 1024 * 1024;

    // Reads the whole file and checks that it holds one image we can decode within
    // the memory limit. Only a regular file is read: a FIFO or device is refused at
    // once rather than waited on. On failure the object is left empty.
    bool load(const QString &path);
    void clear();

    bool isNull() const { return m_bytes.isEmpty(); }
    // The size of the full image as it is meant to be seen (EXIF orientation applied).
    QSize size() const { return m_size; }
    // True for a file with more than one frame to play (animated GIF or WebP).
    bool isAnimated() const { return m_animated; }
    const QByteArray &bytes() const { return m_bytes; }

    // Decodes the image with its EXIF orientation applied. With a target size
    // (in the same orientation as size()) decoders that can scale while decoding,
    // JPEG's among them, do so; others scale after decoding. A null image on error.
    QImage decode(QSize targetSize = {}) const;

private:
    QByteArray m_bytes;
    QSize m_size;
    bool m_animated = false;
};
