#pragma once

#include <QByteArrayView>
#include <QSize>
#include <QtGlobal>

#include <optional>

// The fixed-size header that opens every PSD (version 1) and PSB (version 2) file.
struct PsdHeader
{
    enum ColorMode : quint16 {
        Bitmap = 0,
        Grayscale = 1,
        Indexed = 2,
        Rgb = 3,
        Cmyk = 4,
        Multichannel = 7,
        Duotone = 8,
        Lab = 9,
    };

    static constexpr qsizetype byteSize = 26;
    static constexpr quint32 maxDimension = 300000;
    static constexpr quint16 maxChannels = 56;

    quint16 version = 0;
    quint16 channels = 0;
    quint32 height = 0;
    quint32 width = 0;
    quint16 depth = 0;
    quint16 colorMode = 0;

    static bool hasSignature(QByteArrayView bytes);

    // The header at the start of `bytes`, or nothing when the signature, the
    // version, the channel count or the dimensions are out of range.
    static std::optional<PsdHeader> parse(QByteArrayView bytes);

    QSize size() const { return QSize(int(width), int(height)); }

    // Channels that carry colour: 1 for grey, 3 for RGB, 4 for CMYK, 0 for the
    // modes this reader does not decode.
    int colourChannels() const;

    // True when the composite image can be decoded: PSD (not PSB), 8 or 16 bits
    // per channel, a grey/RGB/CMYK colour mode with all its colour channels.
    bool isDecodable() const;
};
