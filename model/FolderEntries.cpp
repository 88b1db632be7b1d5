#include "FolderEntries.h"

#include "FileNames.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QList<FolderEntry> ListFolderEntries(const QString &folder)
{
    QList<FolderEntry> entries;
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return entries;
    for (const QByteArray &raw : rawNamesIn(folder)) {
        FolderEntry entry;
        entry.rawName = raw;
        entry.displayName = QFile::decodeName(raw);
        entry.usable = isUsableFileName(raw);
        struct stat info {};
        // By the raw name, so an unusable entry is typed correctly too.
        entry.isFile = ::fstatat(folderFd, raw.constData(), &info, 0) == 0 && S_ISREG(info.st_mode);
        entries.append(entry);
    }
    ::close(folderFd);
    return entries;
}
