#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>

// RC4 key stream, written here because no maintained library offers RC4 outside
// OpenSSL's legacy provider. The state carries across apply() calls, so a file can
// be processed in chunks with the same bytes as one whole-buffer pass. The state
// (which gives the key back) is overwritten with zeros when the object goes; it is
// neither copied nor moved, so no copy of it is left behind.
class Rc4
{
public:
    // From the key schedule input itself.
    explicit Rc4(const QByteArray &key);
    // For a password's code-page bytes: the key schedule input is the first 5 bytes
    // of their MD5 digest (a 40-bit key) followed by 11 zero bytes. Digest and key
    // are wiped once the state is set up.
    static Rc4 forPassword(const QByteArray &passwordBytes);
    ~Rc4();
    Rc4(const Rc4 &) = delete;
    Rc4 &operator=(const Rc4 &) = delete;

    // XORs n bytes in place with the next n key stream bytes.
    void apply(char *data, qint64 n);

    // The key schedule input forPassword uses, as ordinary bytes: for tests that
    // check it against other tools.
    static QByteArray keyFromPassword(const QByteArray &passwordBytes);

private:
    struct PasswordBytes {
        const QByteArray &bytes;
    };
    explicit Rc4(PasswordBytes password);
    void schedule(const unsigned char *key, int size);

    // Entries hold byte values; 32-bit cells run about 15% faster than byte cells
    // (no partial-register loads and stores in the hot loop).
    std::array<std::uint32_t, 256> m_s{};
    std::uint8_t m_i = 0;
    std::uint8_t m_j = 0;
};
