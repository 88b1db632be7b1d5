/*
 * Implements the probe format. The plugin claims a device either when the format is named
 * "cursorprobe" or when no format is given and the content begins with the magic bytes. Its
 * handler logs the override cursor on every canRead() and read(), then yields a fixed grey image.
 */
#include "CursorProbePlugin.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QIODevice>

namespace {

bool isProbe(QIODevice *device)
{
    // peek() leaves the device position untouched, so the reader still starts from the first byte;
    // the size leaves out the array's terminating NUL.
    return device && device->peek(int(sizeof testutil::kCursorProbeMagic) - 1) == testutil::kCursorProbeMagic;
}

void recordCursor()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    testutil::cursorsWhileDecoding() << (cursor ? int(cursor->shape()) : -1);
}

class CursorProbeHandler : public QImageIOHandler
{
public:
    bool canRead() const override
    {
        if (!isProbe(device()))
            return false;
        recordCursor();
        return true;
    }
    bool read(QImage *image) override
    {
        if (!isProbe(device()))
            return false;
        recordCursor();
        // Consumes the rest of the data, leaving the device at its end after the image.
        device()->readAll();
        *image = QImage(8, 6, QImage::Format_RGB32);
        image->fill(Qt::gray);
        return true;
    }
};

} // namespace

// A function-local static: a single list for the whole test program, appended in call order and
// never cleared here.
QList<int> &testutil::cursorsWhileDecoding()
{
    static QList<int> seen;
    return seen;
}

QImageIOPlugin::Capabilities CursorProbePlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    // A named format is accepted without looking at the content, but the handler's own canRead()
    // and read() still require the magic.
    if (format == "cursorprobe" || (format.isEmpty() && isProbe(device)))
        return CanRead;
    return {};
}

QImageIOHandler *CursorProbePlugin::create(QIODevice *device, const QByteArray &format) const
{
    auto *handler = new CursorProbeHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("cursorprobe") : format);
    return handler;
}
