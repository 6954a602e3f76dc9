// The rows of a pane's text at the current width and font, kept sparse: the
// state of the count is noted every kStretch bytes, and rows in between are
// found by reading on from the note before them (never further back).
#pragma once

#include "PaneLayout.h"

#include <cstdint>
#include <deque>

// Where a count of rows stands: the line it is in, that line's first byte,
// the rows of the lines before it, and the scan of the line so far (st.pos
// is the next byte; a CR read last may still take the LF after it).
struct RowPoint {
    int64_t line = 0;
    int64_t lineStart = 0;
    int64_t rowBase = 0;
    ScanState st;
};

class RowIndex {
public:
    static constexpr int64_t kStretch = 4096;

    // Counts the rows of the bytes [Tail().st.pos, size) of ctx.data: size is
    // the end of what has arrived, so a character it cuts waits for the rest.
    // Stops before a character whose advance ctx.advances may not measure
    // (CharAdvances::MeasureUntil); a later call goes on from there.
    void Append(const WrapContext& ctx, int64_t size);
    // Forgets everything (a count from the start) and gives its memory back.
    void Clear() { *this = RowIndex(); }
    // A count that goes on from `from`, holding only what it adds.
    void Continue(const RowPoint& from);
    // Takes the rows that `later` counted on from where this count stands
    // (its own start or a line start there, its rows then shifted).
    void Adopt(RowIndex&& later);

    const RowPoint& Tail() const { return m_tail; }
    // Rows counted: the lines before the tail's and the tail's line as it is
    // drawn now.
    int64_t Rows() const { return m_tail.rowBase + m_tailRows; }

    struct Place {
        int64_t line;
        int64_t lineStart;
        int64_t row; // in the line
    };
    // The line that holds row (row < Rows()).
    Place Locate(const WrapContext& ctx, int64_t size, int64_t row) const;
    // Rows before line (line <= Tail().line).
    int64_t RowOfLine(const WrapContext& ctx, int64_t size, int64_t line) const;
    // A scan of line (which begins at lineStart), taken up as late as the
    // notes allow before offset, or before the line's row `row` begins.
    ScanState ResumeAt(int64_t line, int64_t lineStart, int64_t offset) const;
    ScanState ResumeBeforeRow(int64_t line, int64_t lineStart, int64_t row) const;
    // Memory the index holds.
    size_t Footprint() const { return m_marks.size() * sizeof(RowPoint); }

private:
    // The first is where the count began. Notes in blocks that stay where
    // they are: a vector would copy them all as it grows (a 6 GB output
    // holds 150 MB of them), and the window would wait for the copy.
    std::deque<RowPoint> m_marks{RowPoint{}};
    RowPoint m_tail;
    int64_t m_tailRows = 1;
    int64_t m_nextMark = kStretch;
};

// Lines of printable ASCII from a line start at pos, each ending in a line
// break before stop and fitting one row of maxColumns characters: pos moves
// past them to the first line that is not so, and their number is returned.
int64_t CountShortAsciiLines(const char* data, int64_t& pos, int64_t stop, int64_t maxColumns);
