#pragma once

class QRect;
class QWidget;

// Forms are designed in twips (1/1440 inch) so they keep their proportions at any
// screen resolution. These helpers turn those numbers into pixels at the logical DPI
// of the screen the widget is on (96 dpi: 15 twips a pixel).

int TwipsToPixels(int twips, const QWidget *widget);
int PixelsToTwips(int pixels, const QWidget *widget);
QRect TwipsRect(int left, int top, int width, int height, const QWidget *widget);

// Moves a top-level widget so that its centre is the centre of its screen.
void CentreOnScreen(QWidget *widget);
