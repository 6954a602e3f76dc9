// The bytes th_writebytes writes, so that a test can rebuild and compare them.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane::testhelpers {

enum class Stream { Out, Err };

// Text: lines of 63 letters and an LF; stdout uses lower case, stderr upper case.
// Binary: every byte value in turn, NUL and bytes that are not valid UTF-8 included.
inline char PatternByte(uint64_t i, Stream stream, bool binary) {
    if (binary) {
        auto b = static_cast<unsigned char>(i & 0xFF);
        return static_cast<char>(stream == Stream::Out ? b : 0xFF - b);
    }
    if (i % 64 == 63)
        return '\n';
    char base = stream == Stream::Out ? 'a' : 'A';
    return static_cast<char>(base + (i / 64) % 26);
}

inline std::string Pattern(uint64_t count, Stream stream, bool binary) {
    std::string s(count, '\0');
    for (uint64_t i = 0; i < count; ++i)
        s[i] = PatternByte(i, stream, binary);
    return s;
}

} // namespace kelvane::testhelpers
