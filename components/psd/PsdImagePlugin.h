/*
 * Declares the two hooks QImageReader calls in turn: capabilities() to choose a plugin by format
 * name or by content, then create() for the handler that reads.
 */
#pragma once

#include <QImageIOPlugin>

// Makes QImageReader offer "psd" (see psd.json) through PsdHandler.
class PsdImagePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "psd.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
