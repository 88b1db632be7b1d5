/*
 * Opens and reads regular files through POSIX calls and turns errno values into a FailureReason.
 * openRegularFile() checks the file type by name before opening and again on the descriptor.
 * ReadRegularFile() builds on it, checks the size against a limit and reads the whole file with
 * readAt(), which retries interrupted reads and stops at end of file. FileDescriptor owns each
 * descriptor, so every early return closes it.
 */
#include "FileAccess.h"

#include "FileNames.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

void FileDescriptor::reset(int fd)
{
    // Only a non-negative descriptor is closed, so reset() on an empty object just stores the new
    // value.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

FailureReason reasonForMissing(const QString &path)
{
    return nameLostInDecoding(path) ? FailureReason::NameNotRepresentable : FailureReason::NotFound;
}

FailureReason reasonForReadError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return FailureReason::NotFound;
    case EACCES:
    case EPERM:
    case EIO:
        return FailureReason::Unreadable;
    case EISDIR:
    case ENXIO:
    case ENODEV:
        return FailureReason::NotRegularFile;
    case ENOMEM:
        return FailureReason::OutOfMemory;
    default:
        return FailureReason::Other;
    }
}

FailureReason reasonForWriteError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FailureReason::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return FailureReason::FolderNotWritable;
    case ENOMEM:
        return FailureReason::OutOfMemory;
    default:
        return FailureReason::Other;
    }
}

FileDescriptor openRegularFile(const QString &path, FailureReason *reason)
{
    FailureReason why = FailureReason::None;
    FileDescriptor fd;
    const QByteArray name = FileNameBytes(path);
    struct stat info {};
    // The type is checked before the open, as merely opening a device node can act on
    // the device, and again on the descriptor, in case the name changed hands between.
    if (name.isEmpty()) {
        why = FailureReason::NotFound;
    } else if (::stat(name.constData(), &info) != 0) {
        // ENOENT and ENOTDIR may come from a name whose bytes were lost in conversion to text, so
        // reasonForMissing() tells the two apart.
        why = errno == ENOENT || errno == ENOTDIR ? reasonForMissing(path) : reasonForReadError(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = FailureReason::NotRegularFile;
    } else {
        // O_NONBLOCK keeps open() from waiting if the name now leads to a FIFO, and O_NOCTTY keeps
        // a terminal from becoming the controlling one.
        fd.reset(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd)
            why = errno == ENOENT ? reasonForMissing(path) : reasonForReadError(errno);
        else if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
            why = FailureReason::NotRegularFile;
    }
    // Any failure closes the descriptor, so the caller gets an invalid one together with the
    // reason.
    if (why != FailureReason::None)
        fd.reset();
    if (reason)
        *reason = why;
    return fd;
}

qint64 RegularFileSize(const QString &path)
{
    struct stat info {};
    const QByteArray name = FileNameBytes(path);
    if (name.isEmpty() || ::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return qint64(info.st_size);
}

bool readAt(int fd, qint64 offset, qint64 n, QByteArray *out, FailureReason *reason)
{
    try {
        // Sized first so pread() writes in place; a huge n throws bad_alloc, reported as
        // OutOfMemory. reason must not be null and is written only on failure.
        out->resize(n);
    } catch (const std::bad_alloc &) {
        *reason = FailureReason::OutOfMemory;
        return false;
    }
    qint64 done = 0;
    while (done < n) {
        // pread() leaves the descriptor's file offset where it was, so readAt() calls on one
        // descriptor do not disturb each other.
        const ssize_t got = ::pread(fd, out->data() + done, size_t(n - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *reason = reasonForReadError(errno);
            return false;
        }
        // Zero means end of file: a file that shrank after its size was taken yields fewer bytes,
        // and the buffer is trimmed to them.
        if (got == 0)
            break;
        done += got;
    }
    out->truncate(done);
    return true;
}

QByteArray ReadRegularFile(const QString &path, qint64 limit, FailureReason *reason)
{
    FailureReason why = FailureReason::None;
    QByteArray bytes;
    const FileDescriptor fd = openRegularFile(path, &why);
    struct stat info {};
    // fstat() on the open descriptor gives the size of the file actually opened, not of whatever
    // the name leads to now.
    if (fd && ::fstat(fd.get(), &info) != 0)
        why = reasonForReadError(errno);
    else if (fd && info.st_size > limit)
        why = FailureReason::TooLargeToShow;
    else if (fd)
        readAt(fd.get(), 0, info.st_size, &bytes, &why);
    if (reason)
        *reason = why;
    // On any failure the bytes read so far are dropped.
    return why == FailureReason::None ? bytes : QByteArray();
}
