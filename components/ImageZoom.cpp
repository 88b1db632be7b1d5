/*
 * Turns a zoom code or a free scale into the scale and on-screen size of an image, and moves a
 * scale up or down a fixed ladder of rungs. shownScale is the centre: the fixed codes map to
 * constant scales through codeScale, Fit is worked out from the pane and never enlarges, and Free
 * passes freeScale through. shownSize and decodeAtShownSize both build on shownScale. codeForScale
 * and steppedScale compare scales with the same relative tolerance, so a scale a hair off a rung
 * behaves as that rung.
 */
#include "ImageZoom.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>

namespace ImageZoom {

namespace {

// Scales a viewer's users know from other programs: halvings and doublings with
// a step between each pair.
constexpr std::array<double, 12> kLadder = {0.125, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};

// Scales closer than this count as the same rung, so a fitted scale a hair off
// a rung does not need two presses to leave it.
bool sameScale(double a, double b)
{
    // The tolerance is relative to the larger scale: 0.5 and 0.5000004 differ by 4e-7, which is
    // within 5e-7, so they match.
    return std::fabs(a - b) <= 1e-6 * std::max(a, b);
}

} // namespace

bool isKnownCode(int code)
{
    // Free (0) is not in this list, so it reads as unknown here.
    return code == Half || code == Actual || code == Double || code == Fit;
}

double codeScale(int code)
{
    switch (code) {
    case Half:
        return 0.5;
    case Actual:
        return 1.0;
    case Double:
        return 2.0;
    default:
        return 0.0;
    }
}

int codeForScale(double scale)
{
    // Only the fixed codes are tried, and the first match wins.
    for (int code : {Half, Actual, Double}) {
        if (sameScale(scale, codeScale(code)))
            return code;
    }
    return Free;
}

double shownScale(QSize imageSize, int code, QSize paneSize, double freeScale)
{
    switch (code) {
    case Fit:
        if (imageSize.isEmpty() || paneSize.isEmpty())
            return 1.0;
        // Example: a 4000x3000 image in a 1000x1000 pane gives min(1, 0.25, 0.333) = 0.25, while a
        // 500x400 image in the same pane stays at 1.0.
        return std::min({1.0, double(paneSize.width()) / imageSize.width(),
                         double(paneSize.height()) / imageSize.height()});
    case Free:
        return freeScale;
    default:
        // An unknown code has codeScale 0 and falls back to 100%.
        return codeScale(code) > 0 ? codeScale(code) : 1.0;
    }
}

QSize shownSize(QSize imageSize, int code, QSize paneSize, double freeScale)
{
    if (imageSize.isEmpty())
        return {};
    // Without this, Fit in an empty pane would show the image at full size, because shownScale
    // returns 1.0 there.
    if (code == Fit && paneSize.isEmpty())
        return {1, 1};
    const double scale = shownScale(imageSize, code, paneSize, freeScale);
    const auto side = [scale](int length) {
        // Example: at 0.125, 10 px rounds to 1, and 3 px (0.375) rounds to 0 and is lifted to 1.
        return std::max(1, int(std::lround(length * scale)));
    };
    return {side(imageSize.width()), side(imageSize.height())};
}

bool decodeAtShownSize(QSize imageSize, int code, QSize paneSize, double freeScale)
{
    if (shownScale(imageSize, code, paneSize, freeScale) >= 1.0)
        return false;
    // Example: in a 1000x800 pane, a 2500x1000 image qualifies because 2500 > 2000, even though
    // its height does not.
    return imageSize.width() > 2 * paneSize.width() || imageSize.height() > 2 * paneSize.height();
}

double steppedScale(double current, int steps)
{
    double scale = current;
    for (; steps > 0; --steps) {
        // Takes the first rung clearly above: from 0.4 this is 0.5, but from 0.4999999 it is 2/3,
        // since 0.5 counts as the same rung.
        const auto above = std::find_if(kLadder.begin(), kLadder.end(),
                                        [&](double rung) { return rung > scale && !sameScale(rung, scale); });
        // At or above 8 there is no rung left, so the scale stays as it is.
        if (above == kLadder.end())
            break;
        scale = *above;
    }
    for (; steps < 0; ++steps) {
        // The reverse search finds the largest rung clearly below the scale.
        const auto below = std::find_if(kLadder.rbegin(), kLadder.rend(),
                                        [&](double rung) { return rung < scale && !sameScale(rung, scale); });
        if (below == kLadder.rend())
            break;
        scale = *below;
    }
    return scale;
}

} // namespace ImageZoom
