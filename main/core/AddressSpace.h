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

} // namespace kelvane
