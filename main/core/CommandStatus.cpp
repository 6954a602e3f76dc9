#include "CommandStatus.h"

#include <charconv>

namespace kelvane {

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
    int code = 0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), code);
    if (ec != std::errc() || ptr != line.data() + line.size() || line.empty() || code < 0)
        return {};
    status.code = code;
    return status;
}

} // namespace kelvane
