#pragma once

// Memory the program frees goes back to the allocator with whatever it held: a
// decrypted file's bytes, a decoded picture's rows, a copy of a key. glibc can
// overwrite every block as it is freed, but only when told so at the start of the
// process (its tunables are read before main), and only for blocks that do not go
// to its per-thread cache, which must then be switched off. Large blocks are given
// back to the system on free and need nothing.
//
// Called first in main(), before any thread starts: when the process was not
// started with the wiping allocator, it starts itself again, with the same
// arguments, with glibc.malloc.perturb and glibc.malloc.tcache_count=0 added to
// GLIBC_TUNABLES; in the restarted process the variable is put back as it was, so
// programs started from here do not inherit the setting. Nothing happens where glibc
// is not the allocator (another C library, a sanitizer's or valgrind's allocator),
// when the person chose a perturbation of their own (glibc.malloc.perturb in
// GLIBC_TUNABLES, or MALLOC_PERTURB_; 0 turns it off), or when the restart fails: the
// program then runs as it is, wiping what glibc lets it wipe without a restart (blocks
// too large for the per-thread cache).
void RestartWithWipingAllocator(char **argv);

// True when this process runs with the wiping allocator.
bool FreedMemoryIsWiped();
// False where the allocator is not glibc's (a sanitizer's, valgrind's, another C
// library's): nothing here can make it wipe freed memory.
bool FreedMemoryCanBeWiped();
