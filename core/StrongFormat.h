#pragma once

#include "FileOutcome.h"
#include "StrongKey.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// The strong protected format, version "002" (docs/strong-format.md has the byte
// layout). It keeps the compatible format's 255-byte header start ("RORUDUVEDA", a
// space, the version), so every check that looks for the magic word in the first
// 255 bytes takes it for a protected file. Behind the header: the image in chunks
// of XChaCha20-Poly1305 (libsodium's secretstream), the last one tagged final, the
// whole header bound to the first chunk as associated data. The key comes from the
// typed text by Argon2id (StrongKey.h).
//
// Contract of the stream routines: they read and write only through the devices
// given, in pieces of one chunk, so their memory does not grow with the file. A
// decryption writes to out only chunks that authenticated, in order; when it
// reports anything but Ok, what it wrote so far is a prefix of the image and the
// caller must throw it away (cancel the QSaveFile, empty the view file) and keep
// the original as it was. An encryption that fails leaves out half-written in the
// same way.

inline constexpr char kStrongVersion[] = "002";
inline constexpr int kStrongStreamHeaderSize = 24;
// Plain bytes per chunk; every chunk but the last holds exactly this many.
inline constexpr quint32 kStrongChunkSize = 64 << 10;
// What each chunk adds: one tag byte and a 16-byte authenticator.
inline constexpr qint64 kStrongChunkOverhead = 17;
// Chunk sizes a header may name; beyond these it is refused as damaged.
inline constexpr quint32 kStrongMinChunkSize = 1 << 10;
inline constexpr quint32 kStrongMaxChunkSize = 1 << 20;

// Which routine reads a file, from its first 255 bytes.
enum class ProtectedVersion {
    NotProtected, // no magic word: a plain file
    Compatible,   // "001", and any other file with the magic word that does not start with it
    Strong,       // "RORUDUVEDA 002"
    Unknown,      // "RORUDUVEDA " and another version: refused as FailureReason::NewerVersion
};
ProtectedVersion ProtectedVersionOf(const QByteArray &prefix);
// NewerVersion for Unknown, NotProtected for a plain file, None for the two formats.
FailureReason failureReasonOf(ProtectedVersion version);

// The fields of a "002" header.
struct StrongHeader {
    StrongKdfParams kdf;
    quint32 chunkSize = 0;
    QByteArray streamHeader; // kStrongStreamHeaderSize bytes
    QByteArray keyCheck;     // StrongKey::kKeyCheckSize bytes
    QByteArray bytes;        // all 255 bytes: the associated data of the first chunk
};

enum class StrongStatus {
    Ok,
    KeyRefused,    // the key check does not match: wrong key (or a changed salt or limit)
    Damaged,       // a chunk failed authentication, is missing, out of order, or follows the last
    LimitsRefused, // the header asks for more work, memory or chunk than allowed, or is malformed
    NoKey,         // the key is cleared (wiped, or its derivation failed)
    ReadFailed,    // the input could not be read, or ended before the size given
    WriteFailed,   // the output took fewer bytes than given
    OutOfMemory,
};
FailureReason failureReasonOf(StrongStatus status);

// Checks and splits a 255-byte header: Ok, LimitsRefused (limits or chunk size out
// of bounds) or Damaged (wrong magic or version, too short). Nothing is derived.
StrongStatus ParseStrongHeader(const QByteArray &bytes, StrongHeader *header);
// True when key was derived for this header's salt and limits and matches its key check.
bool StrongKeyOpens(const StrongHeader &header, const StrongKey &key);
// Finds the key that opens a "002" file for a typed key text: derived (through
// derive, which may take it from a cache) for each text StrongKeyTextsToTry gives, in
// that order, until one opens it. Ok with *key set; KeyRefused when none opens it;
// NoKey when a derivation failed (*key cleared).
StrongStatus StrongKeyOpening(const StrongHeader &header, const QString &typed, const StrongKeyCache::Deriver &derive,
                              StrongKey *key);
// The length of the image a "002" file of fileSize bytes holds, from the header's
// chunk size and the file's length alone, so a size limit can apply before any key
// is derived; -1 when no well-formed file has that length. Nothing is authenticated
// here: a file whose length lies fails when it is decrypted.
qint64 StrongImageSize(const StrongHeader &header, qint64 fileSize);

// Called after each chunk is written, e.g. to start writing it back to disk.
using ChunkWritten = std::function<void()>;

// Reads exactly size bytes from in and writes a whole "002" file to out: the header
// for key's salt and limits with a fresh random stream header, then the chunks.
StrongStatus StrongEncryptStream(QIODevice &in, qint64 size, QIODevice &out, const StrongKey &key,
                                 const ChunkWritten &chunkWritten = {});

// Reads the chunks that follow header from in (positioned right behind it) to its
// end and writes the image to out. KeyRefused before anything is read or written.
StrongStatus StrongDecryptStream(QIODevice &in, const StrongHeader &header, QIODevice &out,
                                 const StrongKey &key, const ChunkWritten &chunkWritten = {});
// The same from the start of a "002" file, for a typed key text whose key is taken
// from cache (derived there once per text, salt and limits; StrongKeyOpening says
// which texts). Refused limits are never handed to Argon2id.
StrongStatus StrongDecryptStream(QIODevice &in, QIODevice &out, const QString &text, StrongKeyCache &cache,
                                 const ChunkWritten &chunkWritten = {});

// Re-protects a "001" file as "002" in one pass: reads imageSize bytes of the
// compatible format's image data and its trailer byte from in (positioned at offset
// 255, the key already checked against its header), decrypts them with compatibleKey
// and writes the image to out as StrongEncryptStream does. A trailer byte that does
// not decrypt to zero (a file cut short or grown, whose last byte is not the trailer)
// is Damaged, found before the final chunk is written. The plain image exists only
// one chunk at a time, in memory.
StrongStatus StrongUpgradeStream(QIODevice &in, qint64 imageSize, const QString &compatibleKey, QIODevice &out,
                                 const StrongKey &key, const ChunkWritten &chunkWritten = {});
