#pragma once

#include "PsdHeader.h"

#include <QImageIOHandler>

#include <optional>

// QImageIOHandler for PSD files: decodes the merged composite image and
// answers the Size option from the header alone, without decoding.
class PsdHandler : public QImageIOHandler
{
public:
    bool canRead() const override;
    bool read(QImage *image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // True when the device starts with a PSD signature. Files this reader cannot
    // decode (PSB, ZIP-compressed, indexed...) still answer true; read() then fails.
    static bool canRead(QIODevice *device);

private:
    const std::optional<PsdHeader> &header() const;

    mutable bool m_headerLooked = false;
    mutable std::optional<PsdHeader> m_header;
};
