/*
 * Claims a device for QImageReader when "psd" is asked for by name, or, with no name given, when
 * the content starts with the PSD signature; create() returns a PsdHandler, format defaulting to
 * "psd".
 */
#include "PsdImagePlugin.h"

#include "PsdHandler.h"

QImageIOPlugin::Capabilities PsdImagePlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "psd")
        return CanRead;
    // An empty format asks whether the content itself is ours.
    if (format.isEmpty() && device && device->isReadable() && PsdHandler::canRead(device))
        return CanRead;
    return {};
}

QImageIOHandler *PsdImagePlugin::create(QIODevice *device, const QByteArray &format) const
{
    auto *handler = new PsdHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("psd") : format);
    return handler;
}
