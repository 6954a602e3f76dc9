// The thousands separator on Windows: the user's locale as the system keeps it.
#include "NumberFormat.h"

#include <windows.h>

namespace kelvane {

std::string ThousandsSeparator() {
    std::string sep;
    char buf[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, sizeof buf) > 0)
        sep = buf;
    return sep.empty() ? std::string(",") : sep;
}

} // namespace kelvane
