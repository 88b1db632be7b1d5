#include "JxlHandler.h"

#include "JxlImageFile.h"

#include <QIODevice>
#include <QVariant>

#include <exception>

namespace {

// The container's signature box; a bare codestream needs only two bytes.
constexpr qint64 kSignatureBytes = 12;

} // namespace

JxlHandler::JxlHandler() = default;
JxlHandler::~JxlHandler() = default;

bool JxlHandler::canRead() const
{
    if (!canRead(device()))
        return false;
    setFormat("jxl");
    return true;
}

bool JxlHandler::canRead(QIODevice *device)
{
    return device && JxlImageFile::hasSignature(device->peek(kSignatureBytes));
}

bool JxlHandler::read(QImage *image)
{
    // libjxl is C++ inside: nothing it throws may reach Qt.
    try {
        QImage decoded = file().decode();
        if (decoded.isNull())
            return false;
        *image = std::move(decoded);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool JxlHandler::supportsOption(ImageOption option) const
{
    return option == Size;
}

QVariant JxlHandler::option(ImageOption option) const
{
    if (option != Size)
        return {};
    try {
        if (file().isValid())
            return file().size();
    } catch (const std::exception &) {
    }
    return {};
}

const JxlImageFile &JxlHandler::file() const
{
    if (!m_file) {
        // libjxl is given the whole file; it comes from the device's current
        // position, so any device does, a pipe or the view file as well as a file.
        m_file = std::make_unique<JxlImageFile>(device() ? device()->readAll() : QByteArray());
    }
    return *m_file;
}
