#pragma once

#include <QSize>

// What an image is decoded for: the zoom it will be shown at in a pane of a size.
struct DecodeTarget
{
    int zoomCode = 0;
    QSize paneSize;
    // The scale of the zoom code Free (ImageDisplay::ZoomFree); other codes have their own.
    double freeScale = 1.0;

    friend bool operator==(const DecodeTarget &, const DecodeTarget &) = default;
};

// The size an upright image of fullSize is decoded at to be shown for target: the
// size it is shown at when a shrinking zoom shows a much larger image (see
// ImageZoom::decodeAtShownSize), else in full. A decode at least this large, in
// both directions, serves the target.
QSize decodeSizeFor(QSize fullSize, const DecodeTarget &target);

// True when an image decoded at decodedSize has the detail target needs.
bool servesTarget(QSize decodedSize, QSize fullSize, const DecodeTarget &target);
