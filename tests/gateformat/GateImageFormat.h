#pragma once

#include <QByteArray>
#include <QImageIOPlugin>
#include <QSemaphore>

#include <atomic>

// An image format for tests that lets a test step in while a decoder reads: "GATE"
// and any bytes, an 8x8 picture. Its reader reads 1 KiB, waits at the gate until
// the test lets it go, then reads the rest, and reports how much it read and
// whether its device refused a read.
struct GateFormat
{
    static QByteArray file(int size);

    static inline QSemaphore reached{0};
    static inline QSemaphore proceed{0};
    static inline std::atomic<qint64> bytesRead{0};
    static inline std::atomic<bool> readRefused{false};
};

class GateImagePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "gate.json")
public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
