#include "EncodedImage.h"

#include "FileAccess.h"
#include "ImageCompleteness.h"
#include "StoppableReader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#ifdef MURKGLASS_HAVE_PSD
#include "psd/PsdSupport.h"
#endif

namespace {

constexpr qint64 kMemoryLimitBytes = EncodedImage::kLargestFileBytes;

bool swapsSides(QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90);
}

// The decoders are shared by the whole program: bound what one image may take,
// and register the formats Qt does not bring itself.
void prepareDecoders()
{
    static const bool prepared = [] {
        QImageReader::setAllocationLimit(EncodedImage::kMemoryLimitMb);
#ifdef MURKGLASS_HAVE_PSD
        ensurePsdFormat();
#endif
        return true;
    }();
    Q_UNUSED(prepared);
}

} // namespace

bool EncodedImage::load(const QString &path)
{
    clear();
    prepareDecoders();
    FileDescriptor fd = openRegularFile(path);
    QFile file;
    if (!fd || !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    fd.release(); // the QFile closes it now
    if (file.size() > kMemoryLimitBytes) {
        m_tooLarge = true;
        return false;
    }
    return loadBytes(file.readAll());
}

bool EncodedImage::loadBytes(QByteArray bytes)
{
    clear();
    prepareDecoders();
    if (bytes.size() > kMemoryLimitBytes) {
        m_tooLarge = true;
        return false;
    }
    if (bytes.isEmpty() || isTruncatedImage(bytes))
        return false;

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return false;
    QSize size = reader.size();
    // Refuse what could not be shown at 100% before any decoding starts: a
    // reduced-size decode would otherwise let a header claiming a vast image
    // through, to spend a long time decoding data that is not there.
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > kMemoryLimitBytes) {
        m_tooLarge = true;
        return false;
    }
    if (swapsSides(reader.transformation()))
        size.transpose();
    m_animated = reader.supportsAnimation() && reader.imageCount() > 1;
    m_scalesWhileDecoding = reader.format() == "jpeg";
    if (!size.isValid()) {
        // A few readers only learn the size by decoding.
        const QImage probe = reader.read();
        if (probe.isNull())
            return false;
        size = probe.size();
    }

    m_size = size;
    m_bytes = std::move(bytes);
    return true;
}

void EncodedImage::clear()
{
    m_bytes.clear();
    m_size = {};
    m_animated = false;
    m_scalesWhileDecoding = false;
    m_tooLarge = false;
}

QImage EncodedImage::decode(QSize targetSize) const
{
    QImage image;
    decodeInto(image, targetSize);
    return image;
}

bool EncodedImage::decodeInto(QImage &image, QSize targetSize, const std::function<bool()> &stopped) const
{
    if (!hasBytes()) {
        image = QImage();
        return false;
    }
    QByteArray bytes = m_bytes; // shared, not copied; QBuffer wants a non-const array
    QBuffer buffer(&bytes);
    StoppableReader stoppable(m_bytes, stopped);
    QIODevice &device = stopped ? static_cast<QIODevice &>(stoppable) : buffer;
    // Unbuffered: each read of the decoder asks whether to stop.
    device.open(stopped ? QIODevice::ReadOnly | QIODevice::Unbuffered : QIODevice::ReadOnly);
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const bool scaled = targetSize.isValid() && targetSize != m_size;
    if (scaled && m_scalesWhileDecoding) {
        // The decoder scales the image as stored, before orientation is applied.
        QSize storedTarget = targetSize;
        if (swapsSides(reader.transformation()))
            storedTarget.transpose();
        reader.setScaledSize(storedTarget);
    }
    // A buffer someone else still holds would be copied before being written to.
    if (!image.isDetached())
        image = QImage();
    // A stopped decoder may still fill the rest of the image with nothing.
    if (!reader.read(&image) || stoppable.wasStopped()) {
        image = QImage();
        return false;
    }
    if (scaled && image.size() != targetSize)
        image = image.scaled(targetSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return true;
}
