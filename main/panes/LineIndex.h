// The collected bytes of a pane and the index of their lines, both growing as
// output arrives.
#pragma once

#include "ByteStore.h"

#include <cstdint>
#include <deque>
#include <string_view>

// The bits set in a 16-bit mask, without the library call that
// std::popcount becomes on processors that may lack the instruction.
inline int BitCount16(unsigned v) {
    v = v - ((v >> 1) & 0x5555u);
    v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
    v = (v + (v >> 4)) & 0x0F0Fu;
    return int((v + (v >> 8)) & 0x1Fu);
}

// The bits set in a 64-bit mask, in the same way.
inline int BitCount64(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555u);
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return int((v * 0x0101010101010101u) >> 56);
}

// LF and CR bytes in bytes: at least as many as the lines they end.
int64_t CountLineBreaks(std::string_view bytes);

// The first LF or CR in [p, end), or end.
const char* FindLineBreak(const char* p, const char* end);

// Line starts of a byte stream, kept sparse: the line that holds every
// kStretch-th byte is noted, and lines in between are found by reading the
// stretch from the note before them (never further back). LF, CR LF and a
// lone CR each end a line; a CR at the end of what has arrived ends its line
// at once, and an LF that then follows belongs to it.
class LineIndex {
public:
    static constexpr int64_t kStretch = 4096;
    // Where a reading of the lines stands: everything before offset is read;
    // line is the line that offset belongs to and lineStart its first byte
    // (one short of it while an LF right after its CR is still unread).
    struct Mark {
        int64_t offset = 0;
        int64_t line = 0;
        int64_t lineStart = 0;
    };

    // Indexes the bytes [indexed so far, size) that bytes reads (the same
    // bytes as before, grown).
    void Append(const ByteWindow& bytes, int64_t size);
    // The same for bytes in memory.
    void Append(std::string_view all) { Append(ByteWindow(all), int64_t(all.size())); }
    // Forgets everything and gives its memory back.
    void Clear() { *this = LineIndex(); }
    // Lines so far (at least 1: the last one may be empty or still growing).
    int64_t Count() const { return m_tail.line + 1; }
    int64_t Start(int64_t line) const;
    // Where line's text ends (before its line break).
    int64_t End(int64_t line) const;
    // The line that holds offset (the LF of a CR LF belongs to the CR's line).
    int64_t LineOf(int64_t offset) const;
    // Memory the index holds.
    size_t Footprint() const { return m_marks.size() * sizeof(Mark); }

private:
    Mark Nearest(int64_t line) const;
    // Reads on from s up to `to` (see ReadBreaks), a window at a time.
    void Read(Mark& s, int64_t to, int64_t stopLine) const;
    // The byte at offset.
    char At(int64_t offset) const { return m_bytes.Base(offset, offset + 1)[offset]; }
    mutable ByteWindow m_bytes;
    int64_t m_size = 0;
    // Mark k at offset k * kStretch, in blocks that stay where they are (a
    // vector would copy them all as it grows).
    std::deque<Mark> m_marks{Mark{}};
    Mark m_tail;
    // The last line looked up: reading on from it makes a walk through the
    // lines in order cost what reading the bytes once does.
    mutable Mark m_recent;
};
