/*
 * Builds an RC4 state either from raw key-schedule bytes or from a password's MD5-derived 40-bit
 * key, then XORs data with its key stream. Each temporary digest or key buffer is zeroed once
 * schedule has consumed it.
 */
#include "Rc4.h"

#include "Md5.h"

#include <sodium.h>

#include <utility>

namespace {

constexpr int kKeyScheduleSize = 16;
constexpr int kKeyBytes = 5;

// The key schedule input for a password into key, which the caller wipes.
void passwordKey(const QByteArray &passwordBytes, unsigned char key[kKeyScheduleSize])
{
    unsigned char digest[kMd5Size];
    Md5(reinterpret_cast<const unsigned char *>(passwordBytes.constData()), std::size_t(passwordBytes.size()), digest);
    // Bytes 5 to 15 are zero whatever the password.
    for (int k = 0; k < kKeyScheduleSize; ++k)
        key[k] = k < kKeyBytes ? digest[k] : 0;
    sodium_memzero(digest, sizeof digest);
}

} // namespace

Rc4::Rc4(const QByteArray &key)
{
    schedule(reinterpret_cast<const unsigned char *>(key.constData()), int(key.size()));
}

Rc4::Rc4(PasswordBytes password)
{
    unsigned char key[kKeyScheduleSize];
    passwordKey(password.bytes, key);
    schedule(key, kKeyScheduleSize);
    sodium_memzero(key, sizeof key);
}

// Returning a prvalue builds the object in the caller's place, which is why this compiles with
// copy and move deleted. The tag struct keeps this path apart from the raw-key constructor, which
// takes the same QByteArray type.
Rc4 Rc4::forPassword(const QByteArray &passwordBytes)
{
    return Rc4(PasswordBytes{passwordBytes});
}

Rc4::~Rc4()
{
    sodium_memzero(m_s.data(), sizeof m_s);
    sodium_memzero(&m_i, sizeof m_i);
    sodium_memzero(&m_j, sizeof m_j);
}

void Rc4::schedule(const unsigned char *key, int size)
{
    for (int k = 0; k < 256; ++k)
        m_s[k] = std::uint32_t(k);
    // An empty key leaves the identity permutation, so the key stream then depends on no key at
    // all.
    if (size <= 0)
        return;
    std::uint8_t j = 0;
    for (int k = 0; k < 256; ++k) {
        // j wraps in 8 bits, and k % size repeats a 16-byte key sixteen times over the 256 steps.
        j = std::uint8_t(j + m_s[k] + key[k % size]);
        std::swap(m_s[k], m_s[j]);
    }
    sodium_memzero(&j, sizeof j);
}

void Rc4::apply(char *data, qint64 n)
{
    // Locals keep the loop in registers; this is the hot path for whole files.
    auto s = m_s;
    std::uint8_t i = m_i;
    std::uint8_t j = m_j;
    auto *p = reinterpret_cast<std::uint8_t *>(data);
    for (qint64 k = 0; k < n; ++k) {
        i = std::uint8_t(i + 1);
        const std::uint32_t si = s[i];
        j = std::uint8_t(j + si);
        const std::uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        p[k] ^= std::uint8_t(s[std::uint8_t(si + sj)]);
    }
    // Writing the table and counters back lets the next call continue the same stream.
    m_s = s;
    m_i = i;
    m_j = j;
    // The copy on the stack is as telling as the state itself.
    sodium_memzero(s.data(), sizeof s);
    sodium_memzero(&j, sizeof j);
}

QByteArray Rc4::keyFromPassword(const QByteArray &passwordBytes)
{
    unsigned char key[kKeyScheduleSize];
    passwordKey(passwordBytes, key);
    const QByteArray bytes(reinterpret_cast<const char *>(key), kKeyScheduleSize);
    sodium_memzero(key, sizeof key);
    return bytes;
}
