// The lead-byte test of the system's narrow code page. On Windows that is
// the ANSI code page (932 on the target systems); elsewhere the narrow
// encoding is UTF-8, where no byte begins a double-byte character.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelvane {

inline bool isLeadByte(unsigned char c) {
#ifdef _WIN32
    return IsDBCSLeadByte(c) != 0;
#else
    (void)c;
    return false;
#endif
}

} // namespace kelvane
