/*
 * Gives tests an image plugin whose reader pauses partway through a decode. The plugin claims data
 * that starts with "GATE", create() puts a handler on the device, and read() releases
 * GateFormat::reached after its first chunk, then blocks on GateFormat::proceed before reading the
 * rest. The test must release proceed once for each read, or the decoding thread waits forever.
 */
#include "GateImageFormat.h"

#include <QImage>
#include <QVariant>

namespace {

bool isGate(QIODevice *device)
{
    // peek leaves the bytes in place, so read() still counts the header.
    return device && device->isReadable() && device->peek(4) == "GATE";
}

class GateHandler : public QImageIOHandler
{
public:
    bool canRead() const override
    {
        if (!isGate(device()))
            return false;
        setFormat("gate");
        return true;
    }
    bool supportsOption(ImageOption option) const override { return option == Size; }
    QVariant option(ImageOption option) const override
    {
        return option == Size ? QVariant(QSize(8, 8)) : QVariant();
    }
    bool read(QImage *image) override
    {
        char chunk[1024];
        qint64 total = 0;
        qint64 got = device()->read(chunk, sizeof chunk);
        total += std::max<qint64>(got, 0);
        // The test is told only after one chunk is read, so at most 1024 bytes are gone when it
        // steps in.
        GateFormat::reached.release();
        GateFormat::proceed.acquire();
        while (got > 0) {
            got = device()->read(chunk, sizeof chunk);
            total += std::max<qint64>(got, 0);
        }
        GateFormat::bytesRead = total;
        // A negative count means the device refused a read after the gate opened.
        GateFormat::readRefused = got < 0;
        if (got < 0)
            return false;
        *image = QImage(8, 8, QImage::Format_RGB32);
        image->fill(Qt::green);
        return true;
    }
};

} // namespace

QByteArray GateFormat::file(int size)
{
    // Size counts the header, e.g. file(2048) is "GATE" plus 2044 'g' bytes.
    return QByteArray("GATE") + QByteArray(size - 4, 'g');
}

QImageIOPlugin::Capabilities GateImagePlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "gate" || (format.isEmpty() && isGate(device)))
        return CanRead;
    return {};
}

QImageIOHandler *GateImagePlugin::create(QIODevice *device, const QByteArray &format) const
{
    auto *handler = new GateHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("gate") : format);
    return handler;
}
