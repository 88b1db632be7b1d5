#include "JxlImageFile.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <QColorSpace>
#include <QImageIOHandler>
#include <QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcJxl, "murkglass.jxl", QtWarningMsg)

namespace {

using Decoder = std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)>;

// A decoder that has the whole file as its input, which is closed: a file that
// ends too early is an error rather than a request for more.
Decoder decoderFor(const QByteArray &data, int events)
{
    Decoder decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(decoder.get(), reinterpret_cast<const uint8_t *>(data.constData()),
                              size_t(data.size())) != JXL_DEC_SUCCESS) {
        return {nullptr, JxlDecoderDestroy};
    }
    JxlDecoderCloseInput(decoder.get());
    return decoder;
}

QSize orientedSize(const JxlBasicInfo &info)
{
    const QSize stored(int(qMin<uint32_t>(info.xsize, INT_MAX)), int(qMin<uint32_t>(info.ysize, INT_MAX)));
    // Orientations 5 to 8 turn the image a quarter, so width and height swap.
    return info.orientation >= JXL_ORIENT_TRANSPOSE ? stored.transposed() : stored;
}

struct Layout
{
    JxlPixelFormat pixels;
    QImage::Format format; // what libjxl writes into the QImage's rows
    QImage::Format shown;  // what that is turned into in place
};

// Pictures come as RGB32 or ARGB32, the formats the pane paints without
// converting; samples of more than 8 bits (and floating-point ones) are brought
// down to 8 by libjxl, which is what the screen shows and far cheaper than keeping
// 16 bits that would be reduced on every paint. libjxl writes RGBA byte order (an
// opaque picture's fourth sample 0xff), which Qt reorders in place.
Layout layoutFor(const JxlBasicInfo &info)
{
    const JxlPixelFormat pixels{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (info.alpha_bits == 0)
        return {pixels, QImage::Format_RGBX8888, QImage::Format_RGB32};
    if (info.alpha_premultiplied)
        return {pixels, QImage::Format_RGBA8888_Premultiplied, QImage::Format_ARGB32_Premultiplied};
    return {pixels, QImage::Format_RGBA8888, QImage::Format_ARGB32};
}

// Where the decoder may choose the pixels' colour space (an XYB-coded image whose
// original profile is an ICC profile), it would pick linear sRGB, which bands at
// 8 bits and looks dark wherever colour is not managed. sRGB is asked for instead.
void preferSrgb(JxlDecoder *decoder, const JxlBasicInfo &info)
{
    if (info.uses_original_profile
        || JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, nullptr)
               == JXL_DEC_SUCCESS) {
        return;
    }
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1);
    JxlDecoderSetPreferredColorProfile(decoder, &srgb);
}

// The colour space of the decoded pixels; invalid when Qt cannot read its ICC
// profile (Qt 6.4 reads RGB matrix-and-curve profiles, not grey ones).
QColorSpace pixelColourSpace(JxlDecoder *decoder)
{
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS
        || size == 0 || size > size_t(64 * 1024 * 1024)) {
        return {};
    }
    QByteArray icc(qsizetype(size), Qt::Uninitialized);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       reinterpret_cast<uint8_t *>(icc.data()), size) != JXL_DEC_SUCCESS) {
        return {};
    }
    return QColorSpace::fromIccProfile(icc);
}

} // namespace

JxlImageFile::JxlImageFile(QByteArray data) : m_data(std::move(data))
{
    const Decoder decoder = decoderFor(m_data, JXL_DEC_BASIC_INFO);
    if (!decoder)
        return;
    // With the input closed, every call either reaches the event or fails.
    if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO)
        return;
    JxlBasicInfo info{};
    if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
        return;
    const QSize size = orientedSize(info);
    if (!size.isEmpty())
        m_size = size;
}

bool JxlImageFile::hasSignature(QByteArrayView head)
{
    const JxlSignature signature =
        JxlSignatureCheck(reinterpret_cast<const uint8_t *>(head.data()), size_t(head.size()));
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

QImage JxlImageFile::decode() const
{
    if (!isValid())
        return {};
    const Decoder decoder = decoderFor(m_data, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
    if (!decoder)
        return {};
    const std::unique_ptr<void, decltype(&JxlThreadParallelRunnerDestroy)> runner(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()),
        JxlThreadParallelRunnerDestroy);
    if (!runner
        || JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS) {
        return {};
    }

    JxlBasicInfo info{};
    Layout layout{};
    QImage image;
    while (true) {
        switch (JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_BASIC_INFO:
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS || orientedSize(info) != m_size)
                return {};
            layout = layoutFor(info);
            // Allocating before any pixel is decoded is where QImageReader's
            // allocation limit turns away a header that promises too much.
            if (!QImageIOHandler::allocateImage(m_size, layout.format, &image))
                return {};
            break;
        case JXL_DEC_COLOR_ENCODING:
            preferSrgb(decoder.get(), info);
            image.setColorSpace(pixelColourSpace(decoder.get()));
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t needed = 0;
            if (image.isNull()
                || JxlDecoderImageOutBufferSize(decoder.get(), &layout.pixels, &needed) != JXL_DEC_SUCCESS
                || needed != size_t(image.sizeInBytes())
                || JxlDecoderSetImageOutBuffer(decoder.get(), &layout.pixels, image.bits(), needed)
                       != JXL_DEC_SUCCESS) {
                return {};
            }
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The first frame is all that is shown.
            image.convertTo(layout.shown);
            return image;
        default:
            // JXL_DEC_ERROR, a file that ends too early (JXL_DEC_NEED_MORE_INPUT
            // with the input closed), or the end without a frame.
            qCDebug(lcJxl) << "JPEG XL decoding failed";
            return {};
        }
    }
}
