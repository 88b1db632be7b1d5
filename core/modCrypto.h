#pragma once

#include "FileOutcome.h"
#include "StrongFormat.h"
#include "StrongKey.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QFileDevice;
class QIODevice;

// The compatible protected file format, "001": a 255-byte header ("RORUDUVEDA", a
// space, "001", the 7-byte check token "SUCCESS" encrypted under the key, spaces),
// the RC4 ciphertext of the image, and one trailer byte (a 0x00 byte encrypted after
// the image).
// A protected file is 256 bytes longer than its image. Keys are typed texts; they
// reach the cipher through the single-byte code page (CodePage.h).
//
// The file routines below also read the strong format, "002" (StrongFormat.h), and
// write it when asked (LockOptions): the header's version chooses the routine, and
// a file of a version this build does not know is refused (NewerVersion) and left
// as it was. Every guarantee the routines give holds for both formats.

inline constexpr int kHeaderSize = 255;
inline constexpr qint64 kFormatOverhead = kHeaderSize + 1;
inline constexpr char kMagic[] = "RORUDUVEDA";
// The file routines read, encrypt and write in pieces of this size, so their memory
// use does not grow with the file. Small enough for the piece to stay in the CPU's
// cache between the read, the cipher and the write: 1 MiB pieces made a 512 MiB file
// take about twice as long here.
inline constexpr qint64 kStreamChunkSize = 128 << 10;

// One whole cipher session per call; an empty result for empty data or a failure.
QByteArray EncryptString(const QByteArray &data, const QString &key);
QByteArray DecryptString(const QByteArray &data, const QString &key);

// The 255-byte header for a key.
QByteArray BuildHeader(const QString &key);
// False when key opens the check token of header; true when it does not.
bool IsInvalidKey(const QByteArray &header, const QString &key);
// True when header (a file's first 255 bytes, or all of a shorter file) begins as
// the compatible writer's header does, "RORUDUVEDA 001", but is not laid out as that
// writer always lays it out: cut short, or other bytes than spaces after the check
// token (a "002" file whose version was changed, say). No key opens such a file: the
// routines report it as damaged, not as a wrong key.
bool IsDamagedCompatibleHeader(const QByteArray &header);
// True when "RORUDUVEDA", in any letter case, occurs in bytes: the one test of
// whether a file is protected, whatever its version.
bool ContainsMagic(const QByteArray &bytes);
// True when the magic word occurs in the file's first 255 bytes (ContainsMagic);
// false when it does not or the file cannot be read. reason, when given, receives
// why the file could not be read, or None.
bool IsEncryptedFile(const QString &path, FailureReason *reason = nullptr);
// The same look at the file's first 255 bytes, telling also which format protects
// it (ProtectedVersionOf): NotProtected when the file is plain or cannot be read
// (reason, when given, says why, as for IsEncryptedFile).
ProtectedVersion ProtectedFileVersion(const QString &path, FailureReason *reason = nullptr);

enum class EncryptResult {
    Locked,           // the file is now protected
    AlreadyProtected, // the magic word was found in its first 257 bytes: left as it was
                      // (a "001" file that the key opens is re-protected instead when
                      // locking in the strong format)
    Failed,           // unreadable, read-only, cipher or write failure, or a damaged "001"
                      // file that would have been re-protected: left as it was
};

// How EncryptFile protects a file. The default writes the compatible format.
struct LockOptions {
    // Write the strong format, "002". A plain file is locked as "002"; a "001" file
    // whose header the key opens is re-protected as "002" in one pass (decrypted and
    // encrypted again chunk by chunk inside the replace, never plain on disk); any
    // other protected file is AlreadyProtected. A "001" file that the compatible
    // format's own checks find damaged (IsDamagedCompatibleHeader, shorter than a
    // header and trailer, or a trailer byte that does not decrypt to zero, as when the
    // file was cut or grew) is refused as Damaged and left as it was, so its damage is
    // never sealed into an authenticated file.
    bool strong = false;
    // Where the strong key is derived and kept; nullptr derives it for this call.
    StrongKeyCache *keys = nullptr;
    // Salt and Argon2id limits; none gives each call a fresh salt with the default
    // limits. A job that locks many files gives them all the same params and the same
    // keys, so the slow derivation runs once (every file still gets its own stream
    // header and so its own key stream).
    std::optional<StrongKdfParams> params;

    // The options of one strong lock job: one fresh salt for all of its files.
    static LockOptions strongJob(StrongKeyCache *keys, StrongLimits limits = kStrongDefaultLimits)
    {
        return {true, keys, NewStrongKdfParams(limits)};
    }
};
// True for the name of an extended attribute that describes the plain picture and
// so does not stay on a locked file: every "user.xdg.*" name (the addresses it was
// downloaded from and linked from, comments, tags).
bool DescribesPlainPicture(const QByteArray &attributeName);
// Locks a file in place. The new content goes to a temporary file in the same
// folder that replaces the original only when complete, so the file is never lost,
// and only while the original is unchanged since it was read. Links are followed to
// the file they name (FileReplace.h says which links). The locked file keeps the
// original's owner, permission bits, modification time and user extended
// attributes, except those that describe the plain picture (DescribesPlainPicture);
// an unlock keeps them all. outcome, when given, receives why it failed (AlreadyProtected
// included) and whether other hard links still name the plain image.
// Only regular files are opened: anything else fails at once.
EncryptResult EncryptFile(const QString &path, const QString &key, FileOutcome *outcome = nullptr,
                          const LockOptions &options = {});

enum class DecryptResult {
    Unlocked,     // the file now holds the plain image
    NotProtected, // no magic word: left as it was
    KeyRefused,   // the key does not open it: left as it was
    Failed,       // unreadable, too short, damaged, a newer version, read-only, write
                  // failure: left as it was
};
// True for the outcomes a caller reports as failure (key refused or failed).
inline bool decryptFailed(DecryptResult r)
{
    return r == DecryptResult::KeyRefused || r == DecryptResult::Failed;
}
// Unlocks a file in place, replacing it the same safe way as EncryptFile. outcome,
// when given, receives why it did not (NotProtected and KeyRefused included; Damaged
// for a "002" file that fails authentication, NewerVersion for an unknown version).
// keys, for "002" files: where their keys are derived and kept; nullptr derives the
// key for this call. Nothing of a "002" file that fails authentication is written
// anywhere: the replacement is thrown away and the file stays as it was.
DecryptResult DecryptFile(const QString &path, const QString &key, FileOutcome *outcome = nullptr,
                          StrongKeyCache *keys = nullptr);

// Results of DecryptToFile besides the error numbers below.
inline constexpr int kDecryptOk = 0;
inline constexpr int kDecryptRefused = -1; // not protected, or the key was refused
// Error numbers DecryptToFile reports.
enum DecryptError : int {
    kErrOutOfMemory = 7,
    kErrFileNotFound = 53,
    kErrDiskFull = 61,
    kErrInputPastEnd = 62,
    kErrPermissionDenied = 70,
    kErrPathFileAccess = 75,
};
// No limit on the image length for DecryptToFile.
inline constexpr qint64 kNoImageSizeLimit = -1;
// Decrypts a protected file into target, which is replaced whole only when the
// plain image is complete; source is only read. reason, when given, receives why
// the result is not kDecryptOk (NotProtected or KeyRefused for kDecryptRefused;
// a file of an unknown version is an error, NewerVersion, never kDecryptRefused, as
// no key opens it). keys as for DecryptFile.
int DecryptToFile(const QString &source, const QString &target, const QString &key,
                  FailureReason *reason = nullptr, StrongKeyCache *keys = nullptr);
// The same into an open, writable file the caller owns (truncated first), for a
// target that cannot be renamed over, such as an anonymous in-memory file. A
// protected file whose image is longer than imageSizeLimit bytes is refused before
// anything is decrypted (kErrOutOfMemory, TooLargeToShow), the target untouched; a
// "002" file before its key is even derived. A "002" file that fails authentication
// leaves the target empty.
int DecryptToFile(const QString &source, QFileDevice &target, const QString &key,
                  FailureReason *reason = nullptr, qint64 imageSizeLimit = kNoImageSizeLimit,
                  StrongKeyCache *keys = nullptr);
// The same into any open, writable device, written from where it stands: an in-memory
// buffer that an image decoder reads, with no file in between. strongKey, unless
// cleared, is the key of a "002" file, derived beforehand for that file's salt and
// limits (on another thread, through a StrongKeyCache): nothing is derived here, and
// a key for other parameters refuses the file (kDecryptRefused, KeyRefused). A
// cleared one derives the key from key for this call. A device that takes fewer
// bytes than offered ends the decryption (kErrDiskFull): so a caller stops it early,
// or takes only the start of the image. Whatever the device holds after a failure is
// a prefix of the image to throw away.
int DecryptToDevice(const QString &source, QIODevice &target, const QString &key, const StrongKey &strongKey = {},
                    FailureReason *reason = nullptr, qint64 imageSizeLimit = kNoImageSizeLimit);
