/*
 * Declares the two hooks QImageReader calls in turn: capabilities() to choose a plugin by format
 * name or by content, then create() for the handler that reads.
 */
#pragma once

#include <QImageIOPlugin>

// Makes QImageReader offer "jxl" (see jxl.json) through JxlHandler.
class JxlImagePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "jxl.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
