#pragma once

// A stand-in image format for tests that want to know what the program does while
// it decodes an image: a file that starts with "CURSORPROBE" reads as a small grey
// picture, and every look at it records the application's cursor shape then.
// Link murkglass_test_cursorprobe and add Q_IMPORT_PLUGIN(CursorProbePlugin).

#include <QImageIOPlugin>
#include <QList>

namespace testutil {
// The override cursor's shape (-1 for none) at each look at a probe image, in order.
QList<int> &cursorsWhileDecoding();
inline constexpr char kCursorProbeMagic[] = "CURSORPROBE";
} // namespace testutil

class CursorProbePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "cursorprobe.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
