#include "HeifPrimaryImage.h"

#include "HeifColourSpace.h"

#include <libheif/heif.h>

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
    // Pictures come as RGB32 or ARGB32, the formats the pane paints without
    // converting. libheif's 8-bit RGBA output brings deeper samples down to 8 bits,
    // which is what the screen shows and far cheaper than keeping 16 bits that
    // would be reduced on every paint; its byte order (an opaque picture's fourth
    // sample 0xff) Qt reorders while copying the pixels out.
    const bool alpha = heif_image_handle_has_alpha_channel(m_handle.get());
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(m_handle.get());
    const QImage::Format decodedFormat = !alpha       ? QImage::Format_RGBX8888
                                         : premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                         : QImage::Format_RGBA8888;
    const QImage::Format shownFormat = !alpha       ? QImage::Format_RGB32
                                       : premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                       : QImage::Format_ARGB32;

    // QImageReader's allocation limit turns away a header that promises more than
    // it may take before anything is decoded.
    const QSize expected = size();
    if (!withinAllocationLimit(expected, shownFormat)) {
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
    if (failed(heif_decode_image(m_handle.get(), &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                                 options.get()),
               "decoding")) {
        return {};
    }
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> decoded(raw, heif_image_release);
    const QSize decodedSize(heif_image_get_primary_width(decoded.get()), heif_image_get_primary_height(decoded.get()));
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    // QImage rows start at 4-byte boundaries, as libheif's do.
    if (decodedSize != expected || heif_image_get_chroma_format(decoded.get()) != heif_chroma_interleaved_RGBA
        || heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved) != 8 || !pixels
        || stride % 4 != 0 || stride < qint64(expected.width()) * 4) {
        qCDebug(lcHeif) << "decoded" << decodedSize << "unexpectedly for an image of" << expected;
        return {};
    }
    // Borrows libheif's pixels for as long as the copy takes.
    QImage image = QImage(pixels, expected.width(), expected.height(), stride, decodedFormat)
                       .convertToFormat(shownFormat);
    if (image.isNull())
        return {};
    image.setColorSpace(heifColourSpace(m_handle.get()));
    return image;
}
