#include "NumberFormat.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <clocale>
#include <langinfo.h>
#include <locale.h>
#endif

namespace kelvane {

std::string FormatCount(uint64_t n, std::string_view separator) {
    std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + (digits.size() / 3) * separator.size());
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.append(separator);
        out += digits[i];
    }
    return out;
}

std::string ThousandsSeparator() {
    std::string sep;
#ifdef _WIN32
    char buf[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, sizeof buf) > 0)
        sep = buf;
#else
    // An LC_NUMERIC locale from the environment, queried on its own so that
    // the process-wide locale (which printf and strtod use) stays as it is.
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
        if (const char* s = nl_langinfo_l(THOUSEP, loc))
            sep = s;
        freelocale(loc);
    }
#endif
    return sep.empty() ? std::string(",") : sep;
}

std::string FormatElapsed(int64_t milliseconds) {
    const int64_t ms = milliseconds < 0 ? 0 : milliseconds;
    char buf[64];
    if (ms < 10'000) {
        std::snprintf(buf, sizeof buf, "%lld.%02lld 秒", static_cast<long long>(ms / 1000),
                      static_cast<long long>(ms % 1000 / 10));
    } else if (ms < 60'000) {
        std::snprintf(buf, sizeof buf, "%lld.%lld 秒", static_cast<long long>(ms / 1000),
                      static_cast<long long>(ms % 1000 / 100));
    } else {
        const long long s = ms / 1000;
        if (s < 3600)
            std::snprintf(buf, sizeof buf, "%lld分%02lld秒", s / 60, s % 60);
        else
            std::snprintf(buf, sizeof buf, "%lld時間%02lld分%02lld秒", s / 3600, s / 60 % 60,
                          s % 60);
    }
    return buf;
}

} // namespace kelvane
