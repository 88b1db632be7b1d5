/*
 * Expands one PackBits row by walking signed control bytes: a code of 0 to 127 copies that many
 * plus one literal bytes, and a code of -1 to -127 repeats the next byte one minus code times.
 */
#include "PackBits.h"

#include <cstring>

bool unpackBitsRow(std::span<const unsigned char> packed, std::span<unsigned char> row)
{
    size_t in = 0;
    size_t out = 0;
    while (in < packed.size()) {
        const int code = static_cast<signed char>(packed[in++]);
        if (code >= 0) {
            const size_t count = size_t(code) + 1;
            if (count > packed.size() - in || count > row.size() - out)
                return false;
            std::memcpy(row.data() + out, packed.data() + in, count);
            in += count;
            out += count;
        } else if (code != -128) {
            // Code -3 gives count 4, so the following byte is written four times.
            const size_t count = size_t(1 - code);
            if (in == packed.size() || count > row.size() - out)
                return false;
            std::memset(row.data() + out, packed[in++], count);
            out += count;
        }
    }
    // Packed data that ends early leaves the row partly filled, which counts as failure.
    return out == row.size();
}
