#pragma once

#include <QImageIOHandler>

#include <memory>

class JxlImageFile;

// QImageIOHandler for JPEG XL files, bare codestreams and containers. Answers the
// Size option from the headers, without decoding. The image comes out upright;
// the handler reports no transformation, so QImageReader's auto-transform leaves
// it as it is.
class JxlHandler : public QImageIOHandler
{
public:
    JxlHandler();
    ~JxlHandler() override;

    bool canRead() const override;
    bool read(QImage *image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // True when the device starts with a JPEG XL signature; the device does not move.
    static bool canRead(QIODevice *device);

private:
    // Reads the rest of the device and its headers, once.
    const JxlImageFile &file() const;

    mutable std::unique_ptr<JxlImageFile> m_file;
};
