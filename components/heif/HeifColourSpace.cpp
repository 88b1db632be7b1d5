#include "HeifColourSpace.h"

#include <libheif/heif.h>

#include <QByteArray>
#include <QPointF>

#include <memory>
#include <optional>

namespace {

QColorSpace fromIcc(const heif_image_handle *handle)
{
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > size_t(64 * 1024 * 1024))
        return {};
    QByteArray icc(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
        return {};
    return QColorSpace::fromIccProfile(icc);
}

struct Curve
{
    QColorSpace::TransferFunction function;
    float gamma = 0.0f;
};

// Qt knows only a few transfer functions. The video curves of BT.709, BT.601 and
// BT.2020 are meant to be viewed through a display's sRGB-like response, so they
// are shown as sRGB; an unspecified curve is sRGB by convention.
std::optional<Curve> curveFor(heif_transfer_characteristics transfer)
{
    switch (transfer) {
    case heif_transfer_characteristic_IEC_61966_2_1:
    case heif_transfer_characteristic_unspecified:
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
        return Curve{QColorSpace::TransferFunction::SRgb};
    case heif_transfer_characteristic_linear:
        return Curve{QColorSpace::TransferFunction::Linear};
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        return Curve{QColorSpace::TransferFunction::Gamma, 2.2f};
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        return Curve{QColorSpace::TransferFunction::Gamma, 2.8f};
    default:
        return std::nullopt;
    }
}

QColorSpace fromNclx(const heif_image_handle *handle)
{
    heif_color_profile_nclx *raw = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw)
        return {};
    const std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> nclx(
        raw, heif_nclx_color_profile_free);
    const std::optional<Curve> curve = curveFor(nclx->transfer_characteristics);
    if (!curve)
        return {};
    // The common primaries by their code (Qt does not recognise them from
    // libheif's single-precision chromaticities); others by the chromaticities
    // libheif fills in.
    QColorSpace space;
    switch (nclx->color_primaries) {
    case heif_color_primaries_ITU_R_BT_709_5:
    case heif_color_primaries_unspecified:
        space = QColorSpace(QColorSpace::Primaries::SRgb, curve->function, curve->gamma);
        break;
    case heif_color_primaries_SMPTE_EG_432_1:
        space = QColorSpace(QColorSpace::Primaries::DciP3D65, curve->function, curve->gamma);
        break;
    default:
        space = QColorSpace(QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                            QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                            QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                            QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y), curve->function,
                            curve->gamma);
        break;
    }
    return space.isValid() ? space : QColorSpace();
}

} // namespace

QColorSpace heifColourSpace(const heif_image_handle *handle)
{
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC:
        if (const QColorSpace icc = fromIcc(handle); icc.isValid())
            return icc;
        // A profile Qt cannot read: a coded description, if the file has one too.
        return fromNclx(handle);
    case heif_color_profile_type_nclx:
        return fromNclx(handle);
    default:
        return {};
    }
}
