#pragma once

#include "StrongFormat.h"

#include <QObject>
#include <QSize>

class QLabel;
class QStatusBar;

// The lasting fields at the right of the window's status bar: where the selected
// file is in the list ("7 of 41"), the pixel size of the image on show, the size
// of its file, the zoom in percent, and for a protected file which format protects
// it ("protected, strong"), with a tooltip saying what that format holds against.
// The bar's left part stays free for the short notes that commands leave there
// (QStatusBar::showMessage). A field with nothing to say is hidden. The fields'
// text can be selected with the mouse and copied.
class StatusLine : public QObject
{
    Q_OBJECT
public:
    struct Facts {
        int position = 0; // 1-based place of the selected file; 0 when none is
        int count = 0;    // files in the list
        QSize pixels;     // empty when no image is on show
        qint64 bytes = -1;
        double scale = 0; // the scale on show; 0 when no image is
        ProtectedVersion protection = ProtectedVersion::NotProtected;
    };

    explicit StatusLine(QStatusBar *bar);

    void show(const Facts &facts);

    // The texts on show, for the window's tests and its users alike.
    static QString positionText(int position, int count);
    static QString pixelsText(QSize pixels);
    static QString bytesText(qint64 bytes);
    static QString zoomText(double scale);

private:
    QLabel *addField(QStatusBar *bar, const char *name);
    static void setField(QLabel *field, const QString &text);

    QLabel *m_position;
    QLabel *m_pixels;
    QLabel *m_bytes;
    QLabel *m_zoom;
    QLabel *m_protected;
};
