#include "AppIcon.h"

#include <QSize>
#include <QString>

QIcon AppIcon()
{
    // Each size is drawn for its size: a scaled-down large one loses the padlock.
    QIcon icon;
    for (const int side : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/murkglass-%1.png").arg(side), QSize(side, side));
    return icon;
}
