// Address space for large buffers: reserved first, costing no memory, and
// made usable in steps as it fills. One implementation per system.
#pragma once

#include <cstddef>

namespace kelvane {

// size bytes of address space, or null when the system refuses.
void* ReserveAddressSpace(size_t size);
void ReleaseAddressSpace(void* start, size_t size);
// Makes [start, start + size) of a reservation usable for writing; false when
// the system has no memory for it (Windows commits; Linux populates ahead as a
// hint and never fails).
bool CommitAddressSpace(char* start, size_t size);
// A hint that the stretch is best backed by huge pages.
void AdviseHugePages(char* start, size_t size);

// Where the usable part of a reservation should end so that need bytes fit:
// a step ahead of what is usable now, a quarter of it (2 to 8 MiB), so that a
// growing buffer is made usable in few calls; whole 2 MiB units, at most limit.
constexpr size_t kUsableUnit = size_t(2) << 20;
constexpr size_t NextUsableEnd(size_t usable, size_t need, size_t limit) {
    const size_t step = usable / 4 < kUsableUnit       ? kUsableUnit
                        : usable / 4 > 4 * kUsableUnit ? 4 * kUsableUnit
                                                       : usable / 4;
    const size_t want = need > usable + step ? need : usable + step;
    const size_t end = (want + kUsableUnit - 1) / kUsableUnit * kUsableUnit;
    return end < limit ? end : limit;
}

} // namespace kelvane
