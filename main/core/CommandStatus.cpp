/*
 * Turns the launcher's status text into values. Both parsers take the whole text, count a line
 * only once its newline is there, and share one strict number reader, so a malformed line yields
 * Unknown or is passed over.
 */
#include "CommandStatus.h"

#include <charconv>

namespace kelvane {

namespace {

// A number of decimal digits only, as a whole; -1 for anything else.
int ParseCount(std::string_view digits) {
    int value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops quietly at the first foreign character, so "12x" is caught by ptr standing
    // short of the end, and a number too large for int by ec.
    if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty() || value < 0)
        return -1;
    return value;
}

} // namespace

CommandStatus ParseCommandStatus(std::string_view text) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return {}; // a line cut short is no report
    std::string_view line = text.substr(0, end);
    CommandStatus status;
    if (line.starts_with("exit ")) {
        status.kind = CommandStatus::Kind::Exited;
        line.remove_prefix(5);
    } else if (line.starts_with("signal ")) {
        status.kind = CommandStatus::Kind::Signaled;
        line.remove_prefix(7);
    } else {
        return {};
    }
    const int code = ParseCount(line);
    if (code < 0)
        return {};
    // Stored last: "exit 12x" has already returned a fresh Unknown, not Exited with code 0.
    status.code = code;
    return status;
}

// Looks through all whole lines, so "exit 0", "left 2" gives 2.
int ParseLeftRunning(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            break; // a line cut short is no report
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.starts_with("left ")) {
            const int count = ParseCount(line.substr(5));
            if (count >= 0)
                return count;
        }
    }
    return 0;
}

} // namespace kelvane
