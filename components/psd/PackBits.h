#pragma once

#include <span>

// Expands one PackBits-compressed row into `row`. Succeeds only when `packed`
// fills `row` exactly: a run that would overflow the row or read past the end
// of `packed` marks the row as corrupt. No-op codes (0x80) are accepted
// anywhere, including after the row is full, as some writers pad rows with them.
bool unpackBitsRow(std::span<const unsigned char> packed, std::span<unsigned char> row);
