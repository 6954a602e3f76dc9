#include "RowIndex.h"

#include "ByteBlocks.h"
#include "LineIndex.h"

#include <algorithm>
#include <bit>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef __SSE2__
namespace {

// The lines of CountShortAsciiLines 64 bytes at a time, from i (where the
// line that begins at lineStart is still open) while whole blocks fit.
// Returns where it stopped.
struct CountShortLines64 {
    template <typename Blocks>
    [[gnu::always_inline]] static int64_t Run(const char* data, int64_t i, int64_t stop,
                                              int64_t maxColumns, int64_t& lines,
                                              int64_t& lineStart) {
        for (; stop - i >= 64; i += 64) {
            const BreakMasks m = Blocks::Breaks(data + i);
            const uint64_t breaks = m.lfs | m.crs;
            if ((breaks | Blocks::Printable(data + i)) != ~uint64_t(0))
                break;
            if (breaks == 0) {
                if (i + 64 - lineStart > maxColumns)
                    break;
                continue;
            }
            // Only the line that began before the block may not fit.
            if (i + std::countr_zero(breaks) - lineStart > maxColumns)
                break;
            const uint64_t crBefore = (m.crs << 1) | uint64_t(i > 0 && data[i - 1] == '\r');
            lines += BitCount64(breaks & ~(m.lfs & crBefore));
            lineStart = i + 64 - std::countl_zero(breaks);
        }
        return i;
    }
};

} // namespace
#endif

int64_t CountShortAsciiLines(const char* data, int64_t& pos, int64_t stop, int64_t maxColumns) {
    int64_t lines = 0;
    int64_t lineStart = pos;
    // False when the line that the break at `at` ends does not fit.
    const auto lineBreak = [&](int64_t at) {
        if (at - lineStart > maxColumns)
            return false;
        // An LF right after the CR that ended a line belongs to that CR.
        if (data[at] == '\n' && at == lineStart && at > 0 && data[at - 1] == '\r') {
            lineStart = at + 1;
            return true;
        }
        ++lines;
        lineStart = at + 1;
        return true;
    };
    int64_t i = pos;
#ifdef __SSE2__
    // Sixteen bytes at a time: the line breaks, and whether anything but
    // printable ASCII and line breaks is there.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i flip = _mm_set1_epi8(char(0x80));
    const __m128i below = _mm_set1_epi8(char((0x20 ^ 0x80) - 1));
    const __m128i above = _mm_set1_epi8(char((0x7E ^ 0x80) + 1));
    // Rows of at least 64 columns: 64 bytes at a time while every line that
    // begins in them fits and nothing but printable ASCII and line breaks is
    // there; the block where that stops is read sixteen bytes at a time.
    if (maxColumns >= 64)
        i = RunWithWidestBlocks<CountShortLines64>(data, i, stop, maxColumns, lines, lineStart);
    for (; stop - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const unsigned breaks =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        const __m128i s = _mm_xor_si128(v, flip);
        const unsigned printable = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(s, below), _mm_cmplt_epi8(s, above))));
        const unsigned other = ~(breaks | printable) & 0xFFFFu;
        if (other == 0 && breaks != 0 && maxColumns >= 16) {
            // Every line that begins in the block is shorter than a row:
            // only the first one may not fit. LFs right after a CR only
            // complete its line break.
            if (i + std::countr_zero(breaks) - lineStart > maxColumns) {
                pos = lineStart;
                return lines;
            }
            const unsigned lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
            const unsigned crs = breaks & ~lfs;
            const unsigned crBefore = (crs << 1) | unsigned(i > 0 && data[i - 1] == '\r');
            lines += BitCount16(breaks) - BitCount16(lfs & crBefore);
            lineStart = i + 32 - std::countl_zero(breaks);
            continue;
        }
        const unsigned usable = other == 0 ? 0xFFFFu : (1u << std::countr_zero(other)) - 1;
        for (unsigned hits = breaks & usable; hits != 0; hits &= hits - 1) {
            if (!lineBreak(i + std::countr_zero(hits))) {
                pos = lineStart;
                return lines;
            }
        }
        if (other != 0 || i + 16 - lineStart > maxColumns) {
            pos = lineStart;
            return lines;
        }
    }
#endif
    for (; i < stop; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == '\n' || c == '\r') {
            if (!lineBreak(i))
                break;
        } else if (c < 0x20 || c > 0x7E || i + 1 - lineStart > maxColumns) {
            break;
        }
    }
    pos = lineStart;
    return lines;
}

namespace {

struct NoRows {
    bool operator()(const RowPoint&, int64_t, int64_t) const { return true; }
};

// Counts on from s through [s.st.pos, stop): lines that end before stop
// whole, and the line that reaches stop up to it (size is the end of what
// has arrived). onRow(s, offset, row) runs where row `row` of s.line begins
// (0 at its start) and returns false to stop there. False when it did, or
// when a count stopped before a character whose advance is not measured.
template <typename OnRow>
bool Advance(const WrapContext& whole, RowPoint& s, int64_t stop, int64_t size, OnRow&& onRow) {
    constexpr bool counting = std::is_same_v<std::decay_t<OnRow>, NoRows>;
    const int64_t pitch = whole.advances->AsciiPitch();
    while (s.st.pos < stop) {
        // What this turn reads: the byte before, and up to a stretch ahead.
        const int64_t reach = std::min(stop, s.st.pos + ByteWindow::kSpan / 2);
        const WrapContext ctx = whole.Reaching(s.st.pos - 1, reach);
        const char* data = ctx.data;
        if (s.st.pos == s.lineStart) {
            // An LF right after the CR that ended the line before belongs to it.
            if (s.st.pos > 0 && data[s.st.pos] == '\n' && data[s.st.pos - 1] == '\r') {
                ++s.st.pos;
                ++s.lineStart;
                continue;
            }
            if constexpr (counting) {
                // Short lines of ASCII in one pitch take a row each.
                if (pitch > 0) {
                    const int64_t columns = std::max<int64_t>(1, ctx.width / pitch);
                    const int64_t lines = CountShortAsciiLines(data, s.st.pos, reach, columns);
                    if (lines > 0) {
                        s.line += lines;
                        s.rowBase += lines;
                        s.lineStart = s.st.pos;
                        continue;
                    }
                }
            } else if (!onRow(s, s.st.pos, 0)) {
                return false;
            }
        }
        // The line up to its break, a bounded stretch at a time.
        const int64_t limit = std::min(stop, s.st.pos + 4 * RowIndex::kStretch);
        const int64_t brk = FindLineBreak(data + s.st.pos, data + limit) - data;
        const bool atBreak = brk < limit;
        bool stopped = false;
        ScanLine(ctx, s.st, brk, atBreak, NoCell, [&](int64_t offset, const TextStyle&, int64_t r) {
            if constexpr (!counting) {
                if (!onRow(s, offset, r)) {
                    stopped = true;
                    return false;
                }
            }
            return true;
        });
        if (stopped)
            return false;
        if (counting && ctx.advances->Missed())
            return false; // an advance not measured: left to a scan that measures
        if (!atBreak) {
            // Short of a character that the bytes after stop complete.
            if (limit == stop)
                return true;
            continue;
        }
        s.rowBase += s.st.rows;
        ++s.line;
        s.lineStart = brk + 1;
        s.st = ScanState();
        s.st.pos = brk + 1;
    }
    (void)size;
    return true;
}

} // namespace

void RowIndex::Append(const WrapContext& ctx, int64_t size) {
    for (;;) {
        const int64_t stop = std::min(m_nextMark, size);
        if (!Advance(ctx, m_tail, stop, size, NoRows{})) {
            m_tailRows = m_tail.st.rows; // the tail's line so far
            return;
        }
        if (stop < m_nextMark)
            break;
        m_marks.push_back(m_tail);
        m_nextMark += kStretch;
        if (stop == size)
            break;
    }
    m_tailRows = RowsAsDrawnNow(ctx, m_tail.st, size);
}

void RowIndex::Continue(const RowPoint& from) {
    m_marks = {from};
    m_tail = from;
    m_tailRows = 1;
    m_nextMark = (from.st.pos / kStretch + 1) * kStretch;
}

void RowIndex::Adopt(RowIndex&& later) {
    const int64_t shift = m_tail.rowBase - later.m_marks.front().rowBase;
    for (size_t k = 1; k < later.m_marks.size(); ++k) {
        m_marks.push_back(std::move(later.m_marks[k]));
        m_marks.back().rowBase += shift;
    }
    m_tail = std::move(later.m_tail);
    m_tail.rowBase += shift;
    m_tailRows = later.m_tailRows;
    m_nextMark = later.m_nextMark;
    later.Clear();
}

RowIndex::Place RowIndex::Locate(const WrapContext& ctx, int64_t size, int64_t row) const {
    const auto it = std::partition_point(m_marks.begin(), m_marks.end(), [row](const RowPoint& m) {
        return m.rowBase + m.st.rows - 1 <= row;
    });
    RowPoint s = it == m_marks.begin() ? m_marks.front() : *(it - 1);
    Place found{s.line, s.lineStart, row - s.rowBase};
    const bool passed = Advance(ctx, s, size, size, [&](const RowPoint& p, int64_t, int64_t r) {
        if (p.rowBase + r < row)
            return true;
        if (p.rowBase + r == row)
            found = {p.line, p.lineStart, r};
        return false;
    });
    // The scan reached the end without the row beginning: it lies in the
    // line the bytes end in (an empty last line has no byte to begin at).
    if (passed)
        found = {s.line, s.lineStart, row - s.rowBase};
    return found;
}

int64_t RowIndex::RowOfLine(const WrapContext& ctx, int64_t size, int64_t line) const {
    if (line >= m_tail.line)
        return m_tail.rowBase;
    const auto it = std::partition_point(m_marks.begin(), m_marks.end(),
                                         [line](const RowPoint& m) { return m.line < line; });
    if (it != m_marks.end() && it->line == line)
        return it->rowBase;
    RowPoint s = it == m_marks.begin() ? m_marks.front() : *(it - 1);
    int64_t rows = s.rowBase;
    Advance(ctx, s, size, size, [&](const RowPoint& p, int64_t, int64_t) {
        rows = p.rowBase;
        return p.line < line;
    });
    return rows;
}

ScanState RowIndex::ResumeAt(int64_t line, int64_t lineStart, int64_t offset) const {
    const auto it = std::partition_point(
        m_marks.begin(), m_marks.end(), [offset](const RowPoint& m) { return m.st.pos <= offset; });
    if (it != m_marks.begin() && (it - 1)->line == line && (it - 1)->st.pos >= lineStart)
        return (it - 1)->st;
    ScanState st;
    st.pos = lineStart;
    return st;
}

ScanState RowIndex::ResumeBeforeRow(int64_t line, int64_t lineStart, int64_t row) const {
    const auto it = std::partition_point(m_marks.begin(), m_marks.end(), [&](const RowPoint& m) {
        return m.line < line || (m.line == line && m.st.rows - 1 < row);
    });
    if (it != m_marks.begin() && (it - 1)->line == line && (it - 1)->st.pos >= lineStart)
        return (it - 1)->st;
    ScanState st;
    st.pos = lineStart;
    return st;
}
