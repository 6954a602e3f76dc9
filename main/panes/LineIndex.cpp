#include "LineIndex.h"

#include "ByteBlocks.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

#ifdef __SSE2__
namespace {

// Whole blocks of 64 bytes from p without an LF or CR: where the first block
// that has one begins, or the end of the blocks.
struct SkipBlocksWithoutBreaks {
    template <typename Blocks>
    [[gnu::always_inline]] static const char* Run(const char* p, const char* end) {
        for (; end - p >= 64; p += 64) {
            const BreakMasks m = Blocks::Breaks(p);
            if ((m.lfs | m.crs) != 0)
                break;
        }
        return p;
    }
};

} // namespace
#endif

const char* FindLineBreak(const char* p, const char* end) {
#ifdef __SSE2__
    p = RunWithWidestBlocks<SkipBlocksWithoutBreaks>(p, end);
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned hits =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (hits != 0)
            return p + std::countr_zero(hits);
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

namespace {

constexpr int64_t kNoLine = INT64_MAX;

#ifdef __SSE2__
// The counting part of ReadBreaks, 64 bytes at a time from i while at least
// 64 remain before to: the line breaks are counted, less the LFs that follow
// a CR. Returns where it stopped.
struct CountBreaks64 {
    template <typename Blocks>
    [[gnu::always_inline]] static int64_t Run(const char* data, LineIndex::Mark& s, int64_t i,
                                              int64_t to) {
        int64_t line = s.line;
        int64_t lineStart = s.lineStart;
        // Whether the byte before i is a CR that ended a line.
        uint64_t crCarry = i == lineStart && i > 0 && data[i - 1] == '\r' ? 1 : 0;
        for (; to - i >= 64; i += 64) {
            const BreakMasks m = Blocks::Breaks(data + i);
            const uint64_t breaks = m.lfs | m.crs;
            if (breaks != 0) {
                // An LF right after a CR only completes that CR's line break.
                line += BitCount64(breaks & ~(m.lfs & ((m.crs << 1) | crCarry)));
                lineStart = i + 64 - std::countl_zero(breaks);
            }
            crCarry = m.crs >> 63;
        }
        s.line = line;
        s.lineStart = lineStart;
        return i;
    }
};
#endif

// Reads the line breaks in [s.offset, to) into s. With stopLine, stops right
// after the break that begins that line.
void ReadBreaks(const char* data, LineIndex::Mark& s, int64_t to, int64_t stopLine) {
    // True when the break at `at` begins a line (an LF right after the CR
    // that ended a line only completes that line break).
    const auto lineBreak = [&](int64_t at) {
        if (data[at] == '\n' && at == s.lineStart && at > 0 && data[at - 1] == '\r') {
            s.lineStart = at + 1;
            return false;
        }
        ++s.line;
        s.lineStart = at + 1;
        return true;
    };
    int64_t i = s.offset;
#ifdef __SSE2__
    if (stopLine == kNoLine)
        i = RunWithWidestBlocks<CountBreaks64>(data, s, i, to);
    // Sixteen bytes at a time: the line breaks are counted, less the LFs
    // that follow a CR.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; to - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const unsigned lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        const unsigned crs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        if (stopLine == kNoLine) {
            // An LF right after a CR only completes that CR's line break.
            const unsigned breaks = lfs | crs;
            if (breaks != 0) {
                const unsigned crBefore =
                    (crs << 1) | unsigned(i == s.lineStart && i > 0 && data[i - 1] == '\r');
                s.line += BitCount16(breaks) - BitCount16(lfs & crBefore);
                s.lineStart = i + 32 - std::countl_zero(breaks);
            }
            continue;
        }
        for (unsigned hits = lfs | crs; hits != 0; hits &= hits - 1) {
            const int64_t at = i + std::countr_zero(hits);
            if (lineBreak(at) && s.line >= stopLine) {
                s.offset = at + 1;
                return;
            }
        }
    }
#endif
    for (; i < to; ++i) {
        if ((data[i] == '\n' || data[i] == '\r') && lineBreak(i) && s.line >= stopLine) {
            s.offset = i + 1;
            return;
        }
    }
    s.offset = to;
}

} // namespace

void LineIndex::Append(const ByteWindow& bytes, int64_t size) {
    if (m_bytes.Source() != bytes.Source())
        m_bytes = bytes;
    m_size = size;
    while (m_tail.offset < m_size) {
        const int64_t boundary = int64_t(m_marks.size()) * kStretch;
        Read(m_tail, std::min(boundary, m_size), kNoLine);
        if (m_tail.offset == boundary)
            m_marks.push_back(m_tail);
    }
}

void LineIndex::Read(Mark& s, int64_t to, int64_t stopLine) const {
    while (s.offset < to) {
        const int64_t end = std::min(to, s.offset + ByteWindow::kSpan / 2);
        const char* data = m_bytes.Base(s.offset - 1, end);
        if (!data)
            throw std::bad_alloc();
        const int64_t before = s.line;
        ReadBreaks(data, s, end, stopLine);
        if (stopLine != kNoLine && s.line >= stopLine && s.line > before)
            return;
    }
}

// The latest reading that stands at or before line's start.
LineIndex::Mark LineIndex::Nearest(int64_t line) const {
    const auto it = std::partition_point(m_marks.begin(), m_marks.end(),
                                         [line](const Mark& m) { return m.line <= line; });
    const Mark& mark = it == m_marks.begin() ? m_marks.front() : *(it - 1);
    if (m_recent.line <= line && m_recent.offset > mark.offset && m_recent.offset <= m_size)
        return m_recent;
    return mark;
}

int64_t LineIndex::Start(int64_t line) const {
    if (line <= 0)
        return 0;
    if (line > m_tail.line)
        return m_size;
    Mark s = Nearest(line);
    if (s.line < line)
        Read(s, m_size, line);
    // An LF right after the CR that began the line belongs to that CR.
    if (s.offset == s.lineStart && s.lineStart < m_size && At(s.lineStart) == '\n' &&
        At(s.lineStart - 1) == '\r') {
        ++s.lineStart;
        ++s.offset;
    }
    m_recent = s;
    return s.lineStart;
}

int64_t LineIndex::End(int64_t line) const {
    if (line >= m_tail.line)
        return m_size;
    const int64_t next = Start(line + 1);
    // An LF after a CR always joins it: the line break is both bytes.
    if (next >= 2 && At(next - 1) == '\n' && At(next - 2) == '\r')
        return next - 2;
    return next - 1;
}

int64_t LineIndex::LineOf(int64_t offset) const {
    if (offset >= m_size)
        return m_tail.line;
    if (offset <= 0)
        return 0;
    Mark s = m_marks[std::min(size_t(offset / kStretch), m_marks.size() - 1)];
    if (m_recent.offset <= offset && m_recent.offset > s.offset)
        s = m_recent;
    Read(s, offset, kNoLine);
    m_recent = s;
    if (At(offset) == '\n' && At(offset - 1) == '\r' && s.lineStart == offset)
        return s.line - 1;
    return s.line;
}
