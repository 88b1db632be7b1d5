#pragma once

#include <QSize>

// The image pane's zoom: what size an image is shown at for a zoom code.
namespace ImageZoom {

enum Code { Half = 3, Actual = 5, Double = 7, Fit = 10 };

bool isKnownCode(int code);

// The size on screen of an image of imageSize in a pane of paneSize. Fit scales
// the image, up or down, to the largest size that fits the pane with its aspect
// ratio kept. Never smaller than 1x1 for a non-empty image.
QSize shownSize(QSize imageSize, int code, QSize paneSize);

// Whether decoding straight at the shown size is worth it: in the shrinking modes
// (fit and 50%), for an image more than twice as wide or as high as the pane.
bool decodeAtShownSize(QSize imageSize, int code, QSize paneSize);

} // namespace ImageZoom
