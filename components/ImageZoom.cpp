#include "ImageZoom.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace ImageZoom {

bool isKnownCode(int code)
{
    return code == Half || code == Actual || code == Double || code == Fit;
}

QSize shownSize(QSize imageSize, int code, QSize paneSize)
{
    if (imageSize.isEmpty())
        return {};
    double scale = 1.0;
    switch (code) {
    case Half:
        scale = 0.5;
        break;
    case Double:
        scale = 2.0;
        break;
    case Fit:
        if (paneSize.isEmpty())
            return {1, 1};
        scale = std::min(double(paneSize.width()) / imageSize.width(),
                         double(paneSize.height()) / imageSize.height());
        break;
    default:
        break;
    }
    const auto side = [scale](int length) {
        return std::max(1, int(std::lround(length * scale)));
    };
    return {side(imageSize.width()), side(imageSize.height())};
}

bool decodeAtShownSize(QSize imageSize, int code, QSize paneSize)
{
    if (code != Half && code != Fit)
        return false;
    return imageSize.width() > 2 * paneSize.width() || imageSize.height() > 2 * paneSize.height();
}

} // namespace ImageZoom
