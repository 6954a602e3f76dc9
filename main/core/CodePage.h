// The system's narrow encoding, in which Kelvane's texts and file names come: on Windows the
// ANSI code page (932 on the target systems), elsewhere the locale's encoding (UTF-8), where
// no byte begins a double-byte character. Each system's half is in CodePagePosix.cpp or
// CodePageWin.cpp.
#pragma once

#include <string>

namespace kelvane {

// Whether c is the first byte of a double-byte character.
bool isLeadByte(unsigned char c);

// Whether a and b are the same text with letter case ignored by the user's locale.
bool SameIgnoringCase(const std::string& a, const std::string& b);

} // namespace kelvane
