#include "ArgSplit.h"

#include <cstdlib>
#include <cwchar>

namespace kelvane {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Length of the character that starts at line[pos]: more than 1 only for a
// valid multi-byte character of the locale's encoding.
size_t CharLength(std::string_view line, size_t pos) {
    if (MB_CUR_MAX == 1 || static_cast<unsigned char>(line[pos]) < 0x80)
        return 1;
    std::mbstate_t state{};
    size_t n = std::mbrlen(line.data() + pos, line.size() - pos, &state);
    return (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) ? 1 : n;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t pos = 0;
    const size_t end = line.size();
    while (true) {
        while (pos < end && IsBlank(line[pos]))
            ++pos;
        if (pos >= end)
            break;

        std::string arg;
        bool quoted = false;
        while (pos < end) {
            char c = line[pos];
            if (!quoted && IsBlank(c))
                break;
            if (c == '\\') {
                size_t count = 0;
                while (pos < end && line[pos] == '\\') {
                    ++count;
                    ++pos;
                }
                if (pos < end && line[pos] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++pos;
                    }
                    // With an even count the quote is handled by the next turn.
                } else {
                    arg.append(count, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && pos + 1 < end && line[pos + 1] == '"') {
                    // "" inside a quoted stretch: a literal quote that ends the stretch.
                    arg += '"';
                    pos += 2;
                    quoted = false;
                } else {
                    quoted = !quoted;
                    ++pos;
                }
                continue;
            }
            size_t n = CharLength(line, pos);
            arg.append(line.substr(pos, n));
            pos += n;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string TrimCommandLine(std::string_view line) {
    auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    size_t begin = 0, end = line.size();
    while (begin < end && isTrimmed(line[begin]))
        ++begin;
    while (end > begin && isTrimmed(line[end - 1]))
        --end;
    return std::string(line.substr(begin, end - begin));
}

} // namespace kelvane
