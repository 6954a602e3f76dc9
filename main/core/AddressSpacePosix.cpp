#include "AddressSpace.h"

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace kelvane {

void* ReserveAddressSpace(size_t size) {
    // NORESERVE: the address space costs no memory until it is written.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void ReleaseAddressSpace(void* start, size_t size) {
    ::munmap(start, size);
}

bool CommitAddressSpace(char* start, size_t size) {
    // Older kernels lack MADV_POPULATE_WRITE; the pages then fault in as written.
    ::madvise(start, size, MADV_POPULATE_WRITE);
    return true;
}

void AdviseHugePages(char* start, size_t size) {
    ::madvise(start, size, MADV_HUGEPAGE); // a hint: fine if THP is off
}

} // namespace kelvane
