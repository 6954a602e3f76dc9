// The "%.0n" number format of the status panels: digits grouped by three with
// the thousands separator of the user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// n with separator between groups of three digits: FormatCount(5000, ",") is "5,000".
std::string FormatCount(uint64_t n, std::string_view separator);

// The thousands separator of the user's locale (LC_NUMERIC from the
// environment), read without changing the program's global locale; "," when
// the locale has none (the C locale).
std::string ThousandsSeparator();

} // namespace kelvane
