/*
 * Builds two lookups from the ImageFormats() table, each on first use only: a set of every
 * extension and a list of "*.ext" wildcard patterns in table order.
 */
#include "ImageFormats.h"

#include <QSet>

namespace {

const QSet<QString> &extensionSet()
{
    static const QSet<QString> set = [] {
        QSet<QString> all;
        for (const ImageFormat &format : ImageFormats())
            for (const QString &extension : format.extensions)
                all.insert(extension);
        return all;
    }();
    return set;
}

} // namespace

const QStringList &ImageNamePatterns()
{
    static const QStringList patterns = [] {
        QStringList all;
        for (const ImageFormat &format : ImageFormats())
            for (const QString &extension : format.extensions)
                all.append(QStringLiteral("*.") + extension);
        return all;
    }();
    return patterns;
}

bool IsImageFileName(const QString &name)
{
    // The text after the last dot is lower-cased and looked up, so "Photo.JPG" looks up "jpg"; a
    // name with no dot gives false.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name that is only an extension (".jpg") is a hidden file, not an image.
    if (dot <= 0)
        return false;
    return extensionSet().contains(name.mid(dot + 1).toLower());
}
