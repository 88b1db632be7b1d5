#pragma once

// Where a test may put a runtime directory: the view file falls back to one only
// when it is in memory (tmpfs or ramfs), never on a disk.

#include <QDir>
#include <QFile>
#include <QString>

#include <linux/magic.h>
#include <sys/vfs.h>

namespace testutil {

inline bool isInMemory(const QString &folder)
{
    struct statfs info {};
    return ::statfs(QFile::encodeName(folder).constData(), &info) == 0
        && (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC);
}

// A QTemporaryDir template in a memory file system: the temporary folder when it is
// in memory, else /dev/shm; the temporary folder where neither is.
inline QString memoryFolderTemplate()
{
    const QString name = QStringLiteral("/murkglass-test-XXXXXX");
    for (const QString &base : {QDir::tempPath(), QStringLiteral("/dev/shm")}) {
        if (isInMemory(base) && QFileInfo(base).isWritable())
            return base + name;
    }
    return QDir::tempPath() + name;
}

} // namespace testutil
