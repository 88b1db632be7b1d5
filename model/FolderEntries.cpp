#include "FolderEntries.h"

#include "FileNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file, or a link to one. The entry's own type saves a stat call for
// every plain file and folder; only links and file systems that do not fill in the
// type are asked.
bool isRegularFile(int folderFd, const dirent &entry)
{
    if (entry.d_type == DT_REG)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat info {};
    // By the raw name, so an unusable entry is typed correctly too.
    return ::fstatat(folderFd, entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

} // namespace

QList<FolderEntry> ListFolderEntries(const QString &folder)
{
    QList<FolderEntry> entries;
    const int folderFd = ::open(FileNameBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return entries;
    // QDir and QDirIterator hand out decoded names only; readdir gives the bytes.
    DIR *dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return entries;
    }
    while (const dirent *found = ::readdir(dir)) {
        const QByteArray raw(found->d_name);
        if (raw == "." || raw == "..")
            continue;
        FolderEntry entry;
        entry.rawName = raw;
        entry.name = FileNameText(raw);
        entry.displayName = ShownFileName(entry.name);
        entry.nameIsText = FileNameIsText(entry.name);
        entry.isFile = isRegularFile(folderFd, *found);
        entries.append(entry);
    }
    // Closes folderFd too.
    ::closedir(dir);
    return entries;
}
