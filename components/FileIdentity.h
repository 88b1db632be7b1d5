#pragma once

#include <QString>
#include <QtGlobal>

// What tells one version of a file from another without reading it: its size, the
// time it was last written (to the nanosecond), and the file system object it is.
// Writing a file in place changes its time and usually its size; replacing it
// (locking and unlocking do) changes the object.
struct FileIdentity
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;

    // The identity of the file at path now; invalid when it cannot be looked at.
    static FileIdentity of(const QString &path);

    bool isValid() const { return size >= 0; }
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};
