/*
 * Derives the strong format's keys and keeps them for reuse. Argon2id (crypto_pwhash) turns a key
 * text, salt and limits into a 32-byte master; keyed BLAKE2b under two fixed labels then yields
 * the stream key and the key check, stored back to back in one shared SecretBytes, so wiping any
 * StrongKey copy clears them all. StrongKeyCache holds derived keys most recently used first, by
 * text and params, and derives only on a miss. It can share its keys with a job's store and later
 * take that store's keys back; entries wiped elsewhere are skipped or dropped as they are met.
 */
#include "StrongKey.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Ties the header's sizes and lower bounds to libsodium's own, so the minimums accepted below are
// ones crypto_pwhash takes.
static_assert(kStrongSaltSize == crypto_pwhash_argon2id_SALTBYTES);
static_assert(StrongKey::kStreamKeySize == crypto_secretstream_xchacha20poly1305_KEYBYTES);
static_assert(kStrongMinOpsLimit >= crypto_pwhash_argon2id_OPSLIMIT_MIN);
static_assert(kStrongMinMemLimit >= crypto_pwhash_argon2id_MEMLIMIT_MIN);

namespace {

constexpr int kMasterKeySize = 32;
// Labels that turn the Argon2id output into two unrelated values (keyed BLAKE2b).
constexpr char kStreamKeyLabel[] = "murkglass strong stream key";
constexpr char kKeyCheckLabel[] = "murkglass strong key check";

// The label is the hashed message and master the BLAKE2b key; false when libsodium refuses the
// output size.
bool subkey(unsigned char *out, int size, const char *label, const SecretBytes &master)
{
    return crypto_generichash(out, size_t(size), reinterpret_cast<const unsigned char *>(label),
                              std::strlen(label), master.data(), size_t(master.size()))
        == 0;
}

} // namespace

bool strongLimitsAcceptable(const StrongLimits &limits)
{
    const auto [ops, mem] = limits;
    // The range checks come first and && stops at the first false, so ops * mem is only computed
    // for ops ≤ 16 and mem ≤ 1 GiB and cannot overflow. The defaults give 3 × 128 MiB = 384 MiB,
    // under the 4 GiB cap; 16 × 1 GiB passes each bound yet is refused.
    return ops >= kStrongMinOpsLimit && ops <= kStrongMaxOpsLimit && mem >= kStrongMinMemLimit
        && mem <= kStrongMaxMemLimit && mem % 1024 == 0 && ops * mem <= kStrongMaxWork;
}

StrongKdfParams NewStrongKdfParams(StrongLimits limits)
{
    StrongKdfParams params{QByteArray(kStrongSaltSize, Qt::Uninitialized), limits};
    if (ensureSodium())
        randombytes_buf(params.salt.data(), size_t(params.salt.size()));
    else
        params.salt.clear(); // no randomness: a key for it cannot be derived
    return params;
}

void StrongKey::wipe()
{
    if (m_material)
        m_material->wipe();
}

const unsigned char *StrongKey::streamKey() const
{
    return isCleared() ? nullptr : m_material->data();
}

const unsigned char *StrongKey::keyCheck() const
{
    // The key check sits right after the stream key in the same buffer.
    return isCleared() ? nullptr : m_material->data() + kStreamKeySize;
}

QString StrongKeyText(const QString &typed)
{
    return typed.normalized(QString::NormalizationForm_C);
}

QStringList StrongKeyTextsToTry(const QString &typed)
{
    QStringList texts{StrongKeyText(typed)};
    // One entry when typing is already in NFC, else two with NFC first.
    if (texts.front() != typed)
        texts.append(typed);
    return texts;
}

StrongKey DeriveStrongKey(const QString &text, const StrongKdfParams &params)
{
    StrongKey key;
    // Set even on failure, so a cleared key still tells which salt and limits it was asked for.
    key.m_params = params;
    if (params.salt.size() != kStrongSaltSize || !strongLimitsAcceptable(params.limits) || !ensureSodium())
        return key;
    const SecretBytes password = SecretBytes::fromText(text);
    SecretBytes master(kMasterKeySize);
    auto material = std::make_shared<SecretBytes>(StrongKey::kStreamKeySize + StrongKey::kKeyCheckSize);
    if (password.isNull() || master.isNull() || material->isNull())
        return key;
    if (crypto_pwhash(master.data(), size_t(master.size()), reinterpret_cast<const char *>(password.data()),
                      size_t(password.size()), reinterpret_cast<const unsigned char *>(params.salt.constData()),
                      params.limits.opsLimit, size_t(params.limits.memLimit), crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        return key; // out of memory
    }
    if (!subkey(material->data(), StrongKey::kStreamKeySize, kStreamKeyLabel, master)
        || !subkey(material->data() + StrongKey::kStreamKeySize, StrongKey::kKeyCheckSize, kKeyCheckLabel, master)) {
        return key;
    }
    // Only reached when both subkeys were written; any earlier return leaves the key cleared.
    key.m_material = std::move(material);
    return key;
}

StrongKeyCache::StrongKeyCache(Deriver deriver, int capacity)
    : m_deriver(std::move(deriver)), m_capacity(std::max(capacity, 1))
{
}

StrongKeyCache::~StrongKeyCache()
{
    clear();
}

StrongKey StrongKeyCache::keyFor(const QString &text, const StrongKdfParams &params)
{
    m_declinedLast = false;
    SecretBytes wanted = SecretBytes::fromText(text);
    // Drops entries wiped by another holder as it walks; a hit is spliced to the front, so the
    // list stays in order of use.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->key.isCleared()) { // a holder wiped its copy
            it = m_entries.erase(it);
        } else if (it->key.params() == params && it->text.equals(wanted)) {
            m_entries.splice(m_entries.begin(), m_entries, it);
            return m_entries.front().key;
        } else {
            ++it;
        }
    }
    // Asked only on a miss: a slow key already held is returned without asking.
    if (IsUnusuallySlow(params.limits) && m_slowCheck && !m_slowCheck(params.limits)) {
        m_declinedLast = true;
        return {};
    }
    StrongKey key = m_deriver(text, params);
    // keep() ignores a cleared key, so a failed derivation is retried on the next request.
    keep(std::move(wanted), key);
    return key;
}

void StrongKeyCache::insert(const QString &text, const StrongKey &key)
{
    keep(SecretBytes::fromText(text), key);
}

void StrongKeyCache::keep(SecretBytes text, const StrongKey &key)
{
    if (key.isCleared() || text.isNull())
        return;
    m_entries.push_front({std::move(text), key});
    // Dropping the oldest entry does not wipe its key: a job may still be using it;
    // the material goes when its last holder does.
    if (int(m_entries.size()) > m_capacity)
        m_entries.pop_back();
}

StrongKey StrongKeyCache::cached(const QString &typed, const StrongKdfParams &params) const
{
    std::vector<SecretBytes> wanted;
    for (QString &text : StrongKeyTextsToTry(typed)) {
        wanted.push_back(SecretBytes::fromText(text));
        // The plain QString copies are wiped once their SecretBytes copies exist.
        wipeText(text);
    }
    // Most recently used first.
    for (const Entry &entry : m_entries) {
        if (entry.key.isCleared() || entry.key.params() != params)
            continue;
        for (const SecretBytes &text : wanted) {
            if (entry.text.equals(text))
                return entry.key;
        }
    }
    return {};
}

void StrongKeyCache::clear()
{
    for (Entry &entry : m_entries)
        entry.key.wipe();
    m_entries.clear();
}

std::unique_ptr<StrongKeyCache> StrongKeyCache::shareKeys() const
{
    auto shared = std::make_unique<StrongKeyCache>(m_deriver, m_capacity);
    shared->m_slowCheck = m_slowCheck;
    for (const Entry &entry : m_entries) {
        if (entry.key.isCleared())
            continue;
        // The text gets its own buffer; the key shares its material with this store's copy.
        SecretBytes text(entry.text.size());
        if (text.isNull())
            continue;
        std::copy_n(entry.text.data(), entry.text.size(), text.data());
        shared->m_entries.push_back({std::move(text), entry.key});
    }
    return shared;
}

void StrongKeyCache::keepKeysOf(StrongKeyCache &other)
{
    // From the least recently used up, each one going to the front: other's order
    // is kept, ahead of this store's own keys.
    for (auto it = other.m_entries.rbegin(); it != other.m_entries.rend(); ++it) {
        if (it->key.isCleared())
            continue;
        const bool held = std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &entry) {
            return entry.key.params() == it->key.params() && entry.text.equals(it->text);
        });
        if (!held)
            m_entries.push_front({std::move(it->text), it->key});
    }
    // Not wiped: the keys live on here, or in the copies they were shared from.
    other.m_entries.clear();
    while (int(m_entries.size()) > m_capacity)
        m_entries.pop_back();
}
