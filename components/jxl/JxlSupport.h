#pragma once

// Makes "jxl" available to QImageReader. The JPEG XL reader is a static plugin:
// calling this once (any time before reading images) is what links it into the
// program and registers it. Calling it again is harmless.
void ensureJxlFormat();
