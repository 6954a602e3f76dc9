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

namespace {

bool NeedsQuotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// arg in double quotes, each literal quote escaped and the backslashes before
// a quote doubled, stepping over whole characters as SplitCommandLine does.
void AppendQuoted(std::string& line, std::string_view arg) {
    line += '"';
    size_t backslashes = 0;
    for (size_t pos = 0; pos < arg.size();) {
        const size_t n = CharLength(arg, pos);
        const char c = arg[pos];
        if (n == 1 && c == '\\') {
            ++backslashes;
        } else {
            if (n == 1 && c == '"')
                line.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        line.append(arg.substr(pos, n));
        pos += n;
    }
    // The closing quote must not be escaped by the argument's last backslashes.
    line.append(backslashes, '\\');
    line += '"';
}

} // namespace

std::string JoinCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            line += ' ';
        if (NeedsQuotes(args[i]))
            AppendQuoted(line, args[i]);
        else
            line += args[i];
    }
    return line;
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
