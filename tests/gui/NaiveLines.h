// The line-start rule of the panes read the slow way, as the reference that
// the line and row index tests check the fast code against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Line starts as the rule reads them, one byte at a time over the whole text:
// LF, CR LF and a lone CR each end a line.
inline std::vector<int64_t> NaiveStarts(const std::string& s) {
    std::vector<int64_t> starts{0};
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            ++i;
        if (s[i] == '\n' || s[i] == '\r')
            starts.push_back(int64_t(i + 1));
    }
    return starts;
}
