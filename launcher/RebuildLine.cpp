/*
 * Joins the arguments from argv[1] on into one string, testing the length after each one so an
 * overlong list stops early.
 */
#include "RebuildLine.h"

namespace tessaly {

bool HasSpace(std::string_view arg) {
    return arg.find(' ') != std::string_view::npos;
}

std::optional<std::string> RebuildCommandLine(int argc, const char* const argv[]) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (HasSpace(arg)) {
            line += '"';
            line += arg;
            line += '"';
        } else {
            line += arg;
        }
        line += ' ';
        // The trailing space counts: 32,765 characters plus that space still fit.
        if (line.size() > kMaxCommandLine)
            return std::nullopt;
    }
    return line;
}

} // namespace tessaly
