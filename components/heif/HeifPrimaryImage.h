#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>

struct heif_context;
struct heif_image_handle;

// The primary image of a HEIF or AVIF file held in memory, read through libheif.
// Opening parses the file's boxes only; the pixels are decoded by decode().
// libheif applies the image's own rotation, mirroring and cropping (irot, imir,
// clap), so size() and the decoded image are already upright. An EXIF
// orientation the file may also carry describes the same turn and is ignored.
class HeifPrimaryImage
{
public:
    // `data` is the whole file; it is kept for the object's life.
    explicit HeifPrimaryImage(QByteArray data);
    ~HeifPrimaryImage();
    HeifPrimaryImage(const HeifPrimaryImage &) = delete;
    HeifPrimaryImage &operator=(const HeifPrimaryImage &) = delete;

    // False when the file could not be parsed or has no primary image.
    bool isValid() const { return bool(m_handle); }
    // As displayed; invalid when !isValid().
    QSize size() const;

    // The pixels as RGB32 or ARGB32 (premultiplied if the file's alpha is),
    // samples of more than 8 bits brought down to 8, with the colour space attached. Null on any failure, and at once,
    // before decoding, when the image would exceed QImageReader's allocation limit.
    QImage decode() const;

private:
    QByteArray m_data;
    std::unique_ptr<heif_context, void (*)(heif_context *)> m_context;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> m_handle;
};
