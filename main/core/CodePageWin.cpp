// The narrow encoding on Windows: the ANSI code page and the user's locale.
#include "CodePage.h"

#include <windows.h>

namespace kelvane {

bool isLeadByte(unsigned char c) {
    return IsDBCSLeadByte(c) != 0;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), int(a.size()), b.data(),
                          int(b.size())) == CSTR_EQUAL;
}

} // namespace kelvane
