#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

#include <functional>

// A picture to paint at once while a large JPEG is still being decoded in full
// quality: the whole image at an eighth of its size (the decoder's cheapest DCT
// scaling), or, for an image shown at full size from its top left corner, just the
// part that is visible (the decoder stops after the rows it needs, a small part of
// the work for a large photo). Other formats get no preview: their decoders cannot
// do either for less than a full decode.
namespace QuickPreview {

struct Plan
{
    enum Kind { None, Reduced, TopLeft };
    Kind kind = None;
    QSize size;   // Reduced: the size decoded, upright
    QRect region; // TopLeft: the part of the upright image decoded
    QSize fullSize; // the whole image, upright

    bool isNull() const { return kind == None; }
};

// bytes: the file; fullSize: the whole image, upright; decodeSize: what the
// full-quality decode produces; visible: how much of the image, in its own pixels,
// the pane shows at first (the pane's size at 100%, half of it at 200%).
Plan planFor(const QByteArray &bytes, QSize fullSize, QSize decodeSize, QSize visible);

// Takes the upper part of a preview while the rest is being decoded: image covers
// region of the upright full image. False stops the decode (no longer wanted).
using PartReady = std::function<bool(const QImage &image, const QRect &region)>;

// The preview the plan describes, upright; null for no plan, on error, or when
// onPart stopped it. Decoded with the decoder's fastest settings and, for an upright
// image, handed out top down as it goes (a few growing parts) when onPart is given.
QImage decode(const QByteArray &bytes, const Plan &plan, const PartReady &onPart = {});

} // namespace QuickPreview
