#pragma once

#include "FileOutcome.h"

#include <QByteArray>
#include <QString>

#include <utility>

// Owns one open file descriptor and closes it.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Hands the descriptor over; this object no longer closes it.
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Opens path for reading, links followed, only when it is a regular file. A FIFO,
// socket, device node or folder is refused before it is opened for data, so nothing
// waits for a writer that never comes. Closed on failure, and reason tells why.
FileDescriptor openRegularFile(const QString &path, FailureReason *reason = nullptr);

// The size of path when it is a regular file (links followed), else -1.
qint64 RegularFileSize(const QString &path);

// Why path could not be found (errno ENOENT and its kin): not found, or a name that
// lost its bytes when it was turned into text.
FailureReason reasonForMissing(const QString &path);
// The reason for an errno of opening or reading a file that exists.
FailureReason reasonForReadError(int error);
// The reason for an errno of creating, writing or renaming a file.
FailureReason reasonForWriteError(int error);

// The whole of path when it is a regular file of at most limit bytes; empty
// otherwise (and reason, when given, tells why). The path may carry bytes of a name
// that are not text.
QByteArray ReadRegularFile(const QString &path, qint64 limit, FailureReason *reason = nullptr);

// Reads up to n bytes from offset on (fewer at the end of the file) into out.
// False, with the reason, on a read error.
bool readAt(int fd, qint64 offset, qint64 n, QByteArray *out, FailureReason *reason);
