/*
 * Claims a device for QImageReader when "jxl" is asked for by name, or, with no name given, when
 * JxlHandler recognises its content; create() returns a JxlHandler on the device, its format
 * defaulting to "jxl".
 */
#include "JxlImagePlugin.h"

#include "JxlHandler.h"

QImageIOPlugin::Capabilities JxlImagePlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "jxl")
        return CanRead;
    // An empty format asks whether the content itself is ours.
    if (format.isEmpty() && device && device->isReadable() && JxlHandler::canRead(device))
        return CanRead;
    return {};
}

QImageIOHandler *JxlImagePlugin::create(QIODevice *device, const QByteArray &format) const
{
    auto *handler = new JxlHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("jxl") : format);
    return handler;
}
