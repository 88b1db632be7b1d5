#include "modCrypto.h"

#include "CodePage.h"
#include "FileAccess.h"
#include "FileReplace.h"
#include "KestCrypto.h"
#include "Rc4.h"

#include <QFileDevice>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLockProbeSize = 257;
constexpr char kVersion[] = "001";
constexpr char kCheckText[] = "SUCCESS";
constexpr int kTokenOffset = 14;
constexpr int kTokenSize = 7;

QByteArray runSession(const QByteArray &data, const QString &key, bool encrypt)
{
    KestCrypto crypto;
    crypto.setPassword(toAnsi(key));
    crypto.setOutBuffer({});
    crypto.setInBuffer(data);
    encrypt ? crypto.Encrypt() : crypto.Decrypt();
    return crypto.OutBuffer();
}

// The magic word in any letter case.
bool containsMagic(const QByteArray &bytes)
{
    return bytes.toUpper().contains(kMagic);
}

// The owner's permission bits decide, even for a user (root) who may write anyway.
bool ownerMayWrite(const struct stat &info)
{
    return info.st_mode & S_IWUSR;
}

// The error number DecryptToFile reports for a reason.
int errorNumberFor(FailureReason reason)
{
    switch (reason) {
    case FailureReason::None:
        return kDecryptOk;
    case FailureReason::NotFound:
    case FailureReason::NameNotRepresentable:
        return kErrFileNotFound;
    case FailureReason::DiskFull:
        return kErrDiskFull;
    case FailureReason::Damaged:
    case FailureReason::ChangedMeanwhile:
        return kErrInputPastEnd;
    case FailureReason::Unreadable:
    case FailureReason::ReadOnly:
    case FailureReason::FolderNotWritable:
    case FailureReason::LinkRefused:
        return kErrPermissionDenied;
    case FailureReason::OutOfMemory:
    case FailureReason::TooLargeToShow:
        return kErrOutOfMemory;
    default:
        return kErrPathFileAccess;
    }
}

// Starts writing what a new file holds so far to disk while the rest is still being
// encrypted, so that the flush to disk before the rename waits for the last few MiB
// instead of the whole file.
class EarlyWriteback
{
public:
    explicit EarlyWriteback(int fd = -1) : m_fd(fd) {}

    void writtenUpTo(qint64 end)
    {
        constexpr qint64 kStep = 8 << 20;
        const qint64 pageEnd = end & ~qint64(4095);
        if (m_fd < 0 || pageEnd - m_started < kStep)
            return;
        // Only a hint: failure changes nothing, the flush before the rename still runs.
        ::sync_file_range(m_fd, m_started, pageEnd - m_started, SYNC_FILE_RANGE_WRITE);
        m_started = pageEnd;
    }

private:
    int m_fd = -1;
    qint64 m_started = 0;
};

void adviseSequentialRead(int fd)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Writes all n bytes to fd.
FailureReason writeAll(int fd, const char *data, qint64 n)
{
    while (n > 0) {
        const ssize_t written = ::write(fd, data, size_t(n));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? reasonForWriteError(errno) : FailureReason::DiskFull;
        data += written;
        n -= written;
    }
    return FailureReason::None;
}

// Writes to a new file through its descriptor, starting its writeback early.
class FileSink
{
public:
    explicit FileSink(int fd) : m_fd(fd), m_writeback(fd) {}
    FailureReason operator()(const char *data, qint64 n)
    {
        if (const FailureReason reason = writeAll(m_fd, data, n); reason != FailureReason::None)
            return reason;
        m_written += n;
        m_writeback.writtenUpTo(m_written);
        return FailureReason::None;
    }

private:
    int m_fd;
    EarlyWriteback m_writeback;
    qint64 m_written = 0;
};

// Copies count bytes from offset on in `in` through the key stream to write.
template <typename Write>
FailureReason pump(int in, qint64 offset, Rc4 &rc4, qint64 count, Write &&write)
{
    QByteArray buffer;
    try {
        buffer.resize(std::min(count, kStreamChunkSize));
    } catch (const std::bad_alloc &) {
        return FailureReason::OutOfMemory;
    }
    while (count > 0) {
        const qint64 want = std::min(count, kStreamChunkSize);
        const ssize_t got = ::pread(in, buffer.data(), size_t(want), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return reasonForReadError(errno);
        if (got == 0) // shorter now than when it was opened
            return FailureReason::ChangedMeanwhile;
        rc4.apply(buffer.data(), got);
        if (const FailureReason reason = write(buffer.constData(), qint64(got)); reason != FailureReason::None)
            return reason;
        offset += got;
        count -= got;
    }
    return FailureReason::None;
}

enum class Check { Protected, NotProtected, KeyRefused, Failed };

// Checks an open file as DecryptFile and DecryptToFile do. For Protected, imageSize
// receives the length of the image data that starts right after the header.
Check checkProtected(int fd, const QString &key, qint64 *imageSize, FailureReason *reason)
{
    QByteArray header;
    if (!readAt(fd, 0, kHeaderSize, &header, reason))
        return Check::Failed;
    if (!containsMagic(header)) {
        *reason = FailureReason::NotProtected;
        return Check::NotProtected;
    }
    if (IsInvalidKey(header, key)) {
        *reason = FailureReason::KeyRefused;
        return Check::KeyRefused;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *reason = reasonForReadError(errno);
        return Check::Failed;
    }
    *imageSize = qint64(info.st_size) - kFormatOverhead;
    if (*imageSize < 0 || header.size() < kHeaderSize) {
        *reason = FailureReason::Damaged;
        return Check::Failed;
    }
    return Check::Protected;
}

// The file a lock or unlock works on, opened for reading; its state at the open.
struct OpenedTarget {
    ReplaceTarget target;
    FileDescriptor in;
    struct stat info {};
};

bool openForReplace(const QString &path, OpenedTarget &opened, FailureReason *reason)
{
    *reason = resolveForReplace(path, MissingTarget::Refused, opened.target);
    if (*reason == FailureReason::None)
        opened.in = openTargetForReading(opened.target, &opened.info, reason);
    return *reason == FailureReason::None;
}

EncryptResult encryptFile(const QString &path, const QString &key, FileOutcome &outcome)
{
    OpenedTarget opened;
    if (!openForReplace(path, opened, &outcome.reason))
        return EncryptResult::Failed;
    QByteArray probe;
    if (!readAt(opened.in.get(), 0, kLockProbeSize, &probe, &outcome.reason))
        return EncryptResult::Failed;
    if (containsMagic(probe)) {
        outcome.reason = FailureReason::AlreadyProtected;
        return EncryptResult::AlreadyProtected;
    }
    if (!ownerMayWrite(opened.info)) {
        outcome.reason = FailureReason::ReadOnly;
        return EncryptResult::Failed;
    }
    Replacement out(opened.target);
    if ((outcome.reason = out.begin()) != FailureReason::None)
        return EncryptResult::Failed;
    adviseSequentialRead(opened.in.get());
    FileSink sink(out.fd());
    const QByteArray header = BuildHeader(key);
    Rc4 rc4(Rc4::keyFromPassword(toAnsi(key)));
    char trailer = 0;
    outcome.reason = sink(header.constData(), header.size());
    if (outcome.reason == FailureReason::None)
        outcome.reason = pump(opened.in.get(), 0, rc4, opened.info.st_size, sink);
    if (outcome.reason == FailureReason::None) {
        rc4.apply(&trailer, 1);
        outcome.reason = sink(&trailer, 1);
    }
    if (outcome.reason == FailureReason::None)
        outcome.reason = out.commit(opened.in.get(), &opened.info);
    if (outcome.reason != FailureReason::None)
        return EncryptResult::Failed;
    // The new content has a new inode; other names of the old one still hold it.
    outcome.otherNamesKeepPlain = opened.info.st_nlink > 1;
    return EncryptResult::Locked;
}

DecryptResult decryptFile(const QString &path, const QString &key, FileOutcome &outcome)
{
    OpenedTarget opened;
    if (!openForReplace(path, opened, &outcome.reason))
        return DecryptResult::Failed;
    qint64 imageSize = 0;
    switch (checkProtected(opened.in.get(), key, &imageSize, &outcome.reason)) {
    case Check::NotProtected:
        return DecryptResult::NotProtected;
    case Check::KeyRefused:
        return DecryptResult::KeyRefused;
    case Check::Failed:
        return DecryptResult::Failed;
    case Check::Protected:
        break;
    }
    if (!ownerMayWrite(opened.info)) {
        outcome.reason = FailureReason::ReadOnly;
        return DecryptResult::Failed;
    }
    Replacement out(opened.target);
    if ((outcome.reason = out.begin()) != FailureReason::None)
        return DecryptResult::Failed;
    adviseSequentialRead(opened.in.get());
    Rc4 rc4(Rc4::keyFromPassword(toAnsi(key)));
    outcome.reason = pump(opened.in.get(), kHeaderSize, rc4, imageSize, FileSink(out.fd()));
    if (outcome.reason == FailureReason::None)
        outcome.reason = out.commit(opened.in.get(), &opened.info);
    return outcome.reason == FailureReason::None ? DecryptResult::Unlocked : DecryptResult::Failed;
}

// Opens source and checks it for DecryptToFile: kDecryptOk with imageSize set,
// kDecryptRefused or an error number, with the reason.
int openSourceToDecrypt(const QString &source, const QString &key, FileDescriptor &in, qint64 *imageSize,
                        FailureReason *reason)
{
    in = openRegularFile(source, reason);
    if (!in)
        return errorNumberFor(*reason);
    switch (checkProtected(in.get(), key, imageSize, reason)) {
    case Check::NotProtected:
    case Check::KeyRefused:
        return kDecryptRefused;
    case Check::Failed:
        return errorNumberFor(*reason);
    case Check::Protected:
        break;
    }
    adviseSequentialRead(in.get());
    return kDecryptOk;
}

int decryptToPath(const QString &source, const QString &targetPath, const QString &key, FailureReason *reason)
{
    FileDescriptor in;
    qint64 imageSize = 0;
    if (const int check = openSourceToDecrypt(source, key, in, &imageSize, reason); check != kDecryptOk)
        return check;
    ReplaceTarget target;
    if ((*reason = resolveForReplace(targetPath, MissingTarget::Allowed, target)) != FailureReason::None)
        return errorNumberFor(*reason);
    if (target.exists && !ownerMayWrite(target.info)) {
        *reason = FailureReason::ReadOnly;
        return errorNumberFor(*reason);
    }
    Replacement out(target);
    if ((*reason = out.begin()) == FailureReason::None) {
        Rc4 rc4(Rc4::keyFromPassword(toAnsi(key)));
        *reason = pump(in.get(), kHeaderSize, rc4, imageSize, FileSink(out.fd()));
    }
    if (*reason == FailureReason::None)
        *reason = out.commit();
    return errorNumberFor(*reason);
}

int decryptToDevice(const QString &source, QFileDevice &target, const QString &key, qint64 imageSizeLimit,
                    FailureReason *reason)
{
    FileDescriptor in;
    qint64 imageSize = 0;
    if (const int check = openSourceToDecrypt(source, key, in, &imageSize, reason); check != kDecryptOk)
        return check;
    if (imageSizeLimit >= 0 && imageSize > imageSizeLimit) {
        *reason = FailureReason::TooLargeToShow;
        return errorNumberFor(*reason);
    }
    if (!target.isWritable() || !target.seek(0) || !target.resize(0)) {
        *reason = FailureReason::Other;
        return errorNumberFor(*reason);
    }
    Rc4 rc4(Rc4::keyFromPassword(toAnsi(key)));
    *reason = pump(in.get(), kHeaderSize, rc4, imageSize, [&target](const char *data, qint64 n) {
        return target.write(data, n) == n ? FailureReason::None : FailureReason::DiskFull;
    });
    if (*reason == FailureReason::None && !target.flush())
        *reason = FailureReason::DiskFull;
    if (*reason != FailureReason::None)
        target.resize(0);
    return errorNumberFor(*reason);
}

} // namespace

QByteArray EncryptString(const QByteArray &data, const QString &key)
{
    return runSession(data, key, true);
}

QByteArray DecryptString(const QByteArray &data, const QString &key)
{
    return runSession(data, key, false);
}

QByteArray BuildHeader(const QString &key)
{
    QByteArray header(kHeaderSize, ' ');
    std::memcpy(header.data(), kMagic, std::strlen(kMagic));
    std::memcpy(header.data() + 11, kVersion, 3);
    const QByteArray token = EncryptString(QByteArray(kCheckText), key);
    std::memcpy(header.data() + kTokenOffset, token.constData(), std::min<qsizetype>(token.size(), kTokenSize));
    return header;
}

bool IsInvalidKey(const QByteArray &header, const QString &key)
{
    if (header.size() < kTokenOffset + kTokenSize)
        return true;
    return !DecryptString(header.mid(kTokenOffset, kTokenSize), key).contains(kCheckText);
}

bool IsEncryptedFile(const QString &path, FailureReason *reason)
{
    FailureReason why = FailureReason::None;
    QByteArray prefix;
    const FileDescriptor in = openRegularFile(path, &why);
    const bool found = in && readAt(in.get(), 0, kHeaderSize, &prefix, &why) && containsMagic(prefix);
    if (reason)
        *reason = why;
    return found;
}

EncryptResult EncryptFile(const QString &path, const QString &key, FileOutcome *outcome)
{
    FileOutcome result;
    const EncryptResult locked = encryptFile(path, key, result);
    if (outcome)
        *outcome = result;
    return locked;
}

DecryptResult DecryptFile(const QString &path, const QString &key, FileOutcome *outcome)
{
    FileOutcome result;
    const DecryptResult unlocked = decryptFile(path, key, result);
    if (outcome)
        *outcome = result;
    return unlocked;
}

int DecryptToFile(const QString &source, const QString &target, const QString &key, FailureReason *reason)
{
    FailureReason why = FailureReason::None;
    const int result = decryptToPath(source, target, key, &why);
    if (reason)
        *reason = why;
    return result;
}

int DecryptToFile(const QString &source, QFileDevice &target, const QString &key, FailureReason *reason,
                  qint64 imageSizeLimit)
{
    FailureReason why = FailureReason::None;
    const int result = decryptToDevice(source, target, key, imageSizeLimit, &why);
    if (reason)
        *reason = why;
    return result;
}
