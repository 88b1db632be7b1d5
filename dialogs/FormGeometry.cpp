/*
 * Converts twip measurements to pixels and back at the logical DPI of a widget's screen, and
 * centres widgets on that screen. Every conversion goes through logicalDpi, which falls back to
 * the primary screen when the widget has none, and to 96 dpi when no screen reports a positive
 * value. The integer forms round once on the whole product, while the rectangle forms divide by
 * twips-per-pixel and round each field on its own.
 */
#include "FormGeometry.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

constexpr double kTwipsPerInch = 1440.0;

QScreen *screenOf(const QWidget *widget)
{
    if (widget && widget->screen())
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

// At 120 dpi, 1440 twips become 120 pixels; at the 96 dpi fallback a pixel is 15 twips.
double logicalDpi(const QWidget *widget)
{
    const QScreen *screen = screenOf(widget);
    const double dpi = screen ? screen->logicalDotsPerInch() : 0.0;
    return dpi > 0 ? dpi : 96.0;
}

// std::lround rounds halves away from zero: 22.5 twips at 15 twips a pixel is 1.5 pixels, giving
// 2.
int roundedPixels(double twips, double twipsPerPixel)
{
    return static_cast<int>(std::lround(twips / twipsPerPixel));
}

} // namespace

int TwipsToPixels(int twips, const QWidget *widget)
{
    // Multiplying before dividing keeps precision: 540 twips at 96 dpi give 540*96/1440 = 36
    // pixels.
    return qRound(twips * logicalDpi(widget) / kTwipsPerInch);
}

int PixelsToTwips(int pixels, const QWidget *widget)
{
    return qRound(pixels * kTwipsPerInch / logicalDpi(widget));
}

QRect TwipsRect(int left, int top, int width, int height, const QWidget *widget)
{
    return QRect(TwipsToPixels(left, widget), TwipsToPixels(top, widget),
                 TwipsToPixels(width, widget), TwipsToPixels(height, widget));
}

double TwipsPerPixel(const QWidget *widget)
{
    return kTwipsPerInch / logicalDpi(widget);
}

QRect TwipsToPixels(const QRectF &twips, const QWidget *widget)
{
    const double tpp = TwipsPerPixel(widget);
    // Each field is rounded separately, so the right edge can differ by one pixel from rounding x
    // plus width together.
    return QRect(roundedPixels(twips.x(), tpp), roundedPixels(twips.y(), tpp), roundedPixels(twips.width(), tpp),
                 roundedPixels(twips.height(), tpp));
}

QRectF PixelsToTwips(const QRect &pixels, const QWidget *widget)
{
    const double tpp = TwipsPerPixel(widget);
    // Nothing is rounded on the way back, so the result may hold fractions of a twip.
    return QRectF(pixels.x() * tpp, pixels.y() * tpp, pixels.width() * tpp, pixels.height() * tpp);
}

void CentreOnScreen(QWidget *widget)
{
    const QScreen *screen = screenOf(widget);
    if (!screen)
        return;
    // The whole screen geometry, panels included, is the area the widget is centred in.
    const QRect area = screen->geometry();
    // Integer halving: a 401-pixel-wide widget on a 1920-pixel screen at x 0 lands at 960 - 200 =
    // 760.
    widget->move(area.x() + area.width() / 2 - widget->width() / 2,
                 area.y() + area.height() / 2 - widget->height() / 2);
}
