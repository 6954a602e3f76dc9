/*
 * Turns the environment override or the machine's memory into the byte count one store may hold
 * before spilling.
 */
#include "SpillFile.h"

#include "SpillFileShared.h"

#include <algorithm>
#include <cstdlib>

namespace kelvane {

int64_t SpillThreshold() {
    if (const char* set = std::getenv("KELVANE_SPILL_BYTES"); set && *set) {
        char* end = nullptr;
        const long long n = std::strtoll(set, &end, 10);
        if (end && *end == '\0' && n > 0)
            return std::max<int64_t>(4096, n);
    }
    const int64_t limit = std::min<int64_t>(int64_t(1) << 30, EighthOfMemory());
    // An eighth of 64 MiB is 8 MiB, which this raises to 16.
    return std::max<int64_t>(limit, int64_t(16) << 20);
}

} // namespace kelvane
