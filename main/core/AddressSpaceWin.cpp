/*
 * Reserves, commits and releases address space through VirtualAlloc and VirtualFree.
 */
#include "AddressSpace.h"

#include <windows.h>

namespace kelvane {

void* ReserveAddressSpace(size_t size) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
}

void ReleaseAddressSpace(void* start, size_t) {
    // MEM_RELEASE demands size 0 and frees the whole reservation.
    VirtualFree(start, 0, MEM_RELEASE);
}

bool CommitAddressSpace(char* start, size_t size) {
    return VirtualAlloc(start, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void AdviseHugePages(char*, size_t) {}

} // namespace kelvane
