/*
 * Builds a FileIdentity from a single stat call on the path.
 */
#include "FileIdentity.h"

#include "FileNames.h"

#include <sys/stat.h>

FileIdentity FileIdentity::of(const QString &path)
{
    struct stat info {};
    // An empty path, a failed stat or anything but a regular file (folder, FIFO) gives the invalid
    // default, size -1.
    if (path.isEmpty() || ::stat(FileNameBytes(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    FileIdentity identity;
    identity.size = info.st_size;
    identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.inode = info.st_ino;
    identity.device = info.st_dev;
    return identity;
}
