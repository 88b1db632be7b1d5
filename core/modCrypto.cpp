#include "modCrypto.h"

#include "CodePage.h"
#include "FileAccess.h"
#include "FileReplace.h"
#include "KestCrypto.h"
#include "Rc4.h"
#include "StrongFormat.h"

#include <QFileDevice>
#include <QIODevice>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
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
    crypto.setPassword(AnsiKey(key).bytes());
    crypto.setOutBuffer({});
    crypto.setInBuffer(data);
    encrypt ? crypto.Encrypt() : crypto.Decrypt();
    return crypto.OutBuffer();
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

// Where decrypted or encrypted bytes go: the replacement file or the caller's device.
using Sink = std::function<FailureReason(const char *data, qint64 n)>;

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

// The strong format's stream routines read and write devices; these two carry them
// to the descriptors and sinks of the routines here and keep the reason of a failure,
// which a device's -1 cannot tell.

// A range of an open file, read as a stream from begin to end (its length when it
// was checked): bytes appended since are not read, as the replace notices the
// change itself; a file that ends before end changed meanwhile.
class RangeReader : public QIODevice
{
public:
    RangeReader(int fd, qint64 begin, qint64 end) : m_fd(fd), m_offset(begin), m_end(end)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    FailureReason failure() const { return m_failure; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 want = std::min(maxSize, m_end - m_offset);
        if (want <= 0)
            return 0;
        for (;;) {
            const ssize_t got = ::pread(m_fd, data, size_t(want), off_t(m_offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_failure = got < 0 ? reasonForReadError(errno) : FailureReason::ChangedMeanwhile;
                return -1;
            }
            m_offset += got;
            return got;
        }
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    int m_fd;
    qint64 m_offset;
    qint64 m_end;
    FailureReason m_failure = FailureReason::None;
};

class SinkWriter : public QIODevice
{
public:
    explicit SinkWriter(Sink sink) : m_sink(std::move(sink)) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    FailureReason failure() const { return m_failure; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 n) override
    {
        m_failure = m_sink(data, n);
        return m_failure == FailureReason::None ? n : -1;
    }

private:
    Sink m_sink;
    FailureReason m_failure = FailureReason::None;
};

FailureReason reasonOf(StrongStatus status, const RangeReader &in, const SinkWriter &out)
{
    if (status == StrongStatus::ReadFailed && in.failure() != FailureReason::None)
        return in.failure();
    if (status == StrongStatus::WriteFailed && out.failure() != FailureReason::None)
        return out.failure();
    return failureReasonOf(status);
}

// Copies count bytes from offset on in `in` through the key stream to write.
FailureReason pump(int in, qint64 offset, Rc4 &rc4, qint64 count, const Sink &write)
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

StrongKey strongKeyFor(const QString &key, const StrongKdfParams &params, StrongKeyCache *keys)
{
    return keys ? keys->keyFor(key, params) : DeriveStrongKey(key, params);
}

// Why a strong key could not be had: the memory, unless the parameters were wrong.
FailureReason derivationFailure(const StrongKdfParams &params, const StrongKeyCache *keys = nullptr)
{
    if (keys && keys->declinedLast())
        return FailureReason::SlowKeyCheckDeclined;
    return params.salt.size() == kStrongSaltSize && strongLimitsAcceptable(params.limits) ? FailureReason::OutOfMemory
                                                                                         : FailureReason::Other;
}

// A protected file, checked against its key and ready to decrypt.
struct ProtectedSource {
    ProtectedVersion version = ProtectedVersion::NotProtected;
    qint64 fileSize = 0;
    qint64 imageSize = 0; // the length of the plain image
    StrongHeader strongHeader;
    StrongKey strongKey;
};

enum class Check { Protected, NotProtected, KeyRefused, Failed };

Check refuse(Check check, FailureReason why, FailureReason *reason)
{
    *reason = why;
    return check;
}

bool fileSizeOf(int fd, qint64 *size, FailureReason *reason)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *reason = reasonForReadError(errno);
        return false;
    }
    *size = qint64(info.st_size);
    return true;
}

Check checkCompatible(int fd, const QByteArray &header, const QString &key, qint64 imageSizeLimit,
                      ProtectedSource *source, FailureReason *reason)
{
    if (IsDamagedCompatibleHeader(header))
        return refuse(Check::Failed, FailureReason::Damaged, reason);
    if (IsInvalidKey(header, key))
        return refuse(Check::KeyRefused, FailureReason::KeyRefused, reason);
    if (!fileSizeOf(fd, &source->fileSize, reason))
        return Check::Failed;
    source->imageSize = source->fileSize - kFormatOverhead;
    if (source->imageSize < 0 || header.size() < kHeaderSize)
        return refuse(Check::Failed, FailureReason::Damaged, reason);
    if (imageSizeLimit >= 0 && source->imageSize > imageSizeLimit)
        return refuse(Check::Failed, FailureReason::TooLargeToShow, reason);
    return Check::Protected;
}

// Everything that can be told from the header and the length comes before the key,
// whose derivation takes a noticeable time: a damaged header or a file too large to
// show is refused without it, and absurd limits are never handed to Argon2id.
// A key given (derived beforehand, elsewhere) is used as it is: nothing is derived here.
Check checkStrong(int fd, const QByteArray &header, const QString &key, StrongKeyCache *keys,
                  qint64 imageSizeLimit, ProtectedSource *source, FailureReason *reason,
                  const StrongKey *given = nullptr)
{
    if (ParseStrongHeader(header, &source->strongHeader) != StrongStatus::Ok)
        return refuse(Check::Failed, FailureReason::Damaged, reason);
    if (!fileSizeOf(fd, &source->fileSize, reason))
        return Check::Failed;
    source->imageSize = StrongImageSize(source->strongHeader, source->fileSize);
    if (source->imageSize < 0)
        return refuse(Check::Failed, FailureReason::Damaged, reason);
    if (imageSizeLimit >= 0 && source->imageSize > imageSizeLimit)
        return refuse(Check::Failed, FailureReason::TooLargeToShow, reason);
    if (given) {
        if (given->params() != source->strongHeader.kdf)
            return refuse(Check::KeyRefused, FailureReason::KeyRefused, reason);
        if (given->isCleared()) // wiped meanwhile
            return refuse(Check::Failed, derivationFailure(source->strongHeader.kdf), reason);
        if (!StrongKeyOpens(source->strongHeader, *given))
            return refuse(Check::KeyRefused, FailureReason::KeyRefused, reason);
        source->strongKey = *given;
        return Check::Protected;
    }
    const auto derive = [keys](const QString &text, const StrongKdfParams &params) {
        return strongKeyFor(text, params, keys);
    };
    switch (StrongKeyOpening(source->strongHeader, key, derive, &source->strongKey)) {
    case StrongStatus::Ok:
        return Check::Protected;
    case StrongStatus::KeyRefused:
        return refuse(Check::KeyRefused, FailureReason::KeyRefused, reason);
    default:
        return refuse(Check::Failed, derivationFailure(source->strongHeader.kdf, keys), reason);
    }
}

// Checks an open file as DecryptFile and DecryptToFile do, its version choosing the
// rules. An image longer than imageSizeLimit (unless kNoImageSizeLimit) is refused.
Check checkProtected(int fd, const QString &key, StrongKeyCache *keys, qint64 imageSizeLimit,
                     ProtectedSource *source, FailureReason *reason, const StrongKey *given = nullptr)
{
    QByteArray header;
    if (!readAt(fd, 0, kHeaderSize, &header, reason))
        return Check::Failed;
    switch (source->version = ProtectedVersionOf(header)) {
    case ProtectedVersion::NotProtected:
        return refuse(Check::NotProtected, FailureReason::NotProtected, reason);
    case ProtectedVersion::Unknown:
        return refuse(Check::Failed, FailureReason::NewerVersion, reason);
    case ProtectedVersion::Compatible:
        return checkCompatible(fd, header, key, imageSizeLimit, source, reason);
    case ProtectedVersion::Strong:
        break;
    }
    return checkStrong(fd, header, key, keys, imageSizeLimit, source, reason, given);
}

// Writes the plain image of a checked source to sink. On failure, what reached the
// sink is a prefix of it (for "002", of chunks that authenticated) to throw away.
FailureReason decryptImage(int in, const ProtectedSource &source, const QString &key, const Sink &sink)
{
    if (source.version != ProtectedVersion::Strong) {
        Rc4 rc4 = Rc4::forPassword(AnsiKey(key).bytes());
        return pump(in, kHeaderSize, rc4, source.imageSize, sink);
    }
    RangeReader reader(in, kHeaderSize, source.fileSize);
    SinkWriter writer(sink);
    const StrongStatus status = StrongDecryptStream(reader, source.strongHeader, writer, source.strongKey);
    return reasonOf(status, reader, writer);
}

// The file a lock or unlock works on, opened for reading; its state at the open.
struct OpenedTarget {
    ReplaceTarget target;
    FileDescriptor in;
    struct stat info {};
};

// Whether a replacement file may be made beside the file: asked before a key is
// derived, which takes a third of a second and more, for a file that cannot be
// replaced anyway. Replacement::begin() still has the last word.
FailureReason replaceableReason(const OpenedTarget &opened)
{
    if (!ownerMayWrite(opened.info))
        return FailureReason::ReadOnly;
    if (::faccessat(opened.target.folder.get(), ".", W_OK, AT_EACCESS) != 0
        && (errno == EACCES || errno == EPERM || errno == EROFS))
        return FailureReason::FolderNotWritable;
    return FailureReason::None;
}

bool openForReplace(const QString &path, OpenedTarget &opened, FailureReason *reason)
{
    *reason = resolveForReplace(path, MissingTarget::Refused, opened.target);
    if (*reason == FailureReason::None)
        opened.in = openTargetForReading(opened.target, &opened.info, reason);
    return *reason == FailureReason::None;
}

// How a lock writes the file: the compatible format, the strong one, or the strong
// one from a "001" file (probe, its first bytes, tells); or why it does not.
enum class LockKind { Compatible, Strong, Upgrade, AlreadyProtected, Damaged };

LockKind lockKindOf(const QByteArray &probe, const struct stat &info, const QString &key, bool strong)
{
    if (!ContainsMagic(probe))
        return strong ? LockKind::Strong : LockKind::Compatible;
    // Only a header as BuildHeader writes it is re-protected: only there does the
    // check token sit where IsInvalidKey looks.
    const bool ownHeader = probe.startsWith(QByteArray(kMagic) + ' ' + kVersion);
    if (!strong || !ownHeader)
        return LockKind::AlreadyProtected;
    // What the compatible reader refuses as damaged is never re-protected; the
    // trailer byte is checked on the way (StrongUpgradeStream).
    const QByteArray header = probe.left(kHeaderSize);
    if (IsDamagedCompatibleHeader(header))
        return LockKind::Damaged;
    if (IsInvalidKey(header, key))
        return LockKind::AlreadyProtected;
    return info.st_size >= kFormatOverhead ? LockKind::Upgrade : LockKind::Damaged;
}

FailureReason writeCompatible(int in, const struct stat &info, const QString &key, const Sink &sink)
{
    const QByteArray header = BuildHeader(key);
    Rc4 rc4 = Rc4::forPassword(AnsiKey(key).bytes());
    char trailer = 0;
    FailureReason reason = sink(header.constData(), header.size());
    if (reason == FailureReason::None)
        reason = pump(in, 0, rc4, info.st_size, sink);
    if (reason == FailureReason::None) {
        rc4.apply(&trailer, 1);
        reason = sink(&trailer, 1);
    }
    return reason;
}

// The strong format from the plain file, or from the image data of a "001" file,
// which is decrypted chunk by chunk on its way into the "002" chunks.
FailureReason writeStrong(int in, const struct stat &info, const QString &key, const StrongKey &strongKey,
                          bool upgrade, const Sink &sink)
{
    SinkWriter writer(sink);
    if (!upgrade) {
        RangeReader reader(in, 0, info.st_size);
        return reasonOf(StrongEncryptStream(reader, info.st_size, writer, strongKey), reader, writer);
    }
    const qint64 imageSize = qint64(info.st_size) - kFormatOverhead;
    RangeReader reader(in, kHeaderSize, info.st_size); // the image and its trailer byte
    return reasonOf(StrongUpgradeStream(reader, imageSize, key, writer, strongKey), reader, writer);
}

EncryptResult encryptFile(const QString &path, const QString &key, const LockOptions &options,
                          FileOutcome &outcome)
{
    OpenedTarget opened;
    if (!openForReplace(path, opened, &outcome.reason))
        return EncryptResult::Failed;
    QByteArray probe;
    if (!readAt(opened.in.get(), 0, kLockProbeSize, &probe, &outcome.reason))
        return EncryptResult::Failed;
    const LockKind kind = lockKindOf(probe, opened.info, key, options.strong);
    if (kind == LockKind::AlreadyProtected) {
        outcome.reason = FailureReason::AlreadyProtected;
        return EncryptResult::AlreadyProtected;
    }
    if (kind == LockKind::Damaged) {
        outcome.reason = FailureReason::Damaged;
        return EncryptResult::Failed;
    }
    if ((outcome.reason = replaceableReason(opened)) != FailureReason::None)
        return EncryptResult::Failed;
    // Derived before the replacement file exists: nothing to clean up when it fails.
    StrongKey strongKey;
    if (kind != LockKind::Compatible) {
        const StrongKdfParams params = options.params ? *options.params : NewStrongKdfParams();
        QString text = StrongKeyText(key);
        strongKey = strongKeyFor(text, params, options.keys);
        wipeText(text);
        if (strongKey.isCleared()) {
            outcome.reason = derivationFailure(params);
            return EncryptResult::Failed;
        }
    }
    Replacement out(opened.target);
    if ((outcome.reason = out.begin()) != FailureReason::None)
        return EncryptResult::Failed;
    adviseSequentialRead(opened.in.get());
    const Sink sink = FileSink(out.fd());
    outcome.reason = kind == LockKind::Compatible
        ? writeCompatible(opened.in.get(), opened.info, key, sink)
        : writeStrong(opened.in.get(), opened.info, key, strongKey, kind == LockKind::Upgrade, sink);
    if (outcome.reason == FailureReason::None) {
        outcome.reason = out.commit(opened.in.get(), &opened.info,
                                    [](const QByteArray &name) { return !DescribesPlainPicture(name); });
    }
    if (outcome.reason != FailureReason::None)
        return EncryptResult::Failed;
    // The new content has a new inode; other names of the old one still hold it
    // (for an upgrade, the "001" file).
    outcome.otherNamesKeepPlain = kind != LockKind::Upgrade && opened.info.st_nlink > 1;
    return EncryptResult::Locked;
}

DecryptResult decryptFile(const QString &path, const QString &key, StrongKeyCache *keys, FileOutcome &outcome)
{
    OpenedTarget opened;
    if (!openForReplace(path, opened, &outcome.reason))
        return DecryptResult::Failed;
    // A protected file that cannot be replaced is told so before its key is tried
    // (for the strong format, derived); a plain one is still "not protected".
    QByteArray probe;
    if (!readAt(opened.in.get(), 0, kHeaderSize, &probe, &outcome.reason))
        return DecryptResult::Failed;
    if (ContainsMagic(probe) && (outcome.reason = replaceableReason(opened)) != FailureReason::None)
        return DecryptResult::Failed;
    ProtectedSource source;
    switch (checkProtected(opened.in.get(), key, keys, kNoImageSizeLimit, &source, &outcome.reason)) {
    case Check::NotProtected:
        return DecryptResult::NotProtected;
    case Check::KeyRefused:
        return DecryptResult::KeyRefused;
    case Check::Failed:
        return DecryptResult::Failed;
    case Check::Protected:
        break;
    }
    if ((outcome.reason = replaceableReason(opened)) != FailureReason::None)
        return DecryptResult::Failed;
    Replacement out(opened.target);
    if ((outcome.reason = out.begin()) != FailureReason::None)
        return DecryptResult::Failed;
    adviseSequentialRead(opened.in.get());
    outcome.reason = decryptImage(opened.in.get(), source, key, FileSink(out.fd()));
    if (outcome.reason == FailureReason::None)
        outcome.reason = out.commit(opened.in.get(), &opened.info);
    return outcome.reason == FailureReason::None ? DecryptResult::Unlocked : DecryptResult::Failed;
}

// Opens source and checks it for DecryptToFile: kDecryptOk with source filled in,
// kDecryptRefused or an error number, with the reason.
int openSourceToDecrypt(const QString &path, const QString &key, StrongKeyCache *keys, qint64 imageSizeLimit,
                        FileDescriptor &in, ProtectedSource *source, FailureReason *reason,
                        const StrongKey *given = nullptr)
{
    in = openRegularFile(path, reason);
    if (!in)
        return errorNumberFor(*reason);
    switch (checkProtected(in.get(), key, keys, imageSizeLimit, source, reason, given)) {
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

int decryptToPath(const QString &sourcePath, const QString &targetPath, const QString &key, StrongKeyCache *keys,
                  FailureReason *reason)
{
    FileDescriptor in;
    ProtectedSource source;
    if (const int check = openSourceToDecrypt(sourcePath, key, keys, kNoImageSizeLimit, in, &source, reason);
        check != kDecryptOk) {
        return check;
    }
    ReplaceTarget target;
    if ((*reason = resolveForReplace(targetPath, MissingTarget::Allowed, target)) != FailureReason::None)
        return errorNumberFor(*reason);
    if (target.exists && !ownerMayWrite(target.info)) {
        *reason = FailureReason::ReadOnly;
        return errorNumberFor(*reason);
    }
    Replacement out(target);
    if ((*reason = out.begin()) == FailureReason::None)
        *reason = decryptImage(in.get(), source, key, FileSink(out.fd()));
    if (*reason == FailureReason::None)
        *reason = out.commit();
    return errorNumberFor(*reason);
}

int decryptToDevice(const QString &sourcePath, QFileDevice &target, const QString &key, qint64 imageSizeLimit,
                    StrongKeyCache *keys, FailureReason *reason)
{
    FileDescriptor in;
    ProtectedSource source;
    if (const int check = openSourceToDecrypt(sourcePath, key, keys, imageSizeLimit, in, &source, reason);
        check != kDecryptOk) {
        return check;
    }
    if (!target.isWritable() || !target.seek(0) || !target.resize(0)) {
        *reason = FailureReason::Other;
        return errorNumberFor(*reason);
    }
    *reason = decryptImage(in.get(), source, key, [&target](const char *data, qint64 n) {
        return target.write(data, n) == n ? FailureReason::None : FailureReason::DiskFull;
    });
    if (*reason == FailureReason::None && !target.flush())
        *reason = FailureReason::DiskFull;
    if (*reason != FailureReason::None)
        target.resize(0);
    return errorNumberFor(*reason);
}

int decryptIntoDevice(const QString &sourcePath, QIODevice &target, const QString &key, const StrongKey &strongKey,
                      qint64 imageSizeLimit, FailureReason *reason)
{
    FileDescriptor in;
    ProtectedSource source;
    const StrongKey *given = strongKey.isCleared() ? nullptr : &strongKey;
    if (const int check = openSourceToDecrypt(sourcePath, key, nullptr, imageSizeLimit, in, &source, reason, given);
        check != kDecryptOk) {
        return check;
    }
    if (!target.isWritable()) {
        *reason = FailureReason::Other;
        return errorNumberFor(*reason);
    }
    *reason = decryptImage(in.get(), source, key, [&target](const char *data, qint64 n) {
        return target.write(data, n) == n ? FailureReason::None : FailureReason::DiskFull;
    });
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

bool IsDamagedCompatibleHeader(const QByteArray &header)
{
    if (!header.startsWith(QByteArray(kMagic) + ' ' + kVersion))
        return false;
    if (header.size() < kHeaderSize)
        return true;
    // BuildHeader fills everything after the token with spaces, always (a token the
    // cipher could not make leaves spaces in its place too).
    for (qsizetype i = kTokenOffset + kTokenSize; i < kHeaderSize; ++i) {
        if (header[i] != ' ')
            return true;
    }
    return false;
}

bool DescribesPlainPicture(const QByteArray &attributeName)
{
    return attributeName.startsWith("user.xdg.");
}

bool ContainsMagic(const QByteArray &bytes)
{
    return bytes.toUpper().contains(kMagic);
}

bool IsEncryptedFile(const QString &path, FailureReason *reason)
{
    return ProtectedFileVersion(path, reason) != ProtectedVersion::NotProtected;
}

ProtectedVersion ProtectedFileVersion(const QString &path, FailureReason *reason)
{
    FailureReason why = FailureReason::None;
    QByteArray prefix;
    const FileDescriptor in = openRegularFile(path, &why);
    const bool read = in && readAt(in.get(), 0, kHeaderSize, &prefix, &why);
    if (reason)
        *reason = why;
    return read ? ProtectedVersionOf(prefix) : ProtectedVersion::NotProtected;
}

EncryptResult EncryptFile(const QString &path, const QString &key, FileOutcome *outcome, const LockOptions &options)
{
    FileOutcome result;
    const EncryptResult locked = encryptFile(path, key, options, result);
    if (outcome)
        *outcome = result;
    return locked;
}

DecryptResult DecryptFile(const QString &path, const QString &key, FileOutcome *outcome, StrongKeyCache *keys)
{
    FileOutcome result;
    const DecryptResult unlocked = decryptFile(path, key, keys, result);
    if (outcome)
        *outcome = result;
    return unlocked;
}

int DecryptToFile(const QString &source, const QString &target, const QString &key, FailureReason *reason,
                  StrongKeyCache *keys)
{
    FailureReason why = FailureReason::None;
    const int result = decryptToPath(source, target, key, keys, &why);
    if (reason)
        *reason = why;
    return result;
}

int DecryptToFile(const QString &source, QFileDevice &target, const QString &key, FailureReason *reason,
                  qint64 imageSizeLimit, StrongKeyCache *keys)
{
    FailureReason why = FailureReason::None;
    const int result = decryptToDevice(source, target, key, imageSizeLimit, keys, &why);
    if (reason)
        *reason = why;
    return result;
}

int DecryptToDevice(const QString &source, QIODevice &target, const QString &key, const StrongKey &strongKey,
                    FailureReason *reason, qint64 imageSizeLimit)
{
    FailureReason why = FailureReason::None;
    const int result = decryptIntoDevice(source, target, key, strongKey, imageSizeLimit, &why);
    if (reason)
        *reason = why;
    return result;
}
