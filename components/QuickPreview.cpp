#include "QuickPreview.h"

#include <QBuffer>
#include <QImageReader>

namespace QuickPreview {

namespace {

// Below this many pixels a JPEG decodes in full about as fast as a preview would.
constexpr qint64 kMinimumPixels = 4'000'000;

qint64 area(QSize size)
{
    return qint64(size.width()) * size.height();
}

QSize eighthOf(QSize size)
{
    return {(size.width() + 7) / 8, (size.height() + 7) / 8};
}

} // namespace

Plan planFor(const QByteArray &bytes, QSize fullSize, QSize decodeSize, QSize visible)
{
    if (area(fullSize) < kMinimumPixels || decodeSize.isEmpty())
        return {};
    QByteArray data = bytes; // shared; QBuffer wants a non-const array
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (reader.format() != "jpeg")
        return {};

    const bool fullDecode = decodeSize == fullSize;
    if (fullDecode && reader.transformation() == QImageIOHandler::TransformationNone && !visible.isEmpty()
        && 4 * area(visible) <= area(fullSize)) {
        Plan plan;
        plan.kind = Plan::TopLeft;
        plan.region = QRect(QPoint(0, 0), visible.boundedTo(fullSize));
        return plan;
    }
    // Worth it only when the full-quality decode is clearly larger than an eighth.
    const QSize eighth = eighthOf(fullSize);
    if (5 * eighth.width() > 4 * decodeSize.width())
        return {};
    Plan plan;
    plan.kind = Plan::Reduced;
    plan.size = eighth;
    return plan;
}

QImage decode(const QByteArray &bytes, const Plan &plan)
{
    if (plan.isNull())
        return {};
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (plan.kind == Plan::TopLeft) {
        reader.setClipRect(plan.region);
    } else {
        // The decoder scales the image as stored, before its orientation is applied.
        QSize stored = plan.size;
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            stored.transpose();
        reader.setScaledSize(stored);
    }
    return reader.read();
}

} // namespace QuickPreview
