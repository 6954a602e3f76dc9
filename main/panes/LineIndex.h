// The collected bytes of a pane and the index of their lines, both growing as
// output arrives.
#pragma once

#include <cstdint>
#include <future>
#include <string_view>
#include <vector>

// Append-only bytes at a fixed address: reserved once as address space and
// filled as output arrives, so growing never copies (no doubled peak) and a
// worker thread may read what was there when it started while more arrives.
class ByteStore {
public:
    ByteStore() = default;
    ~ByteStore();
    ByteStore(const ByteStore&) = delete;
    ByteStore& operator=(const ByteStore&) = delete;

    // False when the store cannot grow (its reservation is full).
    bool Append(std::string_view bytes);
    void Clear();
    const char* data() const { return m_data; }
    int64_t size() const { return m_size; }
    std::string_view view() const { return {m_data, size_t(m_size)}; }

private:
    bool Reserve();
    void TakeStepAhead();

    void* m_mapping = nullptr; // the reservation as the system gave it
    char* m_data = nullptr;    // its first huge-page boundary
    int64_t m_size = 0;
    int64_t m_capacity = 0; // usable bytes from m_data on
    int64_t m_reserve = 0;  // address space from m_data on
    // The next step, made usable on a worker while the bytes before it fill.
    std::future<bool> m_ahead;
    int64_t m_aheadEnd = 0;
};

// The bits set in a 16-bit mask, without the library call that
// std::popcount becomes on processors that may lack the instruction.
inline int BitCount16(unsigned v) {
    v = v - ((v >> 1) & 0x5555u);
    v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
    v = (v + (v >> 4)) & 0x0F0Fu;
    return int((v + (v >> 8)) & 0x1Fu);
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

    // Indexes what all holds beyond the bytes indexed before (all begins
    // with them).
    void Append(std::string_view all);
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
    size_t Footprint() const { return m_marks.capacity() * sizeof(Mark); }

private:
    Mark Nearest(int64_t line) const;
    const char* m_data = nullptr;
    int64_t m_size = 0;
    std::vector<Mark> m_marks{Mark{}}; // mark k at offset k * kStretch
    Mark m_tail;
    // The last line looked up: reading on from it makes a walk through the
    // lines in order cost what reading the bytes once does.
    mutable Mark m_recent;
};
