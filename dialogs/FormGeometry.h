#pragma once

class QRect;
class QRectF;
class QWidget;

// Forms are designed in twips (1/1440 inch) so they keep their proportions at any
// screen resolution. These helpers turn those numbers into pixels at the logical DPI
// of the screen the widget is on (96 dpi: 15 twips a pixel).

int TwipsToPixels(int twips, const QWidget *widget);
int PixelsToTwips(int pixels, const QWidget *widget);
QRect TwipsRect(int left, int top, int width, int height, const QWidget *widget);

// Twips a pixel on the widget's screen (15 at 96 dpi).
double TwipsPerPixel(const QWidget *widget);
// A rectangle in twips, which may hold fractions, as whole pixels, and back.
QRect TwipsToPixels(const QRectF &twips, const QWidget *widget);
QRectF PixelsToTwips(const QRect &pixels, const QWidget *widget);

// Moves a top-level widget so that its centre is the centre of its screen.
void CentreOnScreen(QWidget *widget);
