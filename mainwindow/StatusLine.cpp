/*
 * Creates five permanent labels on the status bar and refills them from one Facts value on each
 * call to show. Each field's text comes from a static formatter, and an empty text hides the
 * field. The size, zoom and protection fields are emptied whenever no image is on show, so none of
 * them describes an image that is gone.
 */
#include "StatusLine.h"

#include "ProtectionText.h"

#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <cmath>

StatusLine::StatusLine(QStatusBar *bar) : QObject(bar)
{
    // The order of these calls sets the left-to-right order of the permanent fields.
    m_position = addField(bar, "stbPosition");
    m_pixels = addField(bar, "stbPixels");
    m_bytes = addField(bar, "stbFileSize");
    m_zoom = addField(bar, "stbZoom");
    m_protected = addField(bar, "stbProtected");
    // The default Facts leave every field empty and hidden until the first real facts arrive.
    show({});
}

QLabel *StatusLine::addField(QStatusBar *bar, const char *name)
{
    auto *field = new QLabel(bar);
    field->setObjectName(QLatin1String(name));
    field->setTextFormat(Qt::PlainText);
    // Selecting with the mouse copies; the keyboard stays with the list and the pane.
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    field->setFocusPolicy(Qt::NoFocus);
    bar->addPermanentWidget(field);
    return field;
}

void StatusLine::setField(QLabel *field, const QString &text)
{
    field->setText(text);
    field->setVisible(!text.isEmpty());
}

QString StatusLine::positionText(int position, int count)
{
    // A position of 0 means no file is selected; the count is shown only together with a position.
    return position > 0 ? QStringLiteral("%1 of %2").arg(position).arg(count) : QString();
}

QString StatusLine::pixelsText(QSize pixels)
{
    return pixels.isEmpty() ? QString()
                            : QStringLiteral("%1 \u00d7 %2").arg(pixels.width()).arg(pixels.height());
}

QString StatusLine::bytesText(qint64 bytes)
{
    // Powers of 1000 and "kB", "MB", as file managers show sizes.
    return bytes < 0 ? QString() : QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString StatusLine::zoomText(double scale)
{
    // Written as a negated test, so NaN gives "" as well as zero and negative scales.
    if (!(scale > 0))
        return QString();
    // One decimal where it tells something (12.5%, 33.3%), none where it does not.
    const double percent = std::round(scale * 1000) / 10;
    return QLocale().toString(percent, 'g', percent < 10 ? 2 : 4) + QLatin1Char('%');
}

void StatusLine::show(const Facts &facts)
{
    setField(m_position, positionText(facts.position, facts.count));
    setField(m_pixels, pixelsText(facts.pixels));
    setField(m_bytes, facts.pixels.isEmpty() ? QString() : bytesText(facts.bytes));
    setField(m_zoom, facts.pixels.isEmpty() ? QString() : zoomText(facts.scale));
    // Forced to NotProtected when no image is on show, which empties both the label and its
    // tooltip.
    const ProtectedVersion protection = facts.pixels.isEmpty() ? ProtectedVersion::NotProtected : facts.protection;
    setField(m_protected, ProtectionLabel(protection));
    m_protected->setToolTip(ProtectionToolTip(protection));
}
