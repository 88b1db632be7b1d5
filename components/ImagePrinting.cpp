/*
 * Finds the printed size from the page's viewport, either by fitting the page or from the
 * printer's resolution against the screen's, then draws the image centred in a single painter
 * session.
 */
#include "ImagePrinting.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

bool printImage(QPrinter &printer, const QImage &image, bool fitToPage, int screenDpi)
{
    if (image.isNull() || screenDpi <= 0)
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;

    const QSize page = painter.viewport().size();
    QSize target;
    if (fitToPage) {
        target = image.size().scaled(page, Qt::KeepAspectRatio);
    } else {
        // For example, a 600 dpi printer and a 96 dpi screen give 6.25, so an 800-pixel-wide image
        // becomes 5000 device pixels.
        const double devicePixelsPerScreenPixel = double(printer.resolution()) / screenDpi;
        target = QSize(qRound(image.width() * devicePixelsPerScreenPixel),
                       qRound(image.height() * devicePixelsPerScreenPixel));
        if (target.width() > page.width() || target.height() > page.height())
            target = target.scaled(page, Qt::KeepAspectRatio);
    }
    // Keeps at least one pixel, so a very thin image still gives a non-empty rectangle.
    target = target.expandedTo({1, 1});
    const QRect placed(QPoint((page.width() - target.width()) / 2, (page.height() - target.height()) / 2),
                       target);

    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is shrunk here only when both sides get smaller; otherwise it is sent as it is and
    // the painter scales it.
    if (target.width() < image.width() && target.height() < image.height())
        painter.drawImage(placed, image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else
        painter.drawImage(placed, image);
    return painter.end();
}
