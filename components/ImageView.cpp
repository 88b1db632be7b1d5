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

// Which point of the content is under a point of the viewport, as fractions of
// the content's width and height (kept inside it).
QPointF contentUnder(const QScrollArea &area, QPoint at)
{
    const QWidget *content = area.widget();
    if (content->width() <= 0 || content->height() <= 0)
        return {0.5, 0.5};
    const QPoint inContent = at - content->pos();
    return {qBound(0.0, double(inContent.x()) / content->width(), 1.0),
            qBound(0.0, double(inContent.y()) / content->height(), 1.0)};
}

// Scrolls so that the content point given as fractions lies under at.
void placeUnder(QScrollArea &area, QPointF fraction, QPoint at)
{
    const QWidget *content = area.widget();
    area.horizontalScrollBar()->setValue(qRound(fraction.x() * content->width() - at.x()));
    area.verticalScrollBar()->setValue(qRound(fraction.y() * content->height() - at.y()));
}

} // namespace

ImageView::ImageView(QWidget *parent)
    : ImageDisplay(parent), m_pages(new QStackedLayout(this)), m_scrollArea(new PanningScrollArea(this)),
      m_notice(new QLabel(this)), m_canvas(new ImageCanvas)
{
    m_scrollArea->setWidget(m_canvas);
    // The pane takes the keyboard in its scroll area: the arrow keys scroll there.
    setFocusProxy(m_scrollArea);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setForegroundRole(QPalette::PlaceholderText);
    m_pages->setContentsMargins({});
    m_pages->addWidget(m_scrollArea);
    m_pages->addWidget(m_notice);
    m_detailTimer.setSingleShot(true);
    connect(&m_detailTimer, &QTimer::timeout, this, [this] {
        if (hasImage() && !m_movie && !servesTarget(m_decoded.size(), m_fullSize, uprightTarget()))
            emit detailWanted(uprightTarget());
    });
    connect(m_scrollArea, &PanningScrollArea::roomChanged, this, [this] {
        if (m_zoomCode == ZoomFit) {
            // While the pane is being resized the frame held is scaled; a new decode
            // is asked for once the size has settled.
            m_detailTimer.start(150);
            refresh();
            emit viewChanged();
        }
    });
    connect(m_scrollArea, &PanningScrollArea::zoomWheel, this, [this](int steps, QPoint at) {
        emit zoomWheel(steps, m_scrollArea->viewport()->mapTo(this, at));
    });
    connect(m_scrollArea, &PanningScrollArea::pageWheel, this, &ImageDisplay::pageWheel);
    connect(m_scrollArea, &PanningScrollArea::doubleClicked, this, &ImageDisplay::doubleClicked);
    m_canvas->clear();
}

ImageView::~ImageView() = default;

void ImageView::showFile(const QString &path)
{
    clearImage();
    if (path.isEmpty()) {
        emit viewChanged();
        emit cleared();
        return;
    }
    m_encoded.load(path);
    showEncoded(path);
}

void ImageView::showBytes(const QString &path, QByteArray bytes)
{
    clearImage();
    if (path.isEmpty()) {
        if (bytes.isDetached())
            bytes.fill('\0');
        emit viewChanged();
        return;
    }
    m_bytesInMemory = true;
    m_encoded.loadBytes(bytes);
    showEncoded(path);
    // What the pane did not keep is this copy's alone now, unless the caller holds it too.
    if (bytes.isDetached())
        bytes.fill('\0');
}

void ImageView::showEncoded(const QString &path)
{
    if (!m_encoded.isNull()) {
        m_fullSize = m_encoded.size();
        if (m_encoded.isAnimated())
            startMovie();
        else
            ensureDetail();
    }
    if (m_decoded.isNull()) {
        const bool tooLarge = m_encoded.refusedAsTooLarge();
        clearImage();
        showNotice(tooLarge ? tr("This file cannot be shown: it is too large.")
                            : tr("This file cannot be shown: it is damaged or not an image."));
        emit viewChanged();
        return;
    }
    m_shownFile = path;
    // More detail comes from whoever asked to show the file.
    if (m_detailOnRequest && !m_movie)
        letGoOfBytes();
    refresh();
    setScrollX(0);
    setScrollY(0);
    emit viewChanged();
}

void ImageView::letGoOfBytes()
{
    QByteArray bytes = m_encoded.takeBytes();
    // Shared only while a decode or the movie's buffer still reads them; those go first.
    if (m_bytesInMemory && bytes.isDetached())
        bytes.fill('\0');
}

void ImageView::showDecoded(const QString &path, const QImage &image, QSize fullSize)
{
    clearImage();
    if (path.isEmpty() || image.isNull() || fullSize.isEmpty()) {
        if (!path.isEmpty())
            showNotice(tr("This file cannot be shown: it is damaged or not an image."));
        emit viewChanged();
        return;
    }
    putOnShow(path, image, fullSize);
}

void ImageView::putOnShow(const QString &path, const QImage &image, QSize fullSize, const QRect &part)
{
    m_fullSize = fullSize;
    m_decoded = image;
    m_part = part;
    m_turnedFrame = image;
    m_shownFile = path;
    refresh();
    setScrollX(0);
    setScrollY(0);
    emit viewChanged();
}

void ImageView::showPart(const QString &path, const QImage &image, const QRect &region, QSize fullSize)
{
    const QRect whole(QPoint(0, 0), fullSize);
    if (path.isEmpty() || image.isNull() || region.isEmpty() || !whole.contains(region))
        return;
    const bool sameImage = path == m_shownFile && fullSize == m_fullSize;
    if (sameImage && m_part.isNull())
        return;
    const QRect part = region == whole ? QRect() : region;
    if (sameImage) {
        // The scroll range is the whole image's already: the view stays where it is.
        m_decoded = image;
        m_part = part;
        m_turnedFrame = turned(m_decoded);
        refresh();
        emit viewChanged();
        return;
    }
    clearImage();
    putOnShow(path, image, fullSize, part);
}

void ImageView::showDetail(const QString &path, const QImage &image)
{
    // The whole image always replaces a part; otherwise only more detail is taken.
    if (path != m_shownFile || path.isEmpty() || m_movie || image.isNull()
        || (m_part.isNull() && image.width() <= m_decoded.width() && image.height() <= m_decoded.height()))
        return;
    const QPointF centre = centreOfView(*m_scrollArea);
    m_part = QRect();
    m_decoded = image;
    m_turnedFrame = turned(m_decoded);
    refresh();
    centreViewOn(*m_scrollArea, centre);
    emit viewChanged();
}

DecodeTarget ImageView::uprightTarget() const
{
    return {m_zoomCode, turnedSize(paneSize()), m_freeScale};
}

void ImageView::clearImage()
{
    stopMovie();
    m_detailTimer.stop();
    m_fullSize = QSize();
    m_part = QRect();
    letGoOfBytes();
    m_encoded.clear();
    m_bytesInMemory = false;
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
    if (!m_shownFile.isEmpty() || !m_decoded.isNull())
        showFile(QString());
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
    applyZoom(code, m_freeScale, QPoint(-1, -1));
}

void ImageView::setZoomScale(double scale, QPoint anchor)
{
    if (!(scale > 0))
        return;
    const int code = ImageZoom::codeForScale(scale);
    const QPoint inViewport = anchor.x() < 0 ? QPoint(-1, -1) : m_scrollArea->viewport()->mapFrom(this, anchor);
    applyZoom(code, code == ZoomFree ? scale : m_freeScale, inViewport);
}

void ImageView::applyZoom(int code, double freeScale, QPoint anchor)
{
    const bool centred = anchor.x() < 0;
    const QPointF centre = centreOfView(*m_scrollArea);
    const QPointF underAnchor = centred ? QPointF() : contentUnder(*m_scrollArea, anchor);
    m_zoomCode = code;
    m_freeScale = freeScale;
    refresh();
    if (centred)
        centreViewOn(*m_scrollArea, centre);
    else
        placeUnder(*m_scrollArea, underAnchor, anchor);
    emit viewChanged();
}

double ImageView::shownScale() const
{
    return ImageZoom::shownScale(turnedSize(m_fullSize), m_zoomCode, paneSize(), m_freeScale);
}

QSize ImageView::imageSize() const
{
    return hasImage() ? turnedSize(m_fullSize) : QSize();
}

void ImageView::setDarkBackground(bool dark)
{
    // The default palette follows the application's again.
    QPalette backdrop;
    if (dark) {
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
            backdrop.setColor(role, QColor(16, 16, 16));
        backdrop.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    }
    setPalette(backdrop);
    setAutoFillBackground(dark);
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
    emit viewChanged();
}

void ImageView::refresh()
{
    if (!hasImage()) {
        m_canvas->clear();
    } else {
        const QSize shown =
            ImageZoom::shownSize(turnedSize(m_fullSize), m_zoomCode, paneSize(), m_freeScale);
        ensureDetail();
        m_canvas->setFrame(m_turnedFrame, shown, turnedPart());
    }
    // Setting the policies after the content's size lays the scroll bars out at
    // once; Qt would otherwise show or hide them only when events next run, and a
    // view placed before that would be off by a scroll bar's width.
    const bool fit = m_zoomCode == ZoomFit;
    m_scrollArea->setHorizontalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_scrollArea->setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void ImageView::ensureDetail()
{
    if (m_movie)
        return;
    const QSize full = m_fullSize;
    const QSize target = decodeSizeFor(full, uprightTarget());
    if (!m_decoded.isNull() && m_decoded.width() >= target.width() && m_decoded.height() >= target.height())
        return;
    if (m_encoded.bytes().isEmpty()) {
        // Decoded elsewhere: the frame held is scaled until a better one comes.
        if (!m_detailTimer.isActive())
            m_detailTimer.start(0);
        return;
    }
    QImage buffer = std::exchange(m_spareBuffer, QImage());
    if (buffer.size() != target)
        buffer = QImage(); // freed before the decode allocates its own
    m_encoded.decodeInto(buffer, target);
    m_decoded = buffer;
    m_turnedFrame = turned(m_decoded);
    // A full decode serves every zoom and printing: the file's bytes are no longer
    // needed, and at 100% they would be the largest thing kept besides the image.
    if (!m_decoded.isNull() && m_decoded.size() == full)
        letGoOfBytes();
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

QRectF ImageView::turnedPart() const
{
    if (m_part.isNull() || m_fullSize.isEmpty())
        return {0, 0, 1, 1};
    const double width = m_fullSize.width();
    const double height = m_fullSize.height();
    const QRectF upright(m_part.x() / width, m_part.y() / height, m_part.width() / width, m_part.height() / height);
    // As turned() turns the frame: a quarter turn clockwise takes (x, y) to (1 - y, x).
    switch (m_quarterTurns) {
    case 1:
        return {1 - upright.bottom(), upright.left(), upright.height(), upright.width()};
    case 2:
        return {1 - upright.right(), 1 - upright.bottom(), upright.width(), upright.height()};
    case 3:
        return {upright.top(), 1 - upright.right(), upright.height(), upright.width()};
    default:
        return upright;
    }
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
    if (!m_movie && m_decoded.size() != m_fullSize && !m_encoded.bytes().isEmpty())
        upright = m_encoded.decode();
    return printImage(printer, turned(upright), fitToPage, logicalDpiX());
}
