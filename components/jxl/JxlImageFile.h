#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// A JPEG XL file (bare codestream or container) held in memory, read through
// libjxl. Opening reads the headers only; decode() gives the pixels. libjxl turns
// the image upright by the codestream's orientation, which takes precedence over
// any EXIF orientation in the container, so size() and the image are upright.
class JxlImageFile
{
public:
    // `data` is the whole file.
    explicit JxlImageFile(QByteArray data);

    // False when the headers could not be read.
    bool isValid() const { return m_size.isValid(); }
    // As displayed; invalid when !isValid().
    QSize size() const { return m_size; }

    // The first frame (of an animation, the first frame as shown) as RGB32 or
    // ARGB32 (premultiplied if the file's alpha is), deeper or floating-point
    // samples brought down to 8 bits, grey as colour, with the colour space of the
    // pixels attached. Null on any
    // failure, and at once, before decoding, when the image would exceed
    // QImageReader's allocation limit.
    QImage decode() const;

    // True when `head` starts with a JPEG XL signature (codestream or container).
    static bool hasSignature(QByteArrayView head);

private:
    QByteArray m_data;
    QSize m_size;
};
