#include "LineIndex.h"

#include "AddressSpace.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <system_error>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
constexpr int64_t kReserve = int64_t(1) << 36; // 64 GiB of address space, not memory
constexpr int64_t kHugePage = int64_t(2) << 20;

int64_t RoundUp(int64_t n, int64_t unit) {
    return (n + unit - 1) / unit * unit;
}
} // namespace

ByteStore::~ByteStore() {
    Clear();
}

bool ByteStore::Reserve() {
    // Under a limit on the address space, a smaller reservation (the bytes
    // never move, so it cannot grow later).
    for (m_reserve = kReserve; m_reserve >= kHugePage; m_reserve /= 4) {
        m_mapping = kelvane::ReserveAddressSpace(size_t(m_reserve + kHugePage));
        if (m_mapping)
            break;
    }
    if (!m_mapping)
        return false;
    // No huge pages here: where the system compacts memory to make them,
    // making a step usable could stall the window for 100 ms and more.
    m_data = reinterpret_cast<char*>(
        RoundUp(int64_t(reinterpret_cast<uintptr_t>(m_mapping)), kHugePage));
    return true;
}

// Waits for the step made usable on the worker, if any, and counts it in.
void ByteStore::TakeStepAhead() {
    if (!m_ahead.valid())
        return;
    if (m_ahead.get())
        m_capacity = m_aheadEnd;
}

bool ByteStore::Append(std::string_view bytes) {
    const int64_t need = m_size + int64_t(bytes.size());
    if (!m_mapping && !Reserve())
        return false;
    if (need > m_reserve)
        return false;
    // Memory is made usable in growing steps, a whole step in one call,
    // instead of one page fault per page as the bytes are written.
    if (need > m_capacity)
        TakeStepAhead();
    if (need > m_capacity) {
        const auto commit =
            int64_t(kelvane::NextUsableEnd(size_t(m_capacity), size_t(need), size_t(m_reserve)));
        if (!kelvane::CommitAddressSpace(m_data + m_capacity, size_t(commit - m_capacity)))
            return false;
        m_capacity = commit;
    }
    if (!bytes.empty())
        std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size = need;
    // The next step is readied on a worker once this one is half full, so
    // that making memory usable (the system zeroes every page) runs beside
    // the window's work instead of inside it.
    const auto next =
        int64_t(kelvane::NextUsableEnd(size_t(m_capacity), size_t(m_capacity), size_t(m_reserve)));
    if (!m_ahead.valid() && m_capacity - m_size < (next - m_capacity) / 2 && next > m_capacity) {
        m_aheadEnd = next;
        char* from = m_data + m_capacity;
        const size_t size = size_t(m_aheadEnd - m_capacity);
        try {
            m_ahead = std::async(std::launch::async,
                                 [from, size] { return kelvane::CommitAddressSpace(from, size); });
        } catch (const std::system_error&) {
            // No thread to be had: the step is made usable here when it is needed.
        }
    }
    return true;
}

void ByteStore::Clear() {
    if (m_ahead.valid())
        m_ahead.wait(); // the worker touches the reservation
    m_ahead = {};
    if (m_mapping)
        kelvane::ReleaseAddressSpace(m_mapping, size_t(m_reserve + kHugePage));
    m_mapping = nullptr;
    m_data = nullptr;
    m_size = m_capacity = 0;
}

// Sixteen bytes at a time where the processor allows: this runs over every
// byte of the output as it arrives.
int64_t CountLineBreaks(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    int64_t n = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        // Each byte lane counts its hits down from zero (a hit compares as
        // -1) for at most 255 blocks, then the lanes are summed.
        __m128i lanes = _mm_setzero_si128();
        for (int block = 0; block < 255 && end - p >= 16; ++block, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_add_epi8(lanes, _mm_cmpeq_epi8(v, lf));
            lanes = _mm_add_epi8(lanes, _mm_cmpeq_epi8(v, cr));
        }
        const __m128i counts =
            _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), lanes), _mm_setzero_si128());
        n += _mm_cvtsi128_si64(counts) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(counts, counts));
    }
#endif
    for (; p < end; ++p)
        n += (*p == '\n') | (*p == '\r');
    return n;
}

void LineIndex::Reserve(int64_t lines) {
    const size_t want = m_starts.size() + size_t(lines);
    if (want > m_starts.capacity())
        m_starts.reserve(std::max(want, m_starts.capacity() * 2));
}

void LineIndex::Append(std::string_view all, int64_t oldSize) {
    const char* data = all.data();
    const int64_t size = int64_t(all.size());
    int64_t i = oldSize;
    // An LF right after a CR that ended a line joins that line break.
    if (i < size && i > 0 && data[i] == '\n' && data[i - 1] == '\r' && m_starts.back() == i)
        m_starts.back() = ++i;
    int64_t joined = -1; // an LF taken with the CR before it
    const auto lineBreak = [&](int64_t at) {
        if (at == joined)
            return;
        if (data[at] == '\r' && at + 1 < size && data[at + 1] == '\n')
            joined = ++at;
        m_starts.push_back(at + 1);
    };
#ifdef __SSE2__
    // Sixteen bytes at a time: most blocks hold no line break at all.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; size - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        unsigned hits =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        for (; hits != 0; hits &= hits - 1)
            lineBreak(i + std::countr_zero(hits));
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\r')
            lineBreak(i);
    }
}

int64_t LineEnd(std::string_view all, const std::vector<int64_t>& starts, int64_t line) {
    if (line + 1 >= int64_t(starts.size()))
        return int64_t(all.size());
    const int64_t next = starts[size_t(line + 1)];
    if (next - 2 >= starts[size_t(line)] && all[size_t(next - 1)] == '\n' &&
        all[size_t(next - 2)] == '\r')
        return next - 2;
    return next - 1;
}

int64_t LineIndex::End(std::string_view all, int64_t line) const {
    return LineEnd(all, m_starts, line);
}

int64_t LineIndex::LineOf(int64_t offset) const {
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    return std::max<int64_t>(0, int64_t(it - m_starts.begin()) - 1);
}
