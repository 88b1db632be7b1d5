#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>

// RC4 key stream, written here because no maintained library offers RC4 outside
// OpenSSL's legacy provider. The state carries across apply() calls, so a file can
// be processed in chunks with the same bytes as one whole-buffer pass.
class Rc4
{
public:
    explicit Rc4(const QByteArray &key);
    // XORs n bytes in place with the next n key stream bytes.
    void apply(char *data, qint64 n);

    // The key schedule input for a password: the first 5 bytes of its MD5 digest
    // (a 40-bit key) followed by 11 zero bytes.
    static QByteArray keyFromPassword(const QByteArray &passwordBytes);

private:
    // Entries hold byte values; 32-bit cells run about 15% faster than byte cells
    // (no partial-register loads and stores in the hot loop).
    std::array<std::uint32_t, 256> m_s{};
    std::uint8_t m_i = 0;
    std::uint8_t m_j = 0;
};
