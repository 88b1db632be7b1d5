/*
 * Works out the size an image is decoded at for a zoom and pane, never larger than the image
 * itself, and whether a decode already held is large enough for that.
 */
#include "DecodeSize.h"

#include "ImageZoom.h"

QSize decodeSizeFor(QSize fullSize, const DecodeTarget &target)
{
    if (!ImageZoom::decodeAtShownSize(fullSize, target.zoomCode, target.paneSize, target.freeScale))
        return fullSize;
    return ImageZoom::shownSize(fullSize, target.zoomCode, target.paneSize, target.freeScale).boundedTo(fullSize);
}

bool servesTarget(QSize decodedSize, QSize fullSize, const DecodeTarget &target)
{
    const QSize needed = decodeSizeFor(fullSize, target);
    // An empty decode never serves, even when the needed size is empty too.
    return !decodedSize.isEmpty() && decodedSize.width() >= needed.width() && decodedSize.height() >= needed.height();
}
