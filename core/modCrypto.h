#pragma once

#include "FileOutcome.h"

#include <QByteArray>
#include <QString>

class QFileDevice;

// The protected file format: a 255-byte header ("RORUDUVEDA", a space, "001", the
// 7-byte check token "SUCCESS" encrypted under the key, spaces), the RC4 ciphertext
// of the image, and one trailer byte (a 0x00 byte encrypted after the image).
// A protected file is 256 bytes longer than its image. Keys are typed texts; they
// reach the cipher through the single-byte code page (CodePage.h).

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
// True when "RORUDUVEDA", in any letter case, occurs in the file's first 255 bytes;
// false when it does not or the file cannot be read.
bool IsEncryptedFile(const QString &path);

enum class EncryptResult {
    Locked,           // the file is now protected
    AlreadyProtected, // the magic word was found in its first 257 bytes: left as it was
    Failed,           // unreadable, read-only, cipher or write failure: left as it was
};
// Locks a file in place. The new content goes to a temporary file in the same
// folder that replaces the original only when complete, so the file is never lost.
// outcome, when given, receives why the file was not locked (None when it was).
EncryptResult EncryptFile(const QString &path, const QString &key, FileOutcome *outcome = nullptr);

enum class DecryptResult {
    Unlocked,     // the file now holds the plain image
    NotProtected, // no magic word: left as it was
    KeyRefused,   // the key does not open it: left as it was
    Failed,       // unreadable, too short, read-only, write failure: left as it was
};
// True for the outcomes a caller reports as failure (key refused or failed).
inline bool decryptFailed(DecryptResult r)
{
    return r == DecryptResult::KeyRefused || r == DecryptResult::Failed;
}
// Unlocks a file in place, replacing it the same safe way as EncryptFile; outcome
// as for EncryptFile.
DecryptResult DecryptFile(const QString &path, const QString &key, FileOutcome *outcome = nullptr);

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
// Decrypts a protected file into target, which is replaced whole only when the
// plain image is complete; source is only read.
int DecryptToFile(const QString &source, const QString &target, const QString &key);
// The same into an open, writable file the caller owns (truncated first), for a
// target that cannot be renamed over, such as an anonymous in-memory file.
int DecryptToFile(const QString &source, QFileDevice &target, const QString &key);
