#pragma once

#include <cstddef>

// MD5 (RFC 1321), only for the compatible format's key. QCryptographicHash keeps its
// state where it cannot be wiped and libsodium has no MD5, so it is computed here over
// a state this code owns and wipes.

inline constexpr int kMd5Size = 16;

// The digest of size bytes at data. Every intermediate value is overwritten with
// zeros before it returns; digest is the caller's to wipe.
void Md5(const unsigned char *data, std::size_t size, unsigned char digest[kMd5Size]);
