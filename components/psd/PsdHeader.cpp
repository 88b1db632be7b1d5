/*
 * Parses the fixed 26-byte big-endian PSD header at set offsets and judges it in two stages:
 * parse() rejects what cannot be a PSD or PSB header, and isDecodable() rejects what the composite
 * reader cannot decode.
 */
#include "PsdHeader.h"

#include <QtEndian>

bool PsdHeader::hasSignature(QByteArrayView bytes)
{
    return bytes.startsWith("8BPS");
}

std::optional<PsdHeader> PsdHeader::parse(QByteArrayView bytes)
{
    if (bytes.size() < byteSize || !hasSignature(bytes))
        return std::nullopt;
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    PsdHeader header;
    header.version = qFromBigEndian<quint16>(data + 4);
    // Six reserved bytes follow the version.
    header.channels = qFromBigEndian<quint16>(data + 12);
    header.height = qFromBigEndian<quint32>(data + 14);
    header.width = qFromBigEndian<quint32>(data + 18);
    header.depth = qFromBigEndian<quint16>(data + 22);
    header.colorMode = qFromBigEndian<quint16>(data + 24);

    // Every field is read first; any out-of-range value then yields nothing, whatever the others
    // hold.
    if (header.version != 1 && header.version != 2)
        return std::nullopt;
    if (header.channels < 1 || header.channels > maxChannels)
        return std::nullopt;
    if (header.width < 1 || header.width > maxDimension || header.height < 1 || header.height > maxDimension)
        return std::nullopt;
    return header;
}

int PsdHeader::colourChannels() const
{
    switch (colorMode) {
    case Grayscale:
        return 1;
    case Rgb:
        return 3;
    case Cmyk:
        return 4;
    default:
        return 0;
    }
}

bool PsdHeader::isDecodable() const
{
    const int needed = colourChannels();
    // An RGB file with 2 channels fails, as it needs 3; one with 4 passes, the extra channel left
    // to the reader.
    return version == 1 && (depth == 8 || depth == 16) && needed > 0 && channels >= needed;
}
