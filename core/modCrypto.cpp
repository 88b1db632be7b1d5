#include "modCrypto.h"

#include "CodePage.h"
#include "KestCrypto.h"
#include "Rc4.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// The first n bytes of a file (fewer when it is shorter), or nothing when it
// cannot be opened.
bool readPrefix(const QString &path, qint64 n, QByteArray *out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *out = file.read(n);
    return true;
}

int openErrorOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return kErrFileNotFound;
    return kErrPathFileAccess;
}

bool ownerMayWrite(const QString &path)
{
    return QFile::permissions(path) & QFileDevice::WriteOwner;
}

// Starts writing what a new file holds so far to disk while the rest is still being
// encrypted, so that the flush to disk before the rename (QSaveFile::commit) waits for
// the last few MiB instead of the whole file.
class EarlyWriteback
{
public:
    explicit EarlyWriteback(QFileDevice *file = nullptr) : m_handle(file ? file->handle() : -1) {}

    void writtenUpTo(qint64 end)
    {
#ifdef Q_OS_LINUX
        constexpr qint64 kStep = 8 << 20;
        const qint64 pageEnd = end & ~qint64(4095);
        if (m_handle < 0 || pageEnd - m_started < kStep)
            return;
        // Only a hint: failure changes nothing, the flush before the rename still runs.
        ::sync_file_range(m_handle, m_started, pageEnd - m_started, SYNC_FILE_RANGE_WRITE);
        m_started = pageEnd;
#else
        Q_UNUSED(end);
#endif
    }

private:
    int m_handle = -1;
    qint64 m_started = 0;
};

void adviseSequentialRead(QFileDevice &file)
{
#ifdef Q_OS_LINUX
    if (file.handle() >= 0)
        ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
#else
    Q_UNUSED(file);
#endif
}

// The replacement is a new file that belongs to whoever runs the program. Give it
// the original's owner and group where the system allows it (root locking a user's
// file), so the file does not change hands; where it does not, nothing is lost.
void keepOwner(const QString &path, QFileDevice &replacement)
{
#ifdef Q_OS_UNIX
    struct stat original {};
    if (::stat(QFile::encodeName(path).constData(), &original) != 0)
        return;
    if (original.st_uid == ::geteuid() && original.st_gid == ::getegid())
        return;
    const uid_t owner = original.st_uid == ::geteuid() ? uid_t(-1) : original.st_uid;
    [[maybe_unused]] const int ignored = ::fchown(replacement.handle(), owner, original.st_gid);
#else
    Q_UNUSED(path);
    Q_UNUSED(replacement);
#endif
}

// Copies count bytes from in to out through the key stream. 0 or an error number.
int pump(QIODevice &in, QIODevice &out, Rc4 &rc4, qint64 count, EarlyWriteback writeback = EarlyWriteback())
{
    QByteArray buffer;
    try {
        buffer.resize(std::min(count, kStreamChunkSize));
    } catch (const std::bad_alloc &) {
        return kErrOutOfMemory;
    }
    while (count > 0) {
        const qint64 want = std::min(count, kStreamChunkSize);
        const qint64 got = in.read(buffer.data(), want);
        if (got < 0)
            return kErrPathFileAccess;
        if (got == 0)
            return kErrInputPastEnd;
        rc4.apply(buffer.data(), got);
        if (out.write(buffer.constData(), got) != got)
            return kErrDiskFull;
        writeback.writtenUpTo(out.pos());
        count -= got;
    }
    return 0;
}

// Writes a file's new content to a temporary file beside it and renames it over
// the file only when all was written and flushed. 0 or an error number; on error
// the file is as it was and no temporary file is left.
int replaceWhole(const QString &path, const std::function<int(QSaveFile &)> &write)
{
    if (QFileInfo::exists(path) && !ownerMayWrite(path))
        return kErrPermissionDenied;
    QSaveFile out(path);
    // Unbuffered: QSaveFile::commit() ignores a failure to flush its write buffer and
    // would rename a short file over the original; unbuffered writes report every
    // failure (a full disk) at once.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return kErrPathFileAccess;
    keepOwner(path, out);
    if (const int error = write(out)) {
        out.cancelWriting();
        return error;
    }
    if (!out.commit())
        return out.error() == QFileDevice::WriteError ? kErrDiskFull : kErrPathFileAccess;
    return 0;
}

struct OpenedProtectedFile {
    QFile file;
    qint64 imageSize = 0;
};

constexpr int kNotProtected = -2;

// Opens source and checks it as DecryptFile and DecryptToFile do: kDecryptOk with
// the file positioned at the image data, kNotProtected, kDecryptRefused (wrong key),
// or an error number.
int openProtected(const QString &source, const QString &key, OpenedProtectedFile &opened)
{
    opened.file.setFileName(source);
    if (!opened.file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return openErrorOf(source);
    adviseSequentialRead(opened.file);
    const QByteArray header = opened.file.read(kHeaderSize);
    if (!containsMagic(header))
        return kNotProtected;
    if (IsInvalidKey(header, key))
        return kDecryptRefused;
    opened.imageSize = opened.file.size() - kFormatOverhead;
    if (opened.imageSize < 0 || header.size() < kHeaderSize)
        return kErrInputPastEnd;
    return kDecryptOk;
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

bool IsEncryptedFile(const QString &path)
{
    QByteArray prefix;
    return readPrefix(path, kHeaderSize, &prefix) && containsMagic(prefix);
}

namespace {

// Why a file routine failed, from its error number and what the file is now.
FailureReason reasonFor(int error, const QString &path)
{
    switch (error) {
    case kErrFileNotFound:
        return FailureReason::NotFound;
    case kErrPermissionDenied:
        return FailureReason::ReadOnly;
    case kErrDiskFull:
        return FailureReason::DiskFull;
    case kErrOutOfMemory:
        return FailureReason::OutOfMemory;
    default:
        return QFileInfo::exists(path) ? FailureReason::Other : FailureReason::NotFound;
    }
}

void report(FileOutcome *outcome, FailureReason reason)
{
    if (outcome)
        *outcome = FileOutcome{reason, false};
}

} // namespace

EncryptResult EncryptFile(const QString &path, const QString &key, FileOutcome *outcome)
{
    QByteArray probe;
    if (!readPrefix(path, kLockProbeSize, &probe)) {
        report(outcome, reasonFor(openErrorOf(path), path));
        return EncryptResult::Failed;
    }
    if (containsMagic(probe)) {
        report(outcome, FailureReason::AlreadyProtected);
        return EncryptResult::AlreadyProtected;
    }

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || in.isSequential()) {
        report(outcome, reasonFor(openErrorOf(path), path));
        return EncryptResult::Failed;
    }
    adviseSequentialRead(in);
    const qint64 size = in.size();
    const int error = replaceWhole(path, [&](QSaveFile &out) {
        const QByteArray header = BuildHeader(key);
        if (out.write(header) != header.size())
            return int(kErrDiskFull);
        Rc4 rc4(Rc4::keyFromPassword(toAnsi(key)));
        if (const int e = pump(in, out, rc4, size, EarlyWriteback(&out)))
            return e;
        char trailer = 0;
        rc4.apply(&trailer, 1);
        return out.write(&trailer, 1) == 1 ? 0 : int(kErrDiskFull);
    });
    report(outcome, error ? reasonFor(error, path) : FailureReason::None);
    return error ? EncryptResult::Failed : EncryptResult::Locked;
}

DecryptResult DecryptFile(const QString &path, const QString &key, FileOutcome *outcome)
{
    OpenedProtectedFile opened;
    const int check = openProtected(path, key, opened);
    if (check == kNotProtected) {
        report(outcome, FailureReason::NotProtected);
        return DecryptResult::NotProtected;
    }
    if (check == kDecryptRefused) {
        report(outcome, FailureReason::KeyRefused);
        return DecryptResult::KeyRefused;
    }
    if (check != kDecryptOk) {
        report(outcome, reasonFor(check, path));
        return DecryptResult::Failed;
    }
    const int error = replaceWhole(path, [&](QSaveFile &out) {
        Rc4 rc4(Rc4::keyFromPassword(toAnsi(key)));
        return pump(opened.file, out, rc4, opened.imageSize, EarlyWriteback(&out));
    });
    report(outcome, error ? reasonFor(error, path) : FailureReason::None);
    return error ? DecryptResult::Failed : DecryptResult::Unlocked;
}

int DecryptToFile(const QString &source, const QString &target, const QString &key)
{
    OpenedProtectedFile opened;
    const int check = openProtected(source, key, opened);
    if (check != kDecryptOk)
        return check == kNotProtected ? kDecryptRefused : check;
    return replaceWhole(target, [&](QSaveFile &out) {
        Rc4 rc4(Rc4::keyFromPassword(toAnsi(key)));
        return pump(opened.file, out, rc4, opened.imageSize, EarlyWriteback(&out));
    });
}

int DecryptToFile(const QString &source, QFileDevice &target, const QString &key)
{
    OpenedProtectedFile opened;
    const int check = openProtected(source, key, opened);
    if (check != kDecryptOk)
        return check == kNotProtected ? kDecryptRefused : check;
    if (!target.isWritable() || !target.seek(0) || !target.resize(0))
        return kErrPathFileAccess;
    Rc4 rc4(Rc4::keyFromPassword(toAnsi(key)));
    if (const int error = pump(opened.file, target, rc4, opened.imageSize)) {
        target.resize(0);
        return error;
    }
    return target.flush() ? 0 : kErrDiskFull;
}
