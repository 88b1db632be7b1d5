#pragma once

#include <QtGlobal>

// The one bound on what an image may cost, kept below all its users: the most memory
// one decoded image may take, which is also the largest image file read, and the
// longest image a protected file may decrypt to for showing. A header claiming more
// (a damaged or hostile file) is refused before anything is allocated for it.
inline constexpr int kImageMemoryLimitMb = 512;
inline constexpr qint64 kLargestImageBytes = qint64(kImageMemoryLimitMb) * 1024 * 1024;
