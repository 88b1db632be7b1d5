#pragma once

#include <QSize>

// The image pane's zoom: what size an image is shown at for a zoom code or a
// free scale, and the ladder of scales that zooming in and out steps through.
namespace ImageZoom {

// Free: a scale of its own, set by stepping along the ladder.
enum Code { Free = 0, Half = 3, Actual = 5, Double = 7, Fit = 10 };

bool isKnownCode(int code);

// The scale a fixed code stands for (0.5, 1, 2); 0 for fit and free.
double codeScale(int code);
// The fixed code whose scale is exactly scale; Free for any other scale.
int codeForScale(double scale);

// The scale an image of imageSize is shown at in a pane of paneSize. Fit shrinks
// an image larger than the pane, aspect ratio kept, and shows a smaller one at
// 100%. freeScale is used for the code Free.
double shownScale(QSize imageSize, int code, QSize paneSize, double freeScale = 1.0);
// The size on screen for that scale. Never smaller than 1x1 for a non-empty image.
QSize shownSize(QSize imageSize, int code, QSize paneSize, double freeScale = 1.0);

// Whether decoding straight at the shown size is worth it: when the image is
// shown smaller than it is and is more than twice as wide or as high as the pane.
bool decodeAtShownSize(QSize imageSize, int code, QSize paneSize, double freeScale = 1.0);

// The smallest and largest scale of the ladder.
inline constexpr double kMinScale = 0.125;
inline constexpr double kMaxScale = 8.0;
// The scale steps rungs up (positive) or down (negative) the ladder from current,
// which need not be on it: one step up from 0.4 is 0.5. Stops at either end; a
// scale beyond an end stays where it is when stepped further out.
double steppedScale(double current, int steps);

} // namespace ImageZoom
