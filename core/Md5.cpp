/*
 * Computes an MD5 digest in one call. Whole 64-byte blocks of the input go straight through
 * transform. The tail is then padded in the State's own block buffer and run through once or twice
 * more. State carries the chaining values from block to block, and each call starts from a fresh
 * State. The state and transform's working variables are zeroed before returning.
 */
#include "Md5.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>

namespace {

// Per-step shift amounts and sine-derived constants of RFC 1321, section 3.4.
constexpr std::uint8_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

struct State {
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::uint32_t x[16] = {};
    unsigned char block[64] = {};
};

std::uint32_t rotateLeft(std::uint32_t v, int n)
{
    return (v << n) | (v >> (32 - n));
}

void transform(State &s, const unsigned char *block)
{
    // Loads the block as sixteen little-endian words.
    for (int i = 0; i < 16; ++i) {
        s.x[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8
            | std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
    }
    std::uint32_t a = s.h[0], b = s.h[1], c = s.h[2], d = s.h[3];
    // Sixty-four steps in four groups of sixteen; each group has its own mixing function and its
    // own order of picking message words.
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        int g = 0;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t next = b + rotateLeft(a + f + kSine[i] + s.x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding onto the previous chaining values, rather than replacing them, is what links one
    // block to the next.
    s.h[0] += a;
    s.h[1] += b;
    s.h[2] += c;
    s.h[3] += d;
    // The working variables held key-dependent values too.
    sodium_memzero(&a, sizeof a);
    sodium_memzero(&b, sizeof b);
    sodium_memzero(&c, sizeof c);
    sodium_memzero(&d, sizeof d);
}

} // namespace

void Md5(const unsigned char *data, std::size_t size, unsigned char digest[kMd5Size])
{
    State s;
    std::size_t done = 0;
    // The unsigned subtraction cannot wrap, because done never passes size; for size 130 this runs
    // two blocks and leaves rest 2.
    for (; size - done >= 64; done += 64)
        transform(s, data + done);
    // The rest, a one bit, zeros, and the length in bits, in one or two blocks.
    const std::size_t rest = size - done;
    if (rest > 0)
        std::memcpy(s.block, data + done, rest);
    s.block[rest] = 0x80;
    // From 56 on, the eight length bytes no longer fit after the marker byte. This block then goes
    // out as it is, and a zeroed second block carries the length; a tail of 55 bytes still fits in
    // one block.
    if (rest >= 56) {
        transform(s, s.block);
        std::memset(s.block, 0, sizeof s.block);
    }
    const std::uint64_t bits = std::uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i)
        s.block[56 + i] = static_cast<unsigned char>(bits >> (8 * i));
    transform(s, s.block);
    // Writes the chaining values out low byte first, so h[0] gives digest bytes 0 to 3.
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<unsigned char>(s.h[i / 4] >> (8 * (i % 4)));
    sodium_memzero(&s, sizeof s);
}
