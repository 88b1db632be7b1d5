#include "StrongFormat.h"

#include "CodePage.h"
#include "Rc4.h"
#include "modCrypto.h"

#include <QIODevice>
#include <QtEndian>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

static_assert(kStrongStreamHeaderSize == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(kStrongChunkOverhead == crypto_secretstream_xchacha20poly1305_ABYTES);

namespace {

// Byte offsets of the "002" header; the rest up to 255 bytes are spaces.
constexpr int kVersionOffset = 11;
constexpr int kChunkSizeOffset = 14;
constexpr int kOpsLimitOffset = 18;
constexpr int kMemLimitOffset = 26;
constexpr int kSaltOffset = 34;
constexpr int kStreamHeaderOffset = kSaltOffset + kStrongSaltSize;
constexpr int kKeyCheckOffset = kStreamHeaderOffset + kStrongStreamHeaderSize;
constexpr int kFillOffset = kKeyCheckOffset + StrongKey::kKeyCheckSize;
static_assert(kFillOffset <= kHeaderSize);

constexpr char kStrongStart[] = "RORUDUVEDA 002";
constexpr int kStrongStartSize = sizeof(kStrongStart) - 1;

using SecretStream = crypto_secretstream_xchacha20poly1305_state;

// Wipes the stream state, which holds a key, on every way out.
struct StreamState {
    SecretStream state{};
    ~StreamState() { sodium_memzero(&state, sizeof state); }
};

// Reads until n bytes or the end: the count, or -1 on a read error. Devices such as
// pipes may hand out less than asked before their end.
qint64 readFully(QIODevice &in, unsigned char *data, qint64 n)
{
    qint64 total = 0;
    while (total < n) {
        const qint64 got = in.read(reinterpret_cast<char *>(data) + total, n - total);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

bool writeAll(QIODevice &out, const unsigned char *data, qint64 n)
{
    return out.write(reinterpret_cast<const char *>(data), n) == n;
}

QByteArray buildHeader(const StrongKey &key, const unsigned char *streamHeader)
{
    QByteArray header(kHeaderSize, ' ');
    char *h = header.data();
    std::memcpy(h, kStrongStart, kStrongStartSize);
    qToLittleEndian<quint32>(kStrongChunkSize, h + kChunkSizeOffset);
    qToLittleEndian<quint64>(key.params().limits.opsLimit, h + kOpsLimitOffset);
    qToLittleEndian<quint64>(key.params().limits.memLimit, h + kMemLimitOffset);
    std::memcpy(h + kSaltOffset, key.params().salt.constData(), kStrongSaltSize);
    std::memcpy(h + kStreamHeaderOffset, streamHeader, kStrongStreamHeaderSize);
    std::memcpy(h + kKeyCheckOffset, key.keyCheck(), StrongKey::kKeyCheckSize);
    return header;
}

// Writes the header and the chunks; fill(buffer, n) provides the next n plain bytes.
template <typename Fill>
StrongStatus encryptChunks(qint64 size, QIODevice &out, const StrongKey &key, Fill &&fill,
                           const ChunkWritten &chunkWritten)
{
    if (key.isCleared() || key.params().salt.size() != kStrongSaltSize)
        return StrongStatus::NoKey;
    if (size < 0)
        return StrongStatus::ReadFailed;
    std::vector<unsigned char> plain, sealed;
    try {
        plain.resize(kStrongChunkSize);
        sealed.resize(kStrongChunkSize + kStrongChunkOverhead);
    } catch (const std::bad_alloc &) {
        return StrongStatus::OutOfMemory;
    }
    StreamState stream;
    unsigned char streamHeader[kStrongStreamHeaderSize];
    crypto_secretstream_xchacha20poly1305_init_push(&stream.state, streamHeader, key.streamKey());
    const QByteArray header = buildHeader(key, streamHeader);
    if (!writeAll(out, reinterpret_cast<const unsigned char *>(header.constData()), header.size()))
        return StrongStatus::WriteFailed;

    // Every chunk but the last holds exactly kStrongChunkSize bytes; the last holds
    // fewer (none when the image is a whole number of chunks) and carries the final
    // tag, so a reader knows the last chunk by its length.
    qint64 remaining = size;
    bool first = true;
    for (;;) {
        const qint64 n = std::min<qint64>(remaining, kStrongChunkSize);
        const bool last = n < kStrongChunkSize;
        if (n > 0 && !fill(plain.data(), n))
            return StrongStatus::ReadFailed;
        unsigned long long sealedSize = 0;
        crypto_secretstream_xchacha20poly1305_push(
            &stream.state, sealed.data(), &sealedSize, plain.data(), (unsigned long long)n,
            first ? reinterpret_cast<const unsigned char *>(header.constData()) : nullptr,
            first ? (unsigned long long)header.size() : 0,
            last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        if (!writeAll(out, sealed.data(), qint64(sealedSize)))
            return StrongStatus::WriteFailed;
        if (chunkWritten)
            chunkWritten();
        remaining -= n;
        first = false;
        if (last)
            return StrongStatus::Ok;
    }
}

} // namespace

ProtectedVersion ProtectedVersionOf(const QByteArray &prefix)
{
    const QByteArray head = prefix.left(kHeaderSize);
    if (!ContainsMagic(head))
        return ProtectedVersion::NotProtected;
    // Files of the compatible format were recognised by the magic word anywhere in
    // their first 255 bytes and their version was never read; only a header that
    // starts like this program's own chooses a routine by its version.
    const QByteArray start = QByteArray(kMagic) + ' ';
    if (!head.startsWith(start) || head.size() < kVersionOffset + 3)
        return ProtectedVersion::Compatible;
    const QByteArray version = head.mid(kVersionOffset, 3);
    if (version == "001")
        return ProtectedVersion::Compatible;
    if (version == kStrongVersion)
        return ProtectedVersion::Strong;
    return ProtectedVersion::Unknown;
}

FailureReason failureReasonOf(ProtectedVersion version)
{
    switch (version) {
    case ProtectedVersion::NotProtected:
        return FailureReason::NotProtected;
    case ProtectedVersion::Unknown:
        return FailureReason::NewerVersion;
    case ProtectedVersion::Compatible:
    case ProtectedVersion::Strong:
        break;
    }
    return FailureReason::None;
}

FailureReason failureReasonOf(StrongStatus status)
{
    switch (status) {
    case StrongStatus::Ok:
        return FailureReason::None;
    case StrongStatus::KeyRefused:
        return FailureReason::KeyRefused;
    case StrongStatus::Damaged:
    case StrongStatus::LimitsRefused:
        return FailureReason::Damaged;
    case StrongStatus::ReadFailed:
        return FailureReason::Unreadable;
    case StrongStatus::OutOfMemory:
        return FailureReason::OutOfMemory;
    case StrongStatus::NoKey:
    case StrongStatus::WriteFailed:
        break;
    }
    return FailureReason::Other;
}

StrongStatus ParseStrongHeader(const QByteArray &bytes, StrongHeader *header)
{
    if (bytes.size() < kHeaderSize || !bytes.startsWith(kStrongStart))
        return StrongStatus::Damaged;
    const char *h = bytes.constData();
    StrongHeader parsed;
    parsed.bytes = bytes.left(kHeaderSize);
    parsed.chunkSize = qFromLittleEndian<quint32>(h + kChunkSizeOffset);
    parsed.kdf.limits = {qFromLittleEndian<quint64>(h + kOpsLimitOffset),
                         qFromLittleEndian<quint64>(h + kMemLimitOffset)};
    parsed.kdf.salt = bytes.mid(kSaltOffset, kStrongSaltSize);
    parsed.streamHeader = bytes.mid(kStreamHeaderOffset, kStrongStreamHeaderSize);
    parsed.keyCheck = bytes.mid(kKeyCheckOffset, StrongKey::kKeyCheckSize);
    if (!strongLimitsAcceptable(parsed.kdf.limits) || parsed.chunkSize < kStrongMinChunkSize
        || parsed.chunkSize > kStrongMaxChunkSize) {
        return StrongStatus::LimitsRefused;
    }
    *header = std::move(parsed);
    return StrongStatus::Ok;
}

bool StrongKeyOpens(const StrongHeader &header, const StrongKey &key)
{
    return !key.isCleared() && key.params() == header.kdf && header.keyCheck.size() == StrongKey::kKeyCheckSize
        && sodium_memcmp(key.keyCheck(), header.keyCheck.constData(), StrongKey::kKeyCheckSize) == 0;
}

StrongStatus StrongKeyOpening(const StrongHeader &header, const QString &typed, const StrongKeyCache::Deriver &derive,
                              StrongKey *key)
{
    StrongStatus status = StrongStatus::KeyRefused;
    for (QString &text : StrongKeyTextsToTry(typed)) {
        if (status == StrongStatus::KeyRefused) {
            StrongKey candidate = derive(text, header.kdf);
            if (candidate.isCleared())
                status = StrongStatus::NoKey;
            else if (StrongKeyOpens(header, candidate))
                status = StrongStatus::Ok, *key = std::move(candidate);
        }
        wipeText(text);
    }
    if (status != StrongStatus::Ok)
        *key = StrongKey();
    return status;
}

qint64 StrongImageSize(const StrongHeader &header, qint64 fileSize)
{
    // Full chunks, then a final one of fewer bytes (maybe none), each sealed with
    // kStrongChunkOverhead bytes.
    const qint64 sealed = fileSize - kHeaderSize - kStrongChunkOverhead;
    if (header.chunkSize == 0 || sealed < 0)
        return -1;
    const qint64 fullRecord = qint64(header.chunkSize) + kStrongChunkOverhead;
    const qint64 last = sealed % fullRecord;
    // A final chunk holds fewer bytes than a full one.
    if (last >= header.chunkSize)
        return -1;
    return sealed / fullRecord * header.chunkSize + last;
}

StrongStatus StrongEncryptStream(QIODevice &in, qint64 size, QIODevice &out, const StrongKey &key,
                                 const ChunkWritten &chunkWritten)
{
    return encryptChunks(
        size, out, key, [&](unsigned char *data, qint64 n) { return readFully(in, data, n) == n; }, chunkWritten);
}

StrongStatus StrongUpgradeStream(QIODevice &in, qint64 imageSize, const QString &compatibleKey, QIODevice &out,
                                 const StrongKey &key, const ChunkWritten &chunkWritten)
{
    Rc4 rc4 = Rc4::forPassword(AnsiKey(compatibleKey).bytes());
    // The compatible writer encrypts a zero byte right after the image: the key stream
    // byte there must give it back. It is read once the image is, so before the final
    // chunk goes out.
    bool damaged = false;
    const auto trailerIntact = [&] {
        char trailer = 0;
        if (readFully(in, reinterpret_cast<unsigned char *>(&trailer), 1) != 1)
            return false;
        rc4.apply(&trailer, 1);
        damaged = trailer != 0;
        return !damaged;
    };
    if (imageSize == 0 && !trailerIntact())
        return damaged ? StrongStatus::Damaged : StrongStatus::ReadFailed;
    qint64 left = imageSize;
    const StrongStatus status = encryptChunks(
        imageSize, out, key,
        [&](unsigned char *data, qint64 n) {
            if (readFully(in, data, n) != n)
                return false;
            rc4.apply(reinterpret_cast<char *>(data), n);
            left -= n;
            return left > 0 || trailerIntact();
        },
        chunkWritten);
    return damaged ? StrongStatus::Damaged : status;
}

StrongStatus StrongDecryptStream(QIODevice &in, const StrongHeader &header, QIODevice &out, const StrongKey &key,
                                 const ChunkWritten &chunkWritten)
{
    if (key.isCleared())
        return StrongStatus::NoKey;
    if (!StrongKeyOpens(header, key))
        return StrongStatus::KeyRefused;
    if (header.chunkSize < kStrongMinChunkSize || header.chunkSize > kStrongMaxChunkSize
        || header.streamHeader.size() != kStrongStreamHeaderSize || header.bytes.size() != kHeaderSize) {
        return StrongStatus::LimitsRefused;
    }
    const qint64 fullSealed = qint64(header.chunkSize) + kStrongChunkOverhead;
    std::vector<unsigned char> sealed, plain;
    try {
        sealed.resize(size_t(fullSealed));
        plain.resize(header.chunkSize);
    } catch (const std::bad_alloc &) {
        return StrongStatus::OutOfMemory;
    }
    StreamState stream;
    if (crypto_secretstream_xchacha20poly1305_init_pull(
            &stream.state, reinterpret_cast<const unsigned char *>(header.streamHeader.constData()), key.streamKey())
        != 0) {
        return StrongStatus::Damaged;
    }
    bool first = true;
    for (;;) {
        const qint64 got = readFully(in, sealed.data(), fullSealed);
        if (got < 0)
            return StrongStatus::ReadFailed;
        // Nothing or a stub where a chunk should be: cut short.
        if (got < kStrongChunkOverhead)
            return StrongStatus::Damaged;
        unsigned long long plainSize = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(
                &stream.state, plain.data(), &plainSize, &tag, sealed.data(), (unsigned long long)got,
                first ? reinterpret_cast<const unsigned char *>(header.bytes.constData()) : nullptr,
                first ? (unsigned long long)header.bytes.size() : 0)
            != 0) {
            return StrongStatus::Damaged;
        }
        // A full-length chunk is never the last and a shorter one always is; a chunk
        // that says otherwise was not written by a writer of this format.
        const bool last = got < fullSealed;
        if (last != (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL)
            || (!last && tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE)) {
            return StrongStatus::Damaged;
        }
        if (last) {
            // Nothing may follow the final chunk. Appended bytes normally join the
            // last record's read and fail its authenticator; a file that grew after
            // that read is caught here.
            unsigned char extra = 0;
            const qint64 more = readFully(in, &extra, 1);
            if (more != 0)
                return more < 0 ? StrongStatus::ReadFailed : StrongStatus::Damaged;
        }
        if (!writeAll(out, plain.data(), qint64(plainSize)))
            return StrongStatus::WriteFailed;
        if (chunkWritten)
            chunkWritten();
        if (last)
            return StrongStatus::Ok;
        first = false;
    }
}

StrongStatus StrongDecryptStream(QIODevice &in, QIODevice &out, const QString &text, StrongKeyCache &cache,
                                 const ChunkWritten &chunkWritten)
{
    QByteArray bytes(kHeaderSize, '\0');
    const qint64 got = readFully(in, reinterpret_cast<unsigned char *>(bytes.data()), kHeaderSize);
    if (got < 0)
        return StrongStatus::ReadFailed;
    bytes.truncate(got);
    StrongHeader header;
    if (const StrongStatus status = ParseStrongHeader(bytes, &header); status != StrongStatus::Ok)
        return status;
    StrongKey key;
    const StrongStatus opening = StrongKeyOpening(
        header, text, [&cache](const QString &t, const StrongKdfParams &p) { return cache.keyFor(t, p); }, &key);
    if (opening == StrongStatus::NoKey)
        return StrongStatus::OutOfMemory; // the limits were acceptable, so memory ran out
    if (opening != StrongStatus::Ok)
        return opening;
    return StrongDecryptStream(in, header, out, key, chunkWritten);
}
