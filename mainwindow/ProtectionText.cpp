/*
 * Maps a protection format to the short label and the tooltip that the status bar and the file
 * list show, and builds the key dialog's line for locking a file or a folder in the chosen format.
 */
#include "ProtectionText.h"

#include <QDir>

namespace {

QString formatName(bool strong)
{
    return strong ? QStringLiteral("strong") : QStringLiteral("compatible");
}

} // namespace

QString ProtectionLabel(ProtectedVersion version)
{
    // NotProtected leaves the switch and gets "", which the status line takes as a sign to hide
    // its field.
    switch (version) {
    case ProtectedVersion::NotProtected:
        break;
    case ProtectedVersion::Compatible:
        return QStringLiteral("protected, compatible");
    case ProtectedVersion::Strong:
        return QStringLiteral("protected, strong");
    // Unknown is a format this version cannot read, so it is labelled as a newer version.
    case ProtectedVersion::Unknown:
        return QStringLiteral("protected, newer version");
    }
    return QString();
}

QString ProtectionToolTip(ProtectedVersion version)
{
    switch (version) {
    case ProtectedVersion::NotProtected:
        break;
    case ProtectedVersion::Compatible:
        return QStringLiteral("Compatible format: a 40-bit key that keeps casual viewers out, not a determined "
                              "attacker.");
    case ProtectedVersion::Strong:
        return QStringLiteral("Strong format: the key is stretched with Argon2id and the picture has authenticated "
                              "encryption; it holds against someone who copies the file and tries keys, as far as "
                              "the key is hard to guess.");
    case ProtectedVersion::Unknown:
        return QStringLiteral("Protected by a newer version of Murkglass: this version cannot open it.");
    }
    return QString();
}

QString LockFileSubject(const QString &name, bool strong)
{
    return QStringLiteral("%1 will be locked in the %2 format.").arg(name, formatName(strong));
}

QString LockFolderSubject(const QString &folderName, int files, bool strong)
{
    // For example, 12 files in holiday with strong set gives "12 files in holiday will be locked
    // in the strong format."
    const QString count = files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
    return QStringLiteral("%1 in %2 will be locked in the %3 format.").arg(count, folderName, formatName(strong));
}

QString FolderDisplayName(const QString &folderPath)
{
    // QDir::dirName gives "" for a root such as "/", so the whole path in native separators is
    // shown instead; a name of "." falls back the same way.
    const QString name = QDir(folderPath).dirName();
    return name.isEmpty() || name == QLatin1String(".") ? QDir::toNativeSeparators(folderPath) : name;
}
