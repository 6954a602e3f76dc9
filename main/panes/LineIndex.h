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

// Where line's text ends (before its line break) in all, whose line starts
// are starts (LineIndex's, or a copy of them).
int64_t LineEnd(std::string_view all, const std::vector<int64_t>& starts, int64_t line);

// LF and CR bytes in bytes: at least as many as the lines they end.
int64_t CountLineBreaks(std::string_view bytes);

// Line starts of a byte stream. LF, CR LF and a lone CR each end a line; a CR
// at the end of what has arrived ends its line at once, and an LF that then
// follows belongs to it.
class LineIndex {
public:
    // Indexes bytes [oldSize, all.size()) of all.
    void Append(std::string_view all, int64_t oldSize);
    void Clear() { *this = LineIndex(); }
    // Room for lines more lines, so that the next Append does not allocate.
    void Reserve(int64_t lines);
    // Lines so far (at least 1: the last one may be empty or still growing).
    int64_t Count() const { return int64_t(m_starts.size()); }
    int64_t Start(int64_t line) const { return m_starts[size_t(line)]; }
    // Where line's text ends (before its line break), in all.
    int64_t End(std::string_view all, int64_t line) const;
    // The line that holds offset.
    int64_t LineOf(int64_t offset) const;
    const std::vector<int64_t>& Starts() const { return m_starts; }

private:
    std::vector<int64_t> m_starts{0};
};
