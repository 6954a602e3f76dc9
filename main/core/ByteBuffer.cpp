/*
 * Grows one contiguous byte buffer in two stages: first a heap block, then, once an append would
 * pass kLargeThreshold, a huge-page-aligned stretch of reserved address space. A writer asks
 * PrepareAppend for room, fills it and reports the count through CommitAppend; append does all
 * three. In the large stage EnsureResident commits memory ahead of the writes, and ReserveLarge
 * moves the bytes only when the capacity runs out.
 */
#include "ByteBuffer.h"

#include "AddressSpace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace kelvane {

namespace {

constexpr size_t kHugePage = 2 * 1024 * 1024;

size_t RoundUp(size_t n, size_t unit) {
    return (n + unit - 1) / unit * unit;
}

} // namespace

ByteBuffer::~ByteBuffer() {
    Release();
}

// The members start out empty, so the Release in the assignment finds nothing to free.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : m_reserve(other.m_reserve) {
    *this = std::move(other);
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    // Without this check a self-move would release the contents before taking them over.
    if (this != &other) {
        Release();
        m_reserve = other.m_reserve;
        m_heap = std::move(other.m_heap);
        m_heapCapacity = std::exchange(other.m_heapCapacity, 0);
        m_large = std::exchange(other.m_large, nullptr);
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_mappingSize = std::exchange(other.m_mappingSize, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_resident = std::exchange(other.m_resident, 0);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void ByteBuffer::Release() {
    if (m_mapping)
        ReleaseAddressSpace(m_mapping, m_mappingSize);
    m_mapping = nullptr;
    m_large = nullptr;
    m_mappingSize = m_capacity = m_resident = m_size = 0;
    m_heap.reset();
    m_heapCapacity = 0;
}

void ByteBuffer::clear() {
    Release();
}

// A buffer that has gone large stays in its mapping, and m_resident stands, so refilling up to
// there commits nothing.
void ByteBuffer::Reuse() {
    m_size = 0;
}

// Moves the contents into a new mapping with room for at least needed bytes.
bool ByteBuffer::ReserveLarge(size_t needed) {
    const size_t minimum = RoundUp(needed, kHugePage);
    // Each refusal halves the request down to minimum: with a 64 GiB reserve and 3 MiB needed, it
    // tries 64, 32, 16 GiB and so on, ending at 4 MiB.
    for (size_t want = std::max({RoundUp(m_reserve, kHugePage), 2 * m_capacity, minimum});;
         want = std::max(minimum, RoundUp(want / 2, kHugePage))) {
        // Aligning the start can skip almost one huge page; the extra one keeps want bytes
        // available behind it.
        const size_t mappingSize = want + kHugePage;
        void* mapping = ReserveAddressSpace(mappingSize);
        if (!mapping) {
            if (want == minimum)
                return false;
            continue;
        }
        // Huge pages need a start on a huge-page boundary.
        auto start =
            reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(mapping), kHugePage));
        AdviseHugePages(start, want);
        // This view points into the old storage, which therefore has to outlive the copy below.
        const std::string_view old = view();
        // What the contents need is made usable before anything moves.
        const size_t resident = std::min(want, RoundUp(std::max(old.size(), kHugePage), kHugePage));
        // On failure only the new mapping goes; the members still describe the old contents.
        if (!CommitAddressSpace(start, resident)) {
            ReleaseAddressSpace(mapping, mappingSize);
            return false;
        }
        char* oldLarge = m_large;
        void* oldMapping = m_mapping;
        size_t oldMappingSize = m_mappingSize;
        m_large = start;
        m_mapping = mapping;
        m_mappingSize = mappingSize;
        m_capacity = want;
        m_resident = resident;
        if (!old.empty())
            std::memcpy(m_large, old.data(), old.size());
        m_size = old.size();
        if (oldLarge) {
            ReleaseAddressSpace(oldMapping, oldMappingSize);
        } else {
            m_heap.reset();
            m_heapCapacity = 0;
        }
        return true;
    }
}

// Makes the bytes up to end usable in one call, a step ahead, instead of
// one page fault per page as they are written.
void ByteBuffer::EnsureResident(size_t end) {
    if (end <= m_resident)
        return;
    const size_t target = NextUsableEnd(m_resident, end, m_capacity);
    if (!CommitAddressSpace(m_large + m_resident, target - m_resident))
        throw std::bad_alloc();
    m_resident = target;
}

char* ByteBuffer::PrepareAppend(size_t n) {
    if (!m_large && m_size + n > kLargeThreshold)
        ReserveLarge(m_size + n); // if it fails, the heap block keeps growing
    if (m_large) {
        if (m_size + n > m_capacity && !ReserveLarge(m_size + n))
            throw std::bad_alloc();
        EnsureResident(m_size + n);
        return m_large + m_size;
    }
    if (m_size + n > m_heapCapacity) {
        // Doubling keeps repeated small appends cheap, while a big one gets its exact size: 10000
        // bytes after a full 4096 give 14096, not 8192.
        const size_t capacity = std::max({m_size + n, 2 * m_heapCapacity, size_t(4096)});
        std::unique_ptr<char[]> larger(new char[capacity]); // reads overwrite it: not zeroed
        if (m_size > 0)
            std::memcpy(larger.get(), m_heap.get(), m_size);
        m_heap = std::move(larger);
        m_heapCapacity = capacity;
    }
    return m_heap.get() + m_size;
}

// n must not exceed the room last prepared, as nothing here checks it.
void ByteBuffer::CommitAppend(size_t n) {
    m_size += n;
}

void ByteBuffer::append(const char* bytes, size_t n) {
    if (n == 0)
        return;
    char* dst = PrepareAppend(n);
    // bytes must not point into this buffer, because PrepareAppend may just have freed the old
    // storage.
    std::memcpy(dst, bytes, n);
    CommitAppend(n);
}

} // namespace kelvane
