#include "HeifPrimaryImage.h"

#include "HeifColourSpace.h"

#include <libheif/heif.h>

#include <QImageIOHandler>
#include <QImageReader>
#include <QLoggingCategory>


Q_LOGGING_CATEGORY(lcHeif, "murkglass.heif", QtWarningMsg)

namespace {

// libheif is initialised once for the program and never torn down: images may
// be read until the very end.
void initialiseLibrary()
{
    static const bool initialised = [] {
        const heif_error error = heif_init(nullptr);
        if (error.code != heif_error_Ok)
            qCWarning(lcHeif) << "libheif:" << error.message;
        return true;
    }();
    Q_UNUSED(initialised);
}

bool failed(const heif_error &error, const char *what)
{
    if (error.code == heif_error_Ok)
        return false;
    qCDebug(lcHeif) << what << "failed:" << error.message;
    return true;
}

struct Layout
{
    heif_chroma chroma;
    QImage::Format format; // what libheif's samples are, as a QImage format
    bool deep;
    QImage::Format shown; // what the handler gives
};

// 8-bit pictures end as RGB32 or ARGB32, the formats Qt paints without converting;
// libheif writes RGBA byte order, which Qt reorders while copying the pixels out.
// Deeper ones keep their 16 bits; Qt has no three-channel 16-bit format.
Layout layoutFor(bool alpha, bool premultiplied, bool deep)
{
    if (deep && alpha) {
        const QImage::Format format = premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64;
        return {heif_chroma_interleaved_RRGGBBAA_LE, format, true, format};
    }
    // libheif makes the fourth sample of an opaque picture its largest value.
    if (deep)
        return {heif_chroma_interleaved_RRGGBBAA_LE, QImage::Format_RGBX64, true, QImage::Format_RGBX64};
    if (alpha && premultiplied)
        return {heif_chroma_interleaved_RGBA, QImage::Format_RGBA8888_Premultiplied, false,
                QImage::Format_ARGB32_Premultiplied};
    if (alpha)
        return {heif_chroma_interleaved_RGBA, QImage::Format_RGBA8888, false, QImage::Format_ARGB32};
    // libheif makes the fourth sample of an opaque picture 0xff.
    return {heif_chroma_interleaved_RGBA, QImage::Format_RGBX8888, false, QImage::Format_RGB32};
}

// Samples of 9 to 16 bits (libheif keeps them in the low bits of 16-bit words)
// widened to Qt's 16 bits by repeating their top bits below them, so that the
// largest value becomes 0xffff.
void widenSamples(const quint16 *source, int bits, qsizetype count, quint16 *target)
{
    const int up = 16 - bits;
    const int down = bits - up;
    for (qsizetype i = 0; i < count; ++i)
        target[i] = quint16((source[i] << up) | (source[i] >> down));
}

// QImageReader's allocation limit, checked as Qt checks the images it allocates
// itself: here the decoded picture is first allocated inside libheif.
bool withinAllocationLimit(QSize size, QImage::Format format)
{
    const int limitMb = QImageReader::allocationLimit();
    if (limitMb <= 0)
        return true;
    const qint64 bytesPerLine = (qint64(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
    return bytesPerLine * size.height() <= qint64(limitMb) * 1024 * 1024;
}

// The decoded picture as a QImage of its own: 8-bit samples reordered by Qt in
// the one copy, deeper ones widened to 16 bits.
QImage pixelsOf(const heif_image *decoded, const Layout &layout, QSize size)
{
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int sampleBytes = layout.deep ? 2 : 1;
    // Every layout has four samples a pixel.
    if (!plane || stride < qint64(size.width()) * 4 * sampleBytes)
        return {};
    if (!layout.deep) {
        // Borrows libheif's pixels for as long as the conversion takes; QImage
        // rows start at 4-byte boundaries, as libheif's do.
        if (stride % 4 != 0)
            return {};
        const QImage borrowed(plane, size.width(), size.height(), stride, layout.format);
        return borrowed.convertToFormat(layout.shown);
    }
    const int bits = heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved);
    QImage image;
    if (bits < 9 || bits > 16 || !QImageIOHandler::allocateImage(size, layout.shown, &image))
        return {};
    for (int y = 0; y < size.height(); ++y) {
        widenSamples(reinterpret_cast<const quint16 *>(plane + qsizetype(y) * stride), bits,
                     qsizetype(size.width()) * 4, reinterpret_cast<quint16 *>(image.scanLine(y)));
    }
    return image;
}

} // namespace

HeifPrimaryImage::HeifPrimaryImage(QByteArray data)
    : m_data(std::move(data)), m_context(nullptr, heif_context_free), m_handle(nullptr, heif_image_handle_release)
{
    initialiseLibrary();
    m_context.reset(heif_context_alloc());
    if (!m_context)
        return;
    // libheif reads straight from m_data, which lives as long as this object.
    if (failed(heif_context_read_from_memory_without_copy(m_context.get(), m_data.constData(),
                                                           size_t(m_data.size()), nullptr),
               "reading the file")) {
        return;
    }
    heif_image_handle *handle = nullptr;
    if (failed(heif_context_get_primary_image_handle(m_context.get(), &handle), "finding the primary image"))
        return;
    m_handle.reset(handle);
    if (size().isEmpty())
        m_handle.reset();
}

HeifPrimaryImage::~HeifPrimaryImage() = default;

QSize HeifPrimaryImage::size() const
{
    if (!m_handle)
        return {};
    return {heif_image_handle_get_width(m_handle.get()), heif_image_handle_get_height(m_handle.get())};
}

QImage HeifPrimaryImage::decode() const
{
    if (!m_handle)
        return {};
    const bool alpha = heif_image_handle_has_alpha_channel(m_handle.get());
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(m_handle.get());
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(m_handle.get()) > 8;
    const Layout layout = layoutFor(alpha, premultiplied, deep);

    // QImageReader's allocation limit turns away a header that promises more than
    // it may take before anything is decoded.
    const QSize expected = size();
    if (!withinAllocationLimit(expected, layout.shown)) {
        qCDebug(lcHeif) << expected << "is over the allocation limit";
        return {};
    }

    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
        heif_decoding_options_alloc(), heif_decoding_options_free);
    if (!options)
        return {};
    // A damaged stream is an error, not a picture with grey holes.
    if (options->version >= 3)
        options->strict_decoding = 1;

    heif_image *raw = nullptr;
    if (failed(heif_decode_image(m_handle.get(), &raw, heif_colorspace_RGB, layout.chroma, options.get()),
               "decoding")) {
        return {};
    }
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> decoded(raw, heif_image_release);
    const QSize decodedSize(heif_image_get_primary_width(decoded.get()), heif_image_get_primary_height(decoded.get()));
    if (decodedSize != expected || heif_image_get_chroma_format(decoded.get()) != layout.chroma) {
        qCDebug(lcHeif) << "decoded" << decodedSize << "for an image of" << expected;
        return {};
    }
    QImage image = pixelsOf(decoded.get(), layout, expected);
    if (image.isNull())
        return {};
    image.setColorSpace(heifColourSpace(m_handle.get()));
    return image;
}
