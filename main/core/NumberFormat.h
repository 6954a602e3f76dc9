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

// A run's elapsed time for the status bar: "0.42 秒" below ten seconds,
// "12.3 秒" below a minute, then "2分05秒" and "1時間02分05秒".
std::string FormatElapsed(int64_t milliseconds);

} // namespace kelvane
