#include "FileNames.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

bool isUsableFileName(const QByteArray &rawName)
{
    return QFile::encodeName(QFile::decodeName(rawName)) == rawName;
}

QList<QByteArray> rawNamesIn(const QString &folder)
{
    // QDir and QDirIterator hand out decoded names only; readdir gives the bytes.
    QList<QByteArray> names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

bool nameLostInDecoding(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    // Decoding marks every byte it could not read with U+FFFD.
    if (!name.contains(QChar(QChar::ReplacementCharacter)))
        return false;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return false;
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    for (const QByteArray &raw : rawNamesIn(folder)) {
        if (!isUsableFileName(raw) && QFile::decodeName(raw) == name)
            return true;
    }
    return false;
}
