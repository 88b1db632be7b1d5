#pragma once

// Makes "heic", "heif" and "avif" available to QImageReader. The HEIF reader is a
// static plugin: calling this once (any time before reading images) is what links
// it into the program and registers it. Calling it again is harmless.
void ensureHeifFormats();
