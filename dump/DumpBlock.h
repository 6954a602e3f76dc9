#pragma once

#include "CharClasses.h"
#include "DumpOptions.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace ruvek {

constexpr std::size_t kBytesPerLine = 16;

// Writes the dump lines of one read block to out, one write per line.
// offset is the file offset of bytes[0]; it wraps like the tool's 32-bit count.
// Every block begins a new line, and a double-byte character never spans two
// blocks (the pair flag lives only within one call).
void DumpBlock(std::ostream& out, std::uint32_t offset, std::size_t count,
               const unsigned char* bytes, const DumpOptions& opts, const CharClasses& classes);

} // namespace ruvek
