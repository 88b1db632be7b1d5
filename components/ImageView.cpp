#include "ImageView.h"

#include "ImageCanvas.h"
#include "ImagePrinting.h"
#include "ImageZoom.h"
#include "PanningScrollArea.h"

#include <QBuffer>
#include <QLabel>
#include <QMovie>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTransform>

#include <utility>

namespace {

// Which point of the content sits in the middle of the viewport, as fractions
// of the content's width and height, so that it can stay there when the
// content changes size.
QPointF centreOfView(const QScrollArea &area)
{
    const QWidget *content = area.widget();
    const QSize room = area.viewport()->size();
    const auto fraction = [](int scroll, int roomLength, int contentLength) {
        if (contentLength <= roomLength)
            return 0.5;
        return (scroll + roomLength / 2.0) / contentLength;
    };
    return {fraction(area.horizontalScrollBar()->value(), room.width(), content->width()),
            fraction(area.verticalScrollBar()->value(), room.height(), content->height())};
}

void centreViewOn(QScrollArea &area, QPointF centre)
{
    const QWidget *content = area.widget();
    const QSize room = area.viewport()->size();
    area.horizontalScrollBar()->setValue(qRound(centre.x() * content->width() - room.width() / 2.0));
    area.verticalScrollBar()->setValue(qRound(centre.y() * content->height() - room.height() / 2.0));
}

} // namespace

ImageView::ImageView(QWidget *parent)
    : ImageDisplay(parent), m_pages(new QStackedLayout(this)), m_scrollArea(new PanningScrollArea(this)),
      m_notice(new QLabel(this)), m_canvas(new ImageCanvas)
{
    m_scrollArea->setWidget(m_canvas);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setForegroundRole(QPalette::PlaceholderText);
    m_pages->setContentsMargins({});
    m_pages->addWidget(m_scrollArea);
    m_pages->addWidget(m_notice);
    connect(m_scrollArea, &PanningScrollArea::roomChanged, this, [this] {
        if (m_zoomCode == ZoomFit)
            refresh();
    });
    m_canvas->clear();
}

ImageView::~ImageView() = default;

void ImageView::showFile(const QString &path)
{
    clearImage();
    if (path.isEmpty())
        return;
    if (m_encoded.load(path)) {
        if (m_encoded.isAnimated())
            startMovie();
        else
            ensureDetailFor(ImageZoom::shownSize(m_encoded.size(), m_zoomCode, paneSize()));
    }
    if (m_decoded.isNull()) {
        clearImage();
        showNotice(tr("This file cannot be shown: it is damaged or not an image."));
        return;
    }
    m_shownFile = path;
    refresh();
    setScrollX(0);
    setScrollY(0);
}

void ImageView::clearImage()
{
    stopMovie();
    m_encoded.clear();
    keepBufferForNextImage();
    m_turnedFrame = {};
    m_shownFile.clear();
    m_quarterTurns = 0;
    m_canvas->clear();
    m_notice->clear();
    m_pages->setCurrentWidget(m_scrollArea);
}

void ImageView::showNotice(const QString &text)
{
    m_notice->setText(text);
    m_pages->setCurrentWidget(m_notice);
}

QString ImageView::notice() const
{
    return m_pages->currentWidget() == m_notice ? m_notice->text() : QString();
}

void ImageView::startMovie()
{
    m_movieData = std::make_unique<QBuffer>();
    m_movieData->setData(m_encoded.bytes());
    m_movieData->open(QIODevice::ReadOnly);
    m_movie = std::make_unique<QMovie>(m_movieData.get());
    connect(m_movie.get(), &QMovie::frameChanged, this, &ImageView::showMovieFrame);
    // Starting reads the first frame at once, so it is there when showFile returns.
    m_movie->start();
}

void ImageView::stopMovie()
{
    m_movie.reset();
    m_movieData.reset();
}

void ImageView::showMovieFrame()
{
    m_decoded = m_movie->currentImage();
    m_turnedFrame = turned(m_decoded);
    if (!m_shownFile.isEmpty())
        refresh();
}

void ImageView::setZoomCode(int code)
{
    if (!ImageZoom::isKnownCode(code))
        return;
    const QPointF centre = centreOfView(*m_scrollArea);
    m_zoomCode = code;
    refresh();
    centreViewOn(*m_scrollArea, centre);
}

void ImageView::setScrollX(int x)
{
    m_scrollArea->horizontalScrollBar()->setValue(x);
}

void ImageView::setScrollY(int y)
{
    m_scrollArea->verticalScrollBar()->setValue(y);
}

int ImageView::scrollX() const
{
    return m_scrollArea->horizontalScrollBar()->value();
}

int ImageView::scrollY() const
{
    return m_scrollArea->verticalScrollBar()->value();
}

void ImageView::rotateClockwise()
{
    rotateBy(1);
}

void ImageView::rotateCounterClockwise()
{
    rotateBy(3);
}

void ImageView::rotateBy(int quarterTurns)
{
    if (!hasImage())
        return;
    // The point in the middle of the view stays there, turned with the image.
    const QPointF centre = centreOfView(*m_scrollArea);
    const QPointF turnedCentre = quarterTurns == 1 ? QPointF(1 - centre.y(), centre.x())
                                                   : QPointF(centre.y(), 1 - centre.x());
    m_quarterTurns = (m_quarterTurns + quarterTurns) % 4;
    m_turnedFrame = turned(m_decoded);
    refresh();
    centreViewOn(*m_scrollArea, turnedCentre);
}

void ImageView::refresh()
{
    const bool fit = m_zoomCode == ZoomFit;
    m_scrollArea->setHorizontalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_scrollArea->setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (!hasImage()) {
        m_canvas->clear();
        return;
    }
    const QSize shown = ImageZoom::shownSize(turnedSize(m_encoded.size()), m_zoomCode, paneSize());
    ensureDetailFor(shown);
    m_canvas->setFrame(m_turnedFrame, shown);
}

void ImageView::ensureDetailFor(QSize shownSize)
{
    if (m_movie)
        return;
    const QSize full = m_encoded.size();
    const QSize target = ImageZoom::decodeAtShownSize(turnedSize(full), m_zoomCode, paneSize())
                             ? turnedSize(shownSize).boundedTo(full)
                             : full;
    if (!m_decoded.isNull() && m_decoded.width() >= target.width() && m_decoded.height() >= target.height())
        return;
    QImage buffer = std::exchange(m_spareBuffer, QImage());
    if (buffer.size() != target)
        buffer = QImage(); // freed before the decode allocates its own
    m_encoded.decodeInto(buffer, target);
    m_decoded = buffer;
    m_turnedFrame = turned(m_decoded);
    // A full decode serves every zoom and printing: the file's bytes are no longer
    // needed, and at 100% they would be the largest thing kept besides the image.
    if (!m_decoded.isNull() && m_decoded.size() == full)
        m_encoded.releaseBytes();
}

void ImageView::keepBufferForNextImage()
{
    // The main window clears the pane and shows the next image in one go: the
    // next image of the same size is decoded into these pixels. Whatever is not
    // reused goes once events run again.
    m_spareBuffer = std::exchange(m_decoded, QImage());
    if (m_spareBuffer.isNull())
        return;
    QMetaObject::invokeMethod(this, [this] { m_spareBuffer = QImage(); }, Qt::QueuedConnection);
}

QSize ImageView::turnedSize(QSize size) const
{
    return m_quarterTurns % 2 ? size.transposed() : size;
}

QImage ImageView::turned(const QImage &image) const
{
    if (m_quarterTurns == 0 || image.isNull())
        return image;
    return image.transformed(QTransform().rotate(90.0 * m_quarterTurns));
}

QSize ImageView::paneSize() const
{
    return m_scrollArea->roomForContent();
}

QRect ImageView::imageGeometry() const
{
    if (!hasImage())
        return {};
    return {m_canvas->mapTo(this, QPoint(0, 0)), m_canvas->size()};
}

bool ImageView::print(QPrinter &printer, bool fitToPage)
{
    if (!hasImage())
        return false;
    // Print from the full resolution even when the screen got a reduced decode.
    QImage upright = m_decoded;
    if (!m_movie && m_decoded.size() != m_encoded.size())
        upright = m_encoded.decode();
    return printImage(printer, turned(upright), fitToPage, logicalDpiX());
}
