#pragma once

#include "ImageLimits.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <utility>

// An image file held in memory as it was on disk, so that it can be decoded again
// (at another size, or frame by frame) after the file itself is gone.
class EncodedImage
{
public:
    // The most memory one decoded image may take; also the largest file read, and
    // the longest image a protected file may decrypt to for showing.
    static constexpr int kMemoryLimitMb = kImageMemoryLimitMb;
    static constexpr qint64 kLargestFileBytes = kLargestImageBytes;

    // Reads the whole file and checks that it holds one image we can decode within
    // the memory limit. Only a regular file is read: a FIFO or device is refused at
    // once rather than waited on. On failure the object is left empty.
    bool load(const QString &path);
    // The same for a file already in memory (a protected image decrypted there).
    bool loadBytes(QByteArray bytes);
    void clear();

    bool isNull() const { return m_size.isEmpty(); }
    // After a load that failed: the file, or the image its header declares, is larger
    // than the decoders take (rather than damaged or not an image).
    bool refusedAsTooLarge() const { return m_tooLarge; }
    // False once the bytes were released; decode() then gives nothing.
    bool hasBytes() const { return !m_bytes.isEmpty(); }
    // The size of the full image as it is meant to be seen (EXIF orientation applied).
    QSize size() const { return m_size; }
    // True for a file with more than one frame to play (animated GIF or WebP).
    bool isAnimated() const { return m_animated; }
    // True when the decoder itself produces a smaller image for less work (JPEG's
    // DCT scaling). Other decoders would decode in full and scale anyway.
    bool scalesWhileDecoding() const { return m_scalesWhileDecoding; }
    const QByteArray &bytes() const { return m_bytes; }

    // Decodes the image with its EXIF orientation applied. With a target size
    // (in the same orientation as size()) a decoder that scales while decoding
    // does so; any other image is decoded in full and then scaled once, smoothly
    // (Qt's own scaled read of such formats takes longer). A null image on error.
    QImage decode(QSize targetSize = {}) const;
    // The same into image, reusing its pixel buffer when it has this size and
    // format and nothing else shares it: a fresh buffer of a large image costs a
    // page fault for every page the decoder writes. False on error.
    // stopped, when given, is asked as the decoder reads: once it says true the
    // decoder's reads fail, the decode ends early and gives false.
    bool decodeInto(QImage &image, QSize targetSize = {}, const std::function<bool()> &stopped = {}) const;

    // Lets go of the file's bytes, keeping what is known about the image, for a
    // holder that has decoded it in full and needs nothing more from the file.
    void releaseBytes() { m_bytes = QByteArray(); }
    // The same, handing them to the caller (who may wipe them).
    QByteArray takeBytes() { return std::exchange(m_bytes, QByteArray()); }

private:
    QByteArray m_bytes;
    QSize m_size;
    bool m_animated = false;
    bool m_scalesWhileDecoding = false;
    bool m_tooLarge = false;
};
