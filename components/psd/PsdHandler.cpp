#include "PsdHandler.h"

#include "PsdCompositeReader.h"

#include <QIODevice>
#include <QVariant>

bool PsdHandler::canRead() const
{
    if (!canRead(device()))
        return false;
    setFormat("psd");
    return true;
}

bool PsdHandler::canRead(QIODevice *device)
{
    return device && PsdHeader::hasSignature(device->peek(4));
}

bool PsdHandler::read(QImage *image)
{
    header(); // remember the header before the device moves past it
    return PsdCompositeReader(device()).read(image);
}

bool PsdHandler::supportsOption(ImageOption option) const
{
    return option == Size;
}

QVariant PsdHandler::option(ImageOption option) const
{
    if (option == Size && header())
        return header()->size();
    return {};
}

const std::optional<PsdHeader> &PsdHandler::header() const
{
    if (!m_headerLooked && device()) {
        m_headerLooked = true;
        // peek() leaves the device where it is, so read() still starts at the header.
        m_header = PsdHeader::parse(device()->peek(PsdHeader::byteSize));
    }
    return m_header;
}
