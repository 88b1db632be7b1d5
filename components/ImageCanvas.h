#pragma once

#include <QImage>
#include <QWidget>

// Paints one frame, scaled smoothly to the size the widget has been given.
// A shrunk copy is made once per frame; enlarging is done while painting, for the
// exposed part only, so a large zoom costs no memory.
class ImageCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit ImageCanvas(QWidget *parent = nullptr);

    // Shows frame at shownSize (the widget takes that size).
    void setFrame(const QImage &frame, QSize shownSize);
    void clear();
    const QImage &frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_frame;
    QImage m_shrunk;
};
