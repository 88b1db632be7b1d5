#include "ImageCanvas.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// Formats the raster painter draws without converting on every paint.
QImage paintableFormat(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
    }
}

} // namespace

ImageCanvas::ImageCanvas(QWidget *parent) : QWidget(parent)
{
    // Panning is the scroll area's business; let mouse events through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ImageCanvas::setFrame(const QImage &frame, QSize shownSize, const QRectF &place)
{
    m_frame = paintableFormat(frame);
    m_shrunk = {};
    m_place = place;
    resize(shownSize);
    update();
}

void ImageCanvas::clear()
{
    m_frame = {};
    m_shrunk = {};
    m_place = {0, 0, 1, 1};
    resize(0, 0);
    update();
}

void ImageCanvas::paintEvent(QPaintEvent *event)
{
    if (m_frame.isNull())
        return;
    QPainter painter(this);
    const QSize shown = size();
    if (m_place != QRectF(0, 0, 1, 1)) {
        // A part of an image still being decoded: short-lived, drawn as it comes.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(m_place.x() * shown.width(), m_place.y() * shown.height(),
                                 m_place.width() * shown.width(), m_place.height() * shown.height()),
                          m_frame);
        return;
    }
    if (shown == m_frame.size()) {
        painter.drawImage(event->rect(), m_frame, event->rect());
        return;
    }
    const bool shrinking = qint64(shown.width()) * shown.height()
                           < qint64(m_frame.width()) * m_frame.height();
    if (shrinking) {
        // Area-averaged shrinking; the painter's bilinear filter would alias.
        if (m_shrunk.size() != shown)
            m_shrunk = m_frame.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(event->rect(), m_shrunk, event->rect());
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_frame);
}
