#pragma once

#include <QString>
#include <QWidget>

class QPrinter;

// What the main window asks of the image pane. The pane reads a file completely
// when told to show it, so the caller may delete the file right afterwards.
class ImageDisplay : public QWidget
{
    Q_OBJECT
public:
    // Zoom codes the main window sends and keeps.
    enum ZoomCode { Zoom50 = 3, Zoom100 = 5, Zoom200 = 7, ZoomFit = 10 };

    using QWidget::QWidget;
    ~ImageDisplay() override = default;

    // Reads and shows the image at path before returning; "" clears the pane.
    virtual void showFile(const QString &path) = 0;
    virtual QString shownFile() const = 0;
    // True while an image is on show (a file that could not be read shows nothing).
    virtual bool hasImage() const = 0;

    virtual void setZoomCode(int code) = 0;
    virtual int zoomCode() const = 0;

    // Scroll position of a larger-than-pane image; the 100% command sets both to 0.
    virtual void setScrollX(int x) = 0;
    virtual void setScrollY(int y) = 0;

    virtual void rotateClockwise() = 0;
    virtual void rotateCounterClockwise() = 0;

    // Prints the image on show on the given printer; fitToPage scales it to the
    // page. Returns false when printing failed.
    virtual bool print(QPrinter &printer, bool fitToPage) = 0;
};
