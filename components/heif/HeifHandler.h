#pragma once

#include <QImageIOHandler>

#include <memory>

class HeifPrimaryImage;

// QImageIOHandler for HEIF files: HEIC, HEIF and AVIF, still images or the
// primary image of an image sequence. Answers the Size option from the file's
// boxes, without decoding. The image comes out upright; the handler reports no
// transformation, so QImageReader's auto-transform leaves it as it is.
class HeifHandler : public QImageIOHandler
{
public:
    HeifHandler();
    ~HeifHandler() override;

    bool canRead() const override;
    bool read(QImage *image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // The format name ("heic", "avif", "heif") the device's content calls for,
    // looked at without moving the device; empty when it is not a HEIF file.
    static QByteArray formatOf(QIODevice *device);

private:
    // Reads the rest of the device and parses it, once.
    const HeifPrimaryImage &file() const;

    mutable std::unique_ptr<HeifPrimaryImage> m_file;
};
