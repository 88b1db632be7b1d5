#pragma once

#include "SecretBytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <memory>

// Keys of the strong protected format: Argon2id turns a key text, a salt and two
// limits into key material, which lives in SecretBytes and can be kept for a privacy
// session or a folder job so that the slow derivation runs once.

// Argon2id's work (passes over the memory) and memory (bytes), as a header stores them.
struct StrongLimits {
    quint64 opsLimit = 0;
    quint64 memLimit = 0;
    friend bool operator==(const StrongLimits &, const StrongLimits &) = default;
};

// Takes about 0.3 s on a 2-core Xeon VM of 2026 (see BENCHMARKS.md) and 128 MiB.
inline constexpr StrongLimits kStrongDefaultLimits{3, quint64(128) << 20};
// True when a file asks for more work or memory per key check than this program
// writes (kStrongDefaultLimits): the person is asked before such a key is derived.
inline bool IsUnusuallySlow(const StrongLimits &limits)
{
    return limits.opsLimit > kStrongDefaultLimits.opsLimit || limits.memLimit > kStrongDefaultLimits.memLimit;
}

// What a header may ask for. Beyond these a file is refused, never obeyed: a damaged
// or hostile header must not make the program allocate gigabytes or work for minutes.
inline constexpr quint64 kStrongMinOpsLimit = 1;
inline constexpr quint64 kStrongMaxOpsLimit = 16;
inline constexpr quint64 kStrongMinMemLimit = 8 << 10;
inline constexpr quint64 kStrongMaxMemLimit = quint64(1) << 30;
// Passes times memory: about ten times the default, some 3.5 s here.
inline constexpr quint64 kStrongMaxWork = quint64(4) << 30;
// Within the bounds above and a whole number of KiB (Argon2id counts memory in KiB).
bool strongLimitsAcceptable(const StrongLimits &limits);

inline constexpr int kStrongSaltSize = 16;

struct StrongKdfParams {
    QByteArray salt; // kStrongSaltSize bytes
    StrongLimits limits;
    friend bool operator==(const StrongKdfParams &, const StrongKdfParams &) = default;
};
// A fresh random salt with the given limits: one per locked file, or one per folder job.
StrongKdfParams NewStrongKdfParams(StrongLimits limits = kStrongDefaultLimits);

// Key material derived from a key text: the stream key and the key check of the
// format (docs/strong-format.md). Copies share the material; wipe() clears it for
// every copy at once, and the last copy to go clears it too.
class StrongKey
{
public:
    StrongKey() = default;

    // True for a default key, a failed derivation and after wipe(): such a key opens
    // nothing and encrypts nothing.
    bool isCleared() const { return !m_material || m_material->isNull(); }
    const StrongKdfParams &params() const { return m_params; }
    void wipe();

    static constexpr int kStreamKeySize = 32;
    static constexpr int kKeyCheckSize = 32;
    // Null when cleared.
    const unsigned char *streamKey() const;
    const unsigned char *keyCheck() const;

private:
    friend StrongKey DeriveStrongKey(const QString &, const StrongKdfParams &);
    std::shared_ptr<SecretBytes> m_material;
    StrongKdfParams m_params;
};

// Argon2id over the UTF-8 bytes of text exactly as given (StrongKeyText says which
// text that is). A cleared key when the parameters are not acceptable (wrong salt
// size, limits out of bounds) or the memory could not be had.
StrongKey DeriveStrongKey(const QString &text, const StrongKdfParams &params);

// Key texts in one Unicode form. A "002" key is derived from the typed text in
// Unicode NFC, so that an "é" typed as one character and one typed as "e" and a
// combining accent (input methods differ) give the same key. Files written before
// keys were put in NFC derived theirs from the text exactly as typed: a reader tries
// the NFC form first and then, only when it differs, the text as typed.
// The text new files derive their key from.
QString StrongKeyText(const QString &typed);
// The texts a reader derives keys from, in the order it tries them: one or two.
QStringList StrongKeyTextsToTry(const QString &typed);

// Derived keys by (key text, salt, limits), the most recently used kept first. The
// key texts are held in SecretBytes as well. clear() wipes every key it handed out,
// including copies still held elsewhere, so ending a session leaves none usable.
class StrongKeyCache
{
public:
    using Deriver = std::function<StrongKey(const QString &text, const StrongKdfParams &params)>;

    // deriver is the derivation to run on a miss; tests pass one that counts.
    explicit StrongKeyCache(Deriver deriver = DeriveStrongKey, int capacity = 64);
    ~StrongKeyCache();
    StrongKeyCache(const StrongKeyCache &) = delete;
    StrongKeyCache &operator=(const StrongKeyCache &) = delete;

    // The key for text under params, derived on the first request only. A failed
    // derivation gives a cleared key and is not kept.
    StrongKey keyFor(const QString &text, const StrongKdfParams &params);
    // The key for a typed text under params when it was derived already, for any of
    // the texts a reader tries (StrongKeyTextsToTry), else a cleared key. When keys for
    // both are held, the one used last: the one that last opened a file of these
    // params. Never derives: for a caller that cannot wait for it.
    StrongKey cached(const QString &typed, const StrongKdfParams &params) const;
    // Derives the key for text under params with the cache's deriver, keeping
    // nothing: for a worker thread, which hands the key back to insert().
    StrongKey deriveUncached(const QString &text, const StrongKdfParams &params) const
    {
        return m_deriver(text, params);
    }
    // Keeps a key derived elsewhere for text, as keyFor() keeps what it derives.
    void insert(const QString &text, const StrongKey &key);

    // Asked before keyFor() derives under limits the program would not write itself
    // (IsUnusuallySlow): false declines, and keyFor() then gives a cleared key with
    // declinedLast() true. The window installs one that asks the person; without one
    // every derivation goes ahead.
    using SlowCheck = std::function<bool(const StrongLimits &limits)>;
    void setSlowCheck(SlowCheck check) { m_slowCheck = std::move(check); }
    // True when the last keyFor() declined an unusually slow derivation.
    bool declinedLast() const { return m_declinedLast; }
    void clear();
    int size() const { return int(m_entries.size()); }

    // A store of the same deriver and slow-check question for a job on another
    // thread, holding copies of every key of this one (sharing their material, so
    // the job derives none of them again). They stay usable while this store keeps them: clear() here wipes them
    // in the job's store too, so this store is not cleared while the job runs.
    std::unique_ptr<StrongKeyCache> shareKeys() const;
    // Takes over the keys of other (a job's, once it has ended) that this store does
    // not hold, most recently used first; other is left empty and nothing is wiped.
    void keepKeysOf(StrongKeyCache &other);

private:
    struct Entry {
        SecretBytes text;
        StrongKey key;
    };
    void keep(SecretBytes text, const StrongKey &key);

    Deriver m_deriver;
    SlowCheck m_slowCheck;
    bool m_declinedLast = false;
    int m_capacity;
    std::list<Entry> m_entries;
};
