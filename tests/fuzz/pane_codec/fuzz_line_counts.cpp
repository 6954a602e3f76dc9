// The line index and the count of short ASCII lines (both 64 bytes a step)
// against a byte-by-byte reading, over any bytes arriving in any pieces.
#include "LineIndex.h"
#include "RowIndex.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Line starts: LF, CR LF and a lone CR each end a line.
std::vector<int64_t> Starts(const std::string& s) {
    std::vector<int64_t> starts{0};
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            ++i;
        if (s[i] == '\n' || s[i] == '\r')
            starts.push_back(int64_t(i + 1));
    }
    return starts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t piece = 1 + data[0] % 97;
    const int64_t columns = 1 + data[1] % 130;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::vector<int64_t> starts = Starts(text);

    LineIndex index;
    for (size_t at = piece; at < text.size() + piece; at += piece)
        index.Append(std::string_view(text).substr(0, std::min(at, text.size())));
    if (index.Count() != int64_t(starts.size()))
        std::abort();
    for (size_t line = 0; line < starts.size(); ++line)
        if (index.Start(int64_t(line)) != starts[line])
            std::abort();

    // Short lines from the start: each must end before the text does, fit
    // the columns and hold printable ASCII only.
    size_t expected = 0;
    while (expected + 1 < starts.size()) {
        int64_t end = starts[expected + 1] - 1;
        if (end > starts[expected] && text[size_t(end)] == '\n' && text[size_t(end - 1)] == '\r')
            --end;
        bool shown = end - starts[expected] <= columns;
        for (int64_t i = starts[expected]; shown && i < end; ++i)
            shown = text[size_t(i)] >= 0x20 && text[size_t(i)] <= 0x7E;
        if (!shown)
            break;
        ++expected;
    }
    int64_t pos = 0;
    const int64_t lines = CountShortAsciiLines(text.data(), pos, int64_t(text.size()), columns);
    if (lines != int64_t(expected) || pos != starts[expected])
        std::abort();
    return 0;
}
