#include "FormGeometry.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

constexpr double kTwipsPerInch = 1440.0;

QScreen *screenOf(const QWidget *widget)
{
    if (widget && widget->screen())
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

double logicalDpi(const QWidget *widget)
{
    const QScreen *screen = screenOf(widget);
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

} // namespace

int TwipsToPixels(int twips, const QWidget *widget)
{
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

void CentreOnScreen(QWidget *widget)
{
    const QScreen *screen = screenOf(widget);
    if (!screen)
        return;
    const QRect area = screen->geometry();
    widget->move(area.x() + area.width() / 2 - widget->width() / 2,
                 area.y() + area.height() / 2 - widget->height() / 2);
}
