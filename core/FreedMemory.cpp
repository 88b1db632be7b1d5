#include "FreedMemory.h"

#include <cstdlib>
#include <string>

#include <sys/prctl.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr char kTunablesVariable[] = "GLIBC_TUNABLES";
// Freed blocks are filled with 0xff, and new ones with 0x00 (the byte's complement):
// no block comes back from malloc with what an earlier holder left in it either.
constexpr char kWipingTunables[] = "glibc.malloc.perturb=255:glibc.malloc.tcache_count=0";
constexpr char kPerturbTunable[] = "glibc.malloc.perturb=";

bool &wipedFlag()
{
    static bool wiped = false;
    return wiped;
}

// Where malloc is not glibc's own, its tunables do nothing.
constexpr bool allocatorIsGlibc()
{
#if !defined(__GLIBC__)
    return false;
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

bool underValgrind()
{
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::string(preload).find("vgpreload") != std::string::npos;
}

} // namespace

void RestartWithWipingAllocator(char **argv)
{
    if (!FreedMemoryCanBeWiped() || !argv || !argv[0])
        return;
    const char *current = std::getenv(kTunablesVariable);
    const std::string tunables = current ? current : "";
    const std::string::size_type ours = tunables.find(kWipingTunables);
    if (ours != std::string::npos) {
        // Restarted: the setting took effect; the variable goes back as it was, and
        // the process is named as it was started (the restart through
        // /proc/self/exe would leave it named "exe" in ps, top and pgrep).
        wipedFlag() = true;
        const std::string started = argv[0];
        ::prctl(PR_SET_NAME, started.substr(started.find_last_of('/') + 1).c_str(), 0, 0, 0);
        std::string before = tunables;
        before.erase(ours, sizeof kWipingTunables - 1);
        if (!before.empty() && before.back() == ':')
            before.pop_back();
        if (before.empty())
            ::unsetenv(kTunablesVariable);
        else
            ::setenv(kTunablesVariable, before.c_str(), 1);
        return;
    }
    // The person's own choice stands (MALLOC_PERTURB_ is glibc's older name for it).
    if (tunables.find(kPerturbTunable) != std::string::npos || std::getenv("MALLOC_PERTURB_"))
        return;
    const std::string wiping = tunables.empty() ? std::string(kWipingTunables)
                                                : tunables + ':' + kWipingTunables;
    if (::setenv(kTunablesVariable, wiping.c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Still here: the restart failed. The variable goes back as it was, and freed
    // blocks are wiped from now on at least where they do not go to the per-thread
    // cache (blocks of up to about a kilobyte are not).
    if (current)
        ::setenv(kTunablesVariable, tunables.c_str(), 1);
    else
        ::unsetenv(kTunablesVariable);
#ifdef __GLIBC__
    ::mallopt(M_PERTURB, 0xff);
#endif
}

bool FreedMemoryIsWiped()
{
    return wipedFlag();
}

bool FreedMemoryCanBeWiped()
{
    return allocatorIsGlibc() && !underValgrind();
}
