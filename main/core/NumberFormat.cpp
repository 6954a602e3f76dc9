/*
 * Builds count and elapsed-time text from integer arithmetic alone, so fractions are cut off and
 * never rounded up.
 */
#include "NumberFormat.h"

#include <cstdio>

namespace kelvane {

std::string FormatCount(uint64_t n, std::string_view separator) {
    std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + (digits.size() / 3) * separator.size());
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits left, this one included, are a multiple of three:
        // in 5000 that is i = 1. The i > 0 test keeps 123 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.append(separator);
        out += digits[i];
    }
    return out;
}

std::string FormatElapsed(int64_t milliseconds) {
    const int64_t ms = milliseconds < 0 ? 0 : milliseconds;
    char buf[64];
    // Cutting off shows 9999 as 9.99, so the format changes only at 10'000 itself.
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
