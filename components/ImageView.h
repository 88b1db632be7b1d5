#pragma once

#include "EncodedImage.h"
#include "ImageDisplay.h"

#include <QImage>
#include <QRectF>
#include <QTimer>
#include <memory>

class ImageCanvas;
class PanningScrollArea;
class QBuffer;
class QLabel;
class QMovie;
class QStackedLayout;

// The image pane. The file's bytes are kept in memory, so the image can be decoded
// again at another size (or played, when animated) after the file is deleted;
// once the image is decoded in full they are let go, as that serves every zoom.
// With detail on request (the main window's way) they are let go at once and more
// detail is asked for instead; an image decoded elsewhere comes without them.
// A much larger image shown smaller than it is (fit, 50%, a small free scale) is
// decoded straight at the size shown; otherwise it is decoded in full. While an
// image is still being decoded elsewhere, a part of it may stand in for it
// (showPart). Rotation turns the view, not the file, and starts again at upright
// with every new image. A file that cannot be shown leaves the pane empty but for a
// short notice saying so, until the next file or clear.
class ImageView : public ImageDisplay
{
    Q_OBJECT
public:
    explicit ImageView(QWidget *parent = nullptr);
    ~ImageView() override;

    void showFile(const QString &path) override;
    QString shownFile() const override { return m_shownFile; }
    bool hasImage() const override { return !m_fullSize.isEmpty(); }

    // Shows an image decoded elsewhere (upright, at full size or reduced for the
    // zoom), without the file's bytes: more detail is asked for with detailWanted.
    // A null image shows the notice of a file that cannot be shown.
    void showDecoded(const QString &path, const QImage &image, QSize fullSize) override;
    // A more detailed decode of the image on show arrived: it replaces the frame,
    // the zoom, turn and scroll position staying as they are. Ignored for another
    // file or when it has no more detail than the frame on show.
    void showDetail(const QString &path, const QImage &image) override;
    void showPart(const QString &path, const QImage &image, const QRect &region, QSize fullSize) override;
    void showBytes(const QString &path, QByteArray bytes) override;
    void setDetailOnRequest(bool on) override { m_detailOnRequest = on; }
    DecodeTarget nextImageTarget() const override { return {m_zoomCode, paneSize(), m_freeScale}; }
    // The image on show, upright, at the resolution it was decoded at (only a part
    // of it while showPart's part is on show).
    QImage decodedImage() const override { return m_movie ? QImage() : m_decoded; }

    // Codes other than 3, 5, 7 and 10 are ignored.
    void setZoomCode(int code) override;
    int zoomCode() const override { return m_zoomCode; }
    void setZoomScale(double scale, QPoint anchor = QPoint(-1, -1)) override;
    double shownScale() const override;
    QSize imageSize() const override;
    void setDarkBackground(bool dark) override;

    void setScrollX(int x) override;
    void setScrollY(int y) override;
    int scrollX() const;
    int scrollY() const;

    void rotateClockwise() override;
    void rotateCounterClockwise() override;

    // Prints the image as shown (turned as the view is) at full resolution,
    // centred on the page. With fitToPage it fills the page as far as its aspect
    // ratio allows; without, it gets the size it has at 100% on this screen
    // (shrunk only to fit the page). With no image on show nothing is printed and
    // the result is false, as when the printer cannot be opened.
    bool print(QPrinter &printer, bool fitToPage) override;

    // Where the image is on show, in this widget's coordinates; empty when none.
    QRect imageGeometry() const;
    // The resolution the current frame was decoded at, before zooming and turning.
    QSize decodedSize() const { return m_decoded.size(); }
    // The part of the upright image that showPart put on show; null when the whole
    // image (or none) is on show.
    QRect shownPart() const { return m_part; }
    // The notice on show in place of an image that could not be read; "" when none.
    QString notice() const;
    void showNotice(const QString &text) override;

private:
    void clearImage();
    // Puts an image decoded elsewhere on show in an emptied pane, from its top left
    // corner; part, unless null, is the region of the whole image it shows.
    void putOnShow(const QString &path, const QImage &image, QSize fullSize, const QRect &part = QRect());
    // Shows the image m_encoded holds as the file at path: the first frame of one
    // that plays frames, else decoded for the zoom.
    void showEncoded(const QString &path);
    // Lets go of the file's bytes, overwriting them first when they were handed over
    // in memory (a decrypted file's).
    void letGoOfBytes();
    // Moves the decoded image aside so the next decode can reuse its buffer.
    void keepBufferForNextImage();
    void startMovie();
    void stopMovie();
    void showMovieFrame();
    void rotateBy(int quarterTurns);
    // Changes the zoom (code, and free scale for ZoomFree) keeping the image point
    // under anchor (viewport coordinates) where it is.
    void applyZoom(int code, double freeScale, QPoint anchor);
    // Re-decodes when the zoom or pane asks for more detail than there is, then
    // hands the canvas the frame at its new size.
    void refresh();
    // Decodes again from the file's bytes when the frame held has less detail than
    // the zoom and pane need (decodeSizeFor), or asks for it when there are none.
    void ensureDetail();
    QSize turnedSize(QSize size) const;
    // Where the frame goes on the canvas, as fractions of the turned image.
    QRectF turnedPart() const;
    QImage turned(const QImage &image) const;
    QSize paneSize() const;
    // The zoom and pane as an upright image sees them.
    DecodeTarget uprightTarget() const;

    QStackedLayout *m_pages = nullptr;
    PanningScrollArea *m_scrollArea = nullptr;
    QLabel *m_notice = nullptr;
    ImageCanvas *m_canvas = nullptr;
    EncodedImage m_encoded;
    QString m_shownFile;
    QImage m_decoded;      // upright, at full or reduced resolution
    QImage m_turnedFrame;  // m_decoded (or the movie's frame) turned by the view
    QImage m_spareBuffer;  // the last image's pixels, until the next image is decoded
    std::unique_ptr<QBuffer> m_movieData;
    std::unique_ptr<QMovie> m_movie;
    int m_zoomCode = Zoom100;
    double m_freeScale = 1.0;
    int m_quarterTurns = 0;
    QSize m_fullSize;        // of the image on show, upright; empty with none
    QRect m_part;            // the part of it m_decoded covers; null for all of it
    bool m_bytesInMemory = false; // m_encoded's bytes came through showBytes
    bool m_detailOnRequest = false;
    QTimer m_detailTimer;    // holds back detailWanted while the pane is resized
};
