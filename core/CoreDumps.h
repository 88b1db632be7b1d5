#pragma once

// A core file of this process would hold whatever decrypted image is in memory at
// the time. Marks the process not dumpable (which also keeps other processes of the
// same user from reading its memory through /proc) and sets the core size limit to
// 0, for good. True when both took effect.
bool disableCoreDumps();
