/*
 * Tells Qt which formats the HEIF handler reads and builds handlers for them.
 */
#include "HeifImagePlugin.h"

#include "HeifHandler.h"

QImageIOPlugin::Capabilities HeifImagePlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "heic" || format == "heif" || format == "avif")
        return CanRead;
    // An empty format asks whether the content itself is ours.
    if (format.isEmpty() && device && device->isReadable() && !HeifHandler::formatOf(device).isEmpty())
        return CanRead;
    return {};
}

QImageIOHandler *HeifImagePlugin::create(QIODevice *device, const QByteArray &format) const
{
    auto *handler = new HeifHandler;
    handler->setDevice(device);
    // With no format given, the name comes from peeking at the device's brands, so the device does
    // not move.
    handler->setFormat(format.isEmpty() && device ? HeifHandler::formatOf(device) : format);
    return handler;
}
