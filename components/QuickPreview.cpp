#include "QuickPreview.h"

#include <QBuffer>
#include <QImageReader>
#include <QSysInfo>

#include <csetjmp>
#include <optional>
#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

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

// Qt's reader has no way to hand out rows as it decodes them, nor to trade quality
// for speed; libjpeg does both, so the previews of upright JPEGs are decoded here.
struct DecoderErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void leaveOnError(j_common_ptr decoder)
{
    std::longjmp(reinterpret_cast<DecoderErrors *>(decoder->err)->jump, 1);
}

void noMessages(j_common_ptr) {}

// One preview decode: the top left corner of the image at a DCT scale. It lives
// outside the frame that libjpeg may leave with longjmp, so no destructor is skipped.
struct StreamedDecode
{
    const QByteArray *bytes = nullptr;
    int scaleDenominator = 1;
    QSize wanted;      // the picture made, in decoded pixels
    QSize fullCovered; // the part of the full image it shows, from its top left corner
    const PartReady *onPart = nullptr;
    QImage image;
    bool stopped = false;

    // Hands out the rows decoded so far as the upper part of the picture.
    bool partDone(int rows)
    {
        const int fullRows = qMin(fullCovered.height(), qRound(rows * double(fullCovered.height()) / wanted.height()));
        return (*onPart)(image.copy(0, 0, image.width(), rows), QRect(0, 0, fullCovered.width(), fullRows));
    }
};

// The libjpeg steps; false on a decoder error or a colour model it cannot turn into
// RGB (CMYK), left to Qt's reader.
bool runDecoder(jpeg_decompress_struct *decoder, DecoderErrors *errors, StreamedDecode *work)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_mem_src(decoder, reinterpret_cast<const unsigned char *>(work->bytes->constData()),
                 static_cast<unsigned long>(work->bytes->size()));
    jpeg_read_header(decoder, TRUE);
    if (decoder->jpeg_color_space != JCS_YCbCr && decoder->jpeg_color_space != JCS_GRAYSCALE
        && decoder->jpeg_color_space != JCS_RGB)
        return false;
    decoder->scale_num = 1;
    decoder->scale_denom = static_cast<unsigned int>(work->scaleDenominator);
    decoder->dct_method = JDCT_IFAST;
    decoder->do_fancy_upsampling = FALSE;
    decoder->do_block_smoothing = FALSE;
    // Straight into QImage::Format_RGB32's memory order, alpha byte 0xff.
    decoder->out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    jpeg_start_decompress(decoder);
    if (int(decoder->output_width) < work->wanted.width() || int(decoder->output_height) < work->wanted.height())
        return false;
    // Columns right of the picture are neither transformed nor converted.
    JDIMENSION left = 0;
    JDIMENSION width = JDIMENSION(work->wanted.width());
    if (width < decoder->output_width)
        jpeg_crop_scanline(decoder, &left, &width);
    if (left != 0 || int(decoder->output_width) != work->wanted.width())
        return false;
    work->image = QImage(work->wanted, QImage::Format_RGB32);
    if (work->image.isNull())
        return false;
    const int height = work->wanted.height();
    // Parts at an eighth, a quarter and half of the rows: the first comes early,
    // and few enough follow that showing them costs the window little.
    int nextPart = work->onPart ? qMax(1, height / 8) : height;
    while (int(decoder->output_scanline) < height) {
        JSAMPROW row = work->image.scanLine(int(decoder->output_scanline));
        jpeg_read_scanlines(decoder, &row, 1);
        if (int(decoder->output_scanline) >= nextPart && int(decoder->output_scanline) < height) {
            if (!work->partDone(int(decoder->output_scanline))) {
                work->stopped = true;
                return false;
            }
            nextPart = qMin(height, 2 * nextPart);
        }
    }
    // The rows below the picture are not decoded at all.
    if (decoder->output_scanline < decoder->output_height)
        jpeg_abort_decompress(decoder);
    else
        jpeg_finish_decompress(decoder);
    return true;
}

// The preview of an upright JPEG; nullopt when libjpeg cannot make it here.
std::optional<QImage> decodeStreamed(const QByteArray &bytes, int scaleDenominator, QSize wanted, QSize fullCovered,
                                     const PartReady &onPart)
{
    StreamedDecode work;
    work.bytes = &bytes;
    work.scaleDenominator = scaleDenominator;
    work.wanted = wanted;
    work.fullCovered = fullCovered;
    work.onPart = onPart ? &onPart : nullptr;
    jpeg_decompress_struct decoder {};
    DecoderErrors errors {};
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveOnError;
    errors.manager.output_message = noMessages;
    jpeg_create_decompress(&decoder);
    const bool done = runDecoder(&decoder, &errors, &work);
    jpeg_destroy_decompress(&decoder);
    if (work.stopped)
        return QImage();
    if (!done)
        return std::nullopt;
    return work.image;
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
        plan.fullSize = fullSize;
        return plan;
    }
    // Worth it only when the full-quality decode is clearly larger than an eighth.
    const QSize eighth = eighthOf(fullSize);
    if (5 * eighth.width() > 4 * decodeSize.width())
        return {};
    Plan plan;
    plan.kind = Plan::Reduced;
    plan.size = eighth;
    plan.fullSize = fullSize;
    return plan;
}

QImage decode(const QByteArray &bytes, const Plan &plan, const PartReady &onPart)
{
    if (plan.isNull())
        return {};
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A turned image would come out in strips across the turned picture: only an
    // upright one is decoded here and handed out in parts.
    if (reader.transformation() == QImageIOHandler::TransformationNone) {
        const std::optional<QImage> preview =
            plan.kind == Plan::TopLeft
                ? (plan.region.topLeft() == QPoint(0, 0)
                       ? decodeStreamed(bytes, 1, plan.region.size(), plan.region.size(), onPart)
                       : std::nullopt)
                : decodeStreamed(bytes, 8, plan.size, plan.fullSize, onPart);
        if (preview)
            return *preview;
    }
    if (plan.kind == Plan::TopLeft) {
        reader.setClipRect(plan.region);
        return reader.read();
    }
    // The decoder scales the image as stored, before its orientation is applied.
    QSize stored = plan.size;
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        stored.transpose();
    reader.setScaledSize(stored);
    return reader.read();
}

} // namespace QuickPreview
