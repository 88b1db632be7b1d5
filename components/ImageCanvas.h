#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

// Paints one frame, scaled smoothly to the size the widget has been given, or to a
// part of it when the frame covers only that part of the image.
// A shrunk copy is made once per frame; enlarging is done while painting, for the
// exposed part only, so a large zoom costs no memory.
class ImageCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit ImageCanvas(QWidget *parent = nullptr);

    // Shows frame at shownSize (the widget takes that size); place: the part of the
    // widget the frame covers, as fractions of its width and height.
    void setFrame(const QImage &frame, QSize shownSize, const QRectF &place = {0, 0, 1, 1});
    void clear();
    const QImage &frame() const { return m_frame; }
    // The part of the widget the frame covers, as fractions of its width and height.
    const QRectF &place() const { return m_place; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_frame;
    QImage m_shrunk;
    QRectF m_place{0, 0, 1, 1};
};
