#include "HeifHandler.h"

#include "HeifBrands.h"
#include "HeifPrimaryImage.h"

#include <QIODevice>
#include <QVariant>

#include <exception>

namespace {

// Enough for the "ftyp" box of any real file.
constexpr qint64 kBrandBytes = 256;

} // namespace

HeifHandler::HeifHandler() = default;
HeifHandler::~HeifHandler() = default;

bool HeifHandler::canRead() const
{
    const QByteArray format = formatOf(device());
    if (format.isEmpty())
        return false;
    setFormat(format);
    return true;
}

QByteArray HeifHandler::formatOf(QIODevice *device)
{
    if (!device)
        return {};
    return heifFormatFromBrands(device->peek(kBrandBytes));
}

bool HeifHandler::read(QImage *image)
{
    // libheif and its codecs are C++ inside: nothing they throw may reach Qt.
    try {
        const HeifPrimaryImage &heif = file();
        if (!heif.isValid())
            return false;
        QImage decoded = heif.decode();
        if (decoded.isNull())
            return false;
        *image = std::move(decoded);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool HeifHandler::supportsOption(ImageOption option) const
{
    return option == Size;
}

QVariant HeifHandler::option(ImageOption option) const
{
    if (option != Size)
        return {};
    try {
        const HeifPrimaryImage &heif = file();
        if (heif.isValid())
            return heif.size();
    } catch (const std::exception &) {
    }
    return {};
}

const HeifPrimaryImage &HeifHandler::file() const
{
    if (!m_file) {
        // libheif wants the whole file at hand; it comes from the device's current
        // position, so any device does, a pipe or the view file as well as a file.
        m_file = std::make_unique<HeifPrimaryImage>(device() ? device()->readAll() : QByteArray());
    }
    return *m_file;
}
