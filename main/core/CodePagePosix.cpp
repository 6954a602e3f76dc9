// The narrow encoding on POSIX: the locale's multibyte encoding, read with mbrtowc.
#include "CodePage.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace kelvane {

bool isLeadByte(unsigned char) {
    return false;
}

// Compares character by character in the locale's encoding; from the first byte that does not
// decode on, the rest must match exactly.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    std::mbstate_t stateA{}, stateB{};
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        wchar_t ca = 0, cb = 0;
        std::size_t na = std::mbrtowc(&ca, a.data() + i, a.size() - i, &stateA);
        std::size_t nb = std::mbrtowc(&cb, b.data() + j, b.size() - j, &stateB);
        if (na >= std::size_t(-2) || nb >= std::size_t(-2))
            return a.compare(i, std::string::npos, b, j, std::string::npos) == 0;
        if (std::towlower(std::wint_t(ca)) != std::towlower(std::wint_t(cb)))
            return false;
        i += std::max<std::size_t>(na, 1);
        j += std::max<std::size_t>(nb, 1);
    }
    return i == a.size() && j == b.size();
}

} // namespace kelvane
