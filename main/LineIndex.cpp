/*
 * Keeps growing text in one block that never moves, and finds its lines by offset. ByteStore
 * reserves a large address range on the first append and raises its usable capacity in steps.
 * LineIndex owns no text: it holds line start offsets, and its callers pass the whole text in
 * again. Append must therefore see each new stretch once, in order, before End or LineOf is asked
 * about it.
 */
#include "LineIndex.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {
constexpr int64_t kReserve = int64_t(1) << 36; // 64 GiB of address space, not memory
constexpr int64_t kCommitStep = int64_t(1) << 20;
} // namespace

ByteStore::~ByteStore() {
    Clear();
}

bool ByteStore::Append(std::string_view bytes) {
    const int64_t need = m_size + int64_t(bytes.size());
    if (!m_data) {
        // Under a limit on the address space, a smaller reservation (the bytes
        // never move, so it cannot grow later).
        for (m_reserve = kReserve; !m_data && m_reserve >= kCommitStep; m_reserve /= 4) {
#ifdef _WIN32
            m_data = static_cast<char*>(
                VirtualAlloc(nullptr, size_t(m_reserve), MEM_RESERVE, PAGE_READWRITE));
#else
            // Untouched pages of the reservation cost no memory.
            void* p = mmap(nullptr, size_t(m_reserve), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            m_data = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
#endif
            // Leaving before the loop divides again keeps m_reserve equal to the mapped length,
            // which munmap needs later.
            if (m_data)
                break;
        }
        if (!m_data)
            return false;
    }
    // A refused append leaves the stored bytes and m_size as they were.
    if (need > m_reserve)
        return false;
    if (need > m_capacity) {
        // Rounds up to whole steps: a need of 1,048,577 bytes gives 2 MiB, capped at the
        // reservation.
        const int64_t commit =
            std::min(m_reserve, (need + kCommitStep - 1) / kCommitStep * kCommitStep);
#ifdef _WIN32
        if (!VirtualAlloc(m_data + m_capacity, size_t(commit - m_capacity), MEM_COMMIT,
                          PAGE_READWRITE))
            return false;
#endif
        m_capacity = commit;
    }
    if (!bytes.empty())
        std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size = need;
    return true;
}

void ByteStore::Clear() {
    if (m_data) {
#ifdef _WIN32
        VirtualFree(m_data, 0, MEM_RELEASE);
#else
        munmap(m_data, size_t(m_reserve));
#endif
    }
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void LineIndex::Reserve(int64_t lines) {
    const size_t want = m_starts.size() + size_t(lines);
    // At least doubling keeps many small reservations from copying the array each time.
    if (want > m_starts.capacity())
        m_starts.reserve(std::max(want, m_starts.capacity() * 2));
}

void LineIndex::Append(std::string_view all, int64_t oldSize) {
    const char* data = all.data();
    const char* end = data + all.size();
    const char* p = data + oldSize;
    // An LF right after a CR that ended a line joins that line break.
    if (p < end && p > data && *p == '\n' && p[-1] == '\r' && m_starts.back() == p - data) {
        m_starts.back() = p - data + 1;
        ++p;
    }
    const auto findCr = [end](const char* from) {
        const void* hit = std::memchr(from, '\r', size_t(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    };
    // The next CR is remembered across LF hits, so text with few CRs isn't rescanned for every
    // line.
    const char* cr = findCr(p);
    while (p < end) {
        const void* lf = std::memchr(p, '\n', size_t(cr - p));
        const char* hit = lf ? static_cast<const char*>(lf) : cr;
        if (hit == end)
            break;
        if (hit == cr) {
            if (hit + 1 < end && hit[1] == '\n')
                ++hit;
            cr = findCr(hit + 1);
        }
        p = hit + 1;
        m_starts.push_back(p - data);
    }
}

int64_t LineIndex::End(std::string_view all, int64_t line) const {
    if (line + 1 >= Count())
        return int64_t(all.size());
    const int64_t next = m_starts[size_t(line + 1)];
    if (next - 2 >= m_starts[size_t(line)] && all[size_t(next - 1)] == '\n' &&
        all[size_t(next - 2)] == '\r')
        return next - 2;
    return next - 1;
}

int64_t LineIndex::LineOf(int64_t offset) const {
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    return std::max<int64_t>(0, int64_t(it - m_starts.begin()) - 1);
}
