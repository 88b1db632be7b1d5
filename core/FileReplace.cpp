#include "FileReplace.h"

#include "FileNames.h"

#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Short whatever the file's name, recognisably ours, and carrying the writer's
// process id so that a later run can tell a leftover from work in progress.
constexpr char kTemporaryPrefix[] = ".murkglass-";
constexpr int kRandomDigits = 12;
constexpr int kMaxLinkHops = 40; // as the kernel's own limit
constexpr int kNameAttempts = 100;

std::function<void()> &checkpoint()
{
    static std::function<void()> hook;
    return hook;
}

QByteArray newTemporaryName()
{
    const quint64 random = QRandomGenerator::global()->generate64() & ((quint64(1) << (4 * kRandomDigits)) - 1);
    return kTemporaryPrefix + QByteArray::number(qint64(::getpid())) + '-'
        + QByteArray::number(random, 16).rightJustified(kRandomDigits, '0');
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray readLink(const QByteArray &path)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(path.constData(), buffer.data(), size_t(buffer.size()));
    return n <= 0 || n >= buffer.size() ? QByteArray() : buffer.left(n);
}

bool mayFollow(uid_t linkOwner, bool targetExists, uid_t targetOwner)
{
    const uid_t caller = ::geteuid();
    if (linkOwner == caller)
        return true;
    return targetExists && (linkOwner == targetOwner || targetOwner == caller);
}

// The replacement is a new file that belongs to whoever runs the program. Give it
// the original's owner and group where the system allows it (root locking a user's
// file), so the file does not change hands; where it does not, nothing is lost.
// The permission bits follow, as changing the owner clears some of them.
void keepOwnerAndMode(int fd, const struct stat &original)
{
    if (original.st_uid != ::geteuid() || original.st_gid != ::getegid()) {
        const uid_t owner = original.st_uid == ::geteuid() ? uid_t(-1) : original.st_uid;
        [[maybe_unused]] const int ignored = ::fchown(fd, owner, original.st_gid);
    }
    ::fchmod(fd, original.st_mode & 0777);
}

// Photo tools sort and tag by these; a file system without them loses nothing else.
void copyUserAttributes(int from, int to, const AttributeFilter &keep)
{
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0)
        return;
    QByteArray names(listSize, '\0');
    const ssize_t got = ::flistxattr(from, names.data(), size_t(names.size()));
    if (got <= 0)
        return;
    names.truncate(got);
    for (const QByteArray &name : names.split('\0')) {
        if (!name.startsWith("user.") || (keep && !keep(name)))
            continue;
        const ssize_t valueSize = ::fgetxattr(from, name.constData(), nullptr, 0);
        if (valueSize < 0)
            continue;
        QByteArray value(valueSize, '\0');
        const ssize_t read = ::fgetxattr(from, name.constData(), value.data(), size_t(value.size()));
        if (read >= 0)
            ::fsetxattr(to, name.constData(), value.constData(), size_t(read), 0);
    }
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The folder as this thread last left it after a replace. A leftover can only
// appear in a folder through a change to it, so while it is unchanged the sweep
// is skipped: sweeping a folder of 10,000 files before each of its files took a
// third of the time of locking them all.
struct FolderState {
    bool known = false;
    struct stat info {};
};

FolderState &lastFolder()
{
    thread_local FolderState state;
    return state;
}

bool folderUnchangedSinceLastReplace(int folderFd)
{
    struct stat now {};
    const FolderState &last = lastFolder();
    return last.known && ::fstat(folderFd, &now) == 0 && sameFile(now, last.info)
        && sameTime(now.st_mtim, last.info.st_mtim) && sameTime(now.st_ctim, last.info.st_ctim);
}

void rememberFolder(int folderFd)
{
    FolderState &last = lastFolder();
    last.known = ::fstat(folderFd, &last.info) == 0;
}

bool unchanged(const struct stat &now, const struct stat &before)
{
    return sameFile(now, before) && now.st_size == before.st_size && sameTime(now.st_mtim, before.st_mtim);
}

} // namespace

FailureReason resolveForReplace(const QString &path, MissingTarget missing, ReplaceTarget &target)
{
    QByteArray current = FileNameBytes(path);
    if (current.isEmpty())
        return FailureReason::NotFound;
    QList<uid_t> linkOwners;
    struct stat info {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (::lstat(current.constData(), &info) != 0) {
            const int error = errno;
            if (error == ENOENT && missing == MissingTarget::Allowed && ::access(folderOf(current).constData(), F_OK) == 0)
                break;
            if (error == ENOENT || error == ENOTDIR)
                return hops == 0 ? reasonForMissing(path) : FailureReason::NotFound;
            return reasonForReadError(error);
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            break;
        }
        if (hops == kMaxLinkHops)
            return FailureReason::Other;
        linkOwners.append(info.st_uid);
        const QByteArray destination = readLink(current);
        if (destination.isEmpty())
            return FailureReason::Other;
        current = destination.startsWith('/') ? destination : folderOf(current) + '/' + destination;
    }
    for (const uid_t owner : linkOwners) {
        if (!mayFollow(owner, exists, info.st_uid))
            return FailureReason::LinkRefused;
    }
    if (exists && !S_ISREG(info.st_mode))
        return FailureReason::NotRegularFile;

    const QByteArray name = current.mid(current.lastIndexOf('/') + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return FailureReason::NotRegularFile;
    // O_PATH: a folder the caller may write and search but not list still works.
    target.folder.reset(::open(folderOf(current).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!target.folder)
        return reasonForReadError(errno);
    target.name = name;
    target.exists = exists;
    target.info = info;
    return FailureReason::None;
}

FileDescriptor openTargetForReading(const ReplaceTarget &target, struct stat *info, FailureReason *reason)
{
    *reason = FailureReason::None;
    FileDescriptor fd(::openat(target.folder.get(), target.name.constData(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        // A link where the file was a moment ago: something changed it.
        *reason = errno == ELOOP ? FailureReason::ChangedMeanwhile : reasonForReadError(errno);
    } else if (::fstat(fd.get(), info) != 0 || !S_ISREG(info->st_mode)) {
        *reason = FailureReason::NotRegularFile;
    } else if (!target.exists || !sameFile(*info, target.info)) {
        // Another file took the name after the links were checked.
        *reason = FailureReason::ChangedMeanwhile;
    }
    if (*reason != FailureReason::None)
        fd.reset();
    return fd;
}

Replacement::~Replacement()
{
    discard();
}

void Replacement::discard()
{
    if (!m_tempName.isEmpty())
        ::unlinkat(m_target.folder.get(), m_tempName.constData(), 0);
    m_tempName.clear();
    m_fd.reset();
}

FailureReason Replacement::begin()
{
    if (!folderUnchangedSinceLastReplace(m_target.folder.get()))
        removeLeftoverTemporaries(m_target.folder.get());
    // A file without a name until it is complete: a run killed while writing leaves
    // nothing behind. The mode applies only when the file is new; a replacement
    // takes the original's bits below.
    const mode_t mode = m_target.exists ? 0600 : 0666;
    m_fd.reset(::openat(m_target.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!m_fd) {
        const int error = errno;
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
            return reasonForWriteError(error);
        // A file system without unnamed files: a named one from the start.
        if (const FailureReason reason = createNamed(mode); reason != FailureReason::None)
            return reason;
    }
    if (m_target.exists)
        keepOwnerAndMode(m_fd.get(), m_target.info);
    return FailureReason::None;
}

FailureReason Replacement::createNamed(mode_t mode)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = newTemporaryName();
        m_fd.reset(::openat(m_target.folder.get(), name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (m_fd) {
            m_tempName = name;
            return FailureReason::None;
        }
        if (errno != EEXIST)
            return reasonForWriteError(errno);
    }
    return FailureReason::Other;
}

FailureReason Replacement::nameUnnamed()
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd.get());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = newTemporaryName();
        int linked = ::linkat(AT_FDCWD, self.constData(), m_target.folder.get(), name.constData(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) // no /proc: only privileged callers get here
            linked = ::linkat(m_fd.get(), "", m_target.folder.get(), name.constData(), AT_EMPTY_PATH);
        if (linked == 0) {
            m_tempName = name;
            return FailureReason::None;
        }
        if (errno != EEXIST)
            return reasonForWriteError(errno);
    }
    return FailureReason::Other;
}

FailureReason Replacement::commit(int originalFd, const struct stat *originalAtStart, const AttributeFilter &keep)
{
    const auto fail = [this](FailureReason reason) {
        discard();
        return reason;
    };
    if (originalFd >= 0 && originalAtStart) {
        copyUserAttributes(originalFd, m_fd.get(), keep);
        const timespec times[2] = {originalAtStart->st_atim, originalAtStart->st_mtim};
        ::futimens(m_fd.get(), times);
    }
    if (::fsync(m_fd.get()) != 0)
        return fail(reasonForWriteError(errno));
    if (m_tempName.isEmpty()) {
        if (const FailureReason reason = nameUnnamed(); reason != FailureReason::None)
            return fail(reason);
    }
    if (checkpoint())
        checkpoint()();
    if (originalFd >= 0 && originalAtStart) {
        // A program still writing to the file (a download finishing, a log growing)
        // would lose what it wrote since the read.
        struct stat now {};
        struct stat named {};
        if (::fstat(originalFd, &now) != 0 || !unchanged(now, *originalAtStart)
            || ::fstatat(m_target.folder.get(), m_target.name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || !sameFile(named, *originalAtStart))
            return fail(FailureReason::ChangedMeanwhile);
    }
    if (::renameat(m_target.folder.get(), m_tempName.constData(), m_target.folder.get(),
                   m_target.name.constData())
        != 0)
        return fail(reasonForWriteError(errno));
    m_tempName.clear();
    m_fd.reset();
    rememberFolder(m_target.folder.get());
    return FailureReason::None;
}

bool isTemporaryName(const QByteArray &name, pid_t *pid)
{
    if (!name.startsWith(kTemporaryPrefix))
        return false;
    const QByteArray rest = name.mid(qsizetype(sizeof kTemporaryPrefix) - 1);
    const qsizetype dash = rest.indexOf('-');
    const QByteArray digits = rest.left(dash);
    const QByteArray random = rest.mid(dash + 1);
    if (dash < 1 || dash > 10 || random.size() != kRandomDigits)
        return false;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    for (const char c : random) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    bool ok = false;
    const qint64 id = digits.toLongLong(&ok);
    if (!ok || id <= 0 || id > 0x7fffffff || digits.startsWith('0'))
        return false;
    if (pid)
        *pid = pid_t(id);
    return true;
}

void removeLeftoverTemporaries(int folderFd)
{
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        pid_t writer = 0;
        if (!isTemporaryName(entry->d_name, &writer) || writer == ::getpid())
            continue;
        // Alive, or another user's process we may not signal: its work may be in progress.
        if (::kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_nlink != 1)
            continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

void removeLeftoverTemporariesIn(const QString &folder)
{
    const FileDescriptor folderFd(::open(FileNameBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd)
        removeLeftoverTemporaries(folderFd.get());
}

void setReplaceCheckpoint(std::function<void()> hook)
{
    checkpoint() = std::move(hook);
}
