#include "ViewFile.h"

#include "ImageLimits.h"
#include "FileNames.h"
#include "modCrypto.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr char kInMemoryName[] = "murkglass-view";
constexpr char kRuntimeFileName[] = "/del.tmp";

enum class Kind { Undecided, InMemory, RuntimeDirectory };

struct State {
    Kind kind = Kind::Undecided;
    bool inMemoryAllowed = true;
    int memoryFd = -1;
    // The runtime-directory file this process created, held open so a file put in
    // its place later is noticed rather than written through.
    int diskFd = -1;
    QString diskPath;
};

State &state()
{
    static State s;
    return s;
}

QString procPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

// The in-memory file, or -1 where the system cannot make one or the viewer could
// not reach it by name.
int openInMemoryFile()
{
    const int fd = ::memfd_create(kInMemoryName, MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::access(FileNameBytes(procPath(fd)).constData(), R_OK | W_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void decideKind()
{
    State &s = state();
    if (s.kind != Kind::Undecided)
        return;
    if (s.inMemoryAllowed) {
        s.memoryFd = openInMemoryFile();
        if (s.memoryFd >= 0) {
            s.kind = Kind::InMemory;
            return;
        }
    }
    s.kind = Kind::RuntimeDirectory;
}

// "" when the runtime directory is missing or not private to this user (Qt checks
// owner and mode 0700).
QString runtimeFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QString() : dir + QLatin1String(kRuntimeFileName);
}

// True when the folder of path is in memory. Qt falls back to <temp>/runtime-<user>
// when XDG_RUNTIME_DIR is unset, which is usually on disk.
bool inMemoryFileSystem(const QString &path)
{
    struct statfs info {};
    const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')));
    if (dir.isEmpty() || ::statfs(FileNameBytes(dir).constData(), &info) != 0)
        return false;
    return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

// The runtime-directory view file, or "" where it would not be in memory.
QString safeRuntimeFilePath()
{
    const QString path = runtimeFilePath();
    return !path.isEmpty() && inMemoryFileSystem(path) ? path : QString();
}

void unlinkQuietly(const QString &path)
{
    if (!path.isEmpty())
        ::unlink(FileNameBytes(path).constData());
}

void closeHeldDiskFile()
{
    State &s = state();
    if (s.diskFd >= 0)
        ::close(s.diskFd);
    s.diskFd = -1;
    s.diskPath.clear();
}

// True while the file held open is still the one under its name.
bool heldDiskFileInPlace(const QString &expectedPath)
{
    const State &s = state();
    if (s.diskFd < 0 || s.diskPath != expectedPath)
        return false;
    struct stat held {};
    struct stat named {};
    return ::fstat(s.diskFd, &held) == 0
        && ::lstat(FileNameBytes(s.diskPath).constData(), &named) == 0
        && S_ISREG(named.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Creates path for this user alone. Whatever already has that name is a leftover
// or was put there in our place: it is unlinked, never opened or followed.
int createPrivateFile(const QString &path)
{
    const QByteArray name = FileNameBytes(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The umask may have taken away the owner's own bits.
            ::fchmod(fd, 0600);
            return fd;
        }
        if (errno != EEXIST || ::unlink(name.constData()) != 0)
            return -1;
    }
    return -1;
}

int decryptIntoDescriptor(int fd, const QString &source, const QString &key, StrongKeyCache *keys,
                          FailureReason *reason)
{
    QFile target;
    if (!target.open(fd, QIODevice::ReadWrite, QFileDevice::DontCloseHandle)) {
        *reason = FailureReason::Other;
        return kErrPathFileAccess;
    }
    return DecryptToFile(source, target, key, reason, kLargestImageBytes, keys);
}

int decryptIntoRuntimeDirectory(const QString &source, const QString &key, StrongKeyCache *keys,
                                FailureReason *reason)
{
    State &s = state();
    const QString path = safeRuntimeFilePath();
    if (path.isEmpty()) {
        *reason = FailureReason::NoPlaceInMemory;
        return kErrPathFileAccess;
    }
    if (heldDiskFileInPlace(path))
        return decryptIntoDescriptor(s.diskFd, source, key, keys, reason);
    closeHeldDiskFile();
    const int fd = createPrivateFile(path);
    if (fd < 0) {
        *reason = FailureReason::NoPlaceInMemory;
        return kErrPathFileAccess;
    }
    const int result = decryptIntoDescriptor(fd, source, key, keys, reason);
    if (result != kDecryptOk) {
        // A refused key or a failure leaves no view file behind.
        ::unlink(FileNameBytes(path).constData());
        ::close(fd);
        return result;
    }
    s.diskFd = fd;
    s.diskPath = path;
    return kDecryptOk;
}

} // namespace

QString ViewFile::path()
{
    decideKind();
    const State &s = state();
    if (s.kind == Kind::InMemory)
        return procPath(s.memoryFd);
    return safeRuntimeFilePath();
}

int ViewFile::decryptFrom(const QString &source, const QString &key, FailureReason *reason, StrongKeyCache *keys)
{
    decideKind();
    const State &s = state();
    FailureReason why = FailureReason::None;
    const int result = s.kind == Kind::InMemory ? decryptIntoDescriptor(s.memoryFd, source, key, keys, &why)
                                                : decryptIntoRuntimeDirectory(source, key, keys, &why);
    if (reason)
        *reason = why;
    return result;
}

std::shared_ptr<const QByteArray> ViewFile::takeInMemory()
{
    State &s = state();
    struct stat info {};
    if (s.kind != Kind::InMemory || ::fstat(s.memoryFd, &info) != 0 || info.st_size <= 0)
        return {};
    const int fresh = openInMemoryFile();
    if (fresh < 0)
        return {};
    const auto length = std::size_t(info.st_size);
    void *const mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, s.memoryFd, 0);
    if (mapped == MAP_FAILED) {
        ::close(fresh);
        return {};
    }
    const int taken = std::exchange(s.memoryFd, fresh);
    // The array does not own the mapping: it must not outlive the holder, which is
    // why only the holder is handed out.
    return std::shared_ptr<const QByteArray>(
        new QByteArray(QByteArray::fromRawData(static_cast<const char *>(mapped), qsizetype(length))),
        [mapped, length, taken](const QByteArray *bytes) {
            delete bytes;
            ::munmap(mapped, length);
            (void)::ftruncate(taken, 0);
            ::close(taken);
        });
}

void ViewFile::remove()
{
    State &s = state();
    switch (s.kind) {
    case Kind::Undecided:
        return;
    case Kind::InMemory:
        // Frees the pages, so no plain image stays in memory.
        (void)::ftruncate(s.memoryFd, 0);
        return;
    case Kind::RuntimeDirectory:
        unlinkQuietly(s.diskFd >= 0 ? s.diskPath : runtimeFilePath());
        closeHeldDiskFile();
        return;
    }
}

void ViewFile::removeLeftover()
{
    const QString path = runtimeFilePath();
    if (path.isEmpty() || heldDiskFileInPlace(path))
        return;
    unlinkQuietly(path);
}

void ViewFile::setInMemoryAllowed(bool allowed)
{
    remove();
    State &s = state();
    if (s.memoryFd >= 0)
        ::close(s.memoryFd);
    s.memoryFd = -1;
    closeHeldDiskFile();
    s.kind = Kind::Undecided;
    s.inMemoryAllowed = allowed;
}

bool ViewFile::isInMemory()
{
    decideKind();
    return state().kind == Kind::InMemory;
}
