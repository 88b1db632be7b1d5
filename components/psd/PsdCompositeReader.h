#pragma once

#include "PsdHeader.h"

#include <QImage>

class QIODevice;

// Decodes the merged composite image that a PSD file stores after its layers:
// grey, RGB or CMYK at 8 or 16 bits per channel, raw or PackBits-compressed,
// with the first extra channel as transparency. Layers themselves are skipped.
//
// Every length read from the file is checked against what the device can still
// deliver before anything is allocated for it, so a corrupt or truncated file
// fails quickly instead of allocating for (or waiting on) data that is not there.
class PsdCompositeReader
{
public:
    explicit PsdCompositeReader(QIODevice *device);

    // Reads from the device's current position, which must be the start of the
    // file. On failure `image` is left null.
    bool read(QImage *image);

private:
    enum class ChannelUse { Grey, Red, Green, Blue, Black, Alpha };

    bool readHeader();
    bool skipBlock();
    bool readLayerCount();
    bool readRawChannels(QImage *image);
    bool readPackBitsChannels(QImage *image);
    bool allocate(QImage *image) const;
    void storeRow(QImage *image, int y, const uchar *row, ChannelUse use) const;
    template <typename Sample>
    void storeRowAs(QImage *image, int y, const uchar *row, ChannelUse use) const;
    bool deviceHolds(qint64 bytes) const;
    qint64 rowBytes() const;
    QList<ChannelUse> channelUses() const;

    QIODevice *m_device;
    PsdHeader m_header;
    // Negative or zero when the first extra channel is the composite's
    // transparency; positive (a plain layer count) when extra channels are
    // saved selections or spot colours instead.
    qint16 m_layerCount = 0;
};
