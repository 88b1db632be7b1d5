#pragma once

#include "DecodeSize.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QPrinter;

// What the main window asks of the image pane. The pane reads a file completely
// when told to show it, so the caller may delete the file right afterwards.
class ImageDisplay : public QWidget
{
    Q_OBJECT
public:
    // Zoom codes the main window sends and keeps. ZoomFree: a scale of its own,
    // set with setZoomScale.
    enum ZoomCode { ZoomFree = 0, Zoom50 = 3, Zoom100 = 5, Zoom200 = 7, ZoomFit = 10 };

    using QWidget::QWidget;
    ~ImageDisplay() override = default;

    // Reads and shows the image at path before returning; "" clears the pane.
    virtual void showFile(const QString &path) = 0;
    // Shows an image decoded elsewhere (upright, in full or reduced for the zoom)
    // without reading a file; a null image shows that the file cannot be shown.
    // When a zoom needs more detail than it has, detailWanted asks for it.
    virtual void showDecoded(const QString &path, const QImage &image, QSize fullSize) = 0;
    // On: after showing a file the pane lets go of its bytes, and a zoom or pane
    // size that needs more detail asks for it with detailWanted instead of decoding
    // again on the window's thread. Off (the default): the pane decodes itself.
    virtual void setDetailOnRequest(bool on) = 0;
    // A more detailed decode of the image on show; the view stays as it is.
    virtual void showDetail(const QString &path, const QImage &image) = 0;
    // Shows part of an image still being decoded elsewhere: image covers region of
    // the upright full image of fullSize (enlarged to it when smaller); the rest of
    // the image's place stays empty, and the scroll range is the whole image's. A
    // later part of the same image replaces it, the view staying as it is; showDetail
    // or showDecoded brings the whole. Ignored while the whole image is on show.
    virtual void showPart(const QString &path, const QImage &image, const QRect &region, QSize fullSize) = 0;
    // Shows an image file held in memory (played, when it has frames) as showFile
    // shows a file on disk. The pane overwrites the bytes when it lets go of them.
    virtual void showBytes(const QString &path, QByteArray bytes) = 0;
    // What the next image shown will be decoded for: the zoom and the pane's room.
    virtual DecodeTarget nextImageTarget() const = 0;
    // The image on show, upright, at the resolution it was decoded at; null with
    // none or for a file that plays frames.
    virtual QImage decodedImage() const = 0;
    // Clears the pane and says why there is no image in its place.
    virtual void showNotice(const QString &text) = 0;
    virtual QString shownFile() const = 0;
    // True while an image is on show (a file that could not be read shows nothing).
    virtual bool hasImage() const = 0;

    virtual void setZoomCode(int code) = 0;
    virtual int zoomCode() const = 0;
    // Shows the image, and later ones, at scale; a scale of 50%, 100% or 200%
    // becomes that zoom code. The point of the image under anchor (pane
    // coordinates) stays there; without an anchor the middle of the view stays.
    virtual void setZoomScale(double scale, QPoint anchor = QPoint(-1, -1)) = 0;
    // The scale the image is on show at now (fit's own), or would be with no image.
    virtual double shownScale() const = 0;
    // The image's size in pixels as on show (turned with the view); empty with none.
    virtual QSize imageSize() const = 0;
    // A dark backdrop around the image (full-screen viewing) or the usual one.
    virtual void setDarkBackground(bool dark) = 0;

    // Scroll position of a larger-than-pane image; the 100% command sets both to 0.
    virtual void setScrollX(int x) = 0;
    virtual void setScrollY(int y) = 0;

    virtual void rotateClockwise() = 0;
    virtual void rotateCounterClockwise() = 0;

    // Prints the image on show on the given printer; fitToPage scales it to the
    // page. Returns false when printing failed.
    virtual bool print(QPrinter &printer, bool fitToPage) = 0;

signals:
    // An image was shown or cleared, or the scale on show changed.
    void viewChanged();
    // The pane was emptied on request: nothing on its way to it is wanted any more.
    void cleared();
    // The wheel turned with Ctrl held: steps up (positive) or down the zoom ladder,
    // centred on at (pane coordinates).
    void zoomWheel(int steps, QPoint at);
    // The wheel turned over an image that fits the pane: steps forward (positive,
    // the wheel turned down) or back through the images.
    void pageWheel(int steps);
    void doubleClicked();
    // The image on show was given without its file's bytes and the zoom or pane
    // now needs more detail: it should be decoded again for target (upright).
    void detailWanted(const DecodeTarget &target);
};
