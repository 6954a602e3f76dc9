// The command's own end, as the launcher reports it on its status channel:
// one line, "exit N" or "signal N". The launcher's exit code keeps its meaning
// (0, or the errno of a failed start); this is what the command itself did.
// When it is released with descendants of the command still running, the
// launcher adds the line "left N".
#pragma once

#include <string_view>

namespace kelvane {

// The environment variable that names the launcher's status descriptor.
inline constexpr const char* kStatusFdVariable = "TESSALY_STATUS_FD";
// The descriptor number the launcher gets it on.
inline constexpr int kStatusFd = 3;

struct CommandStatus {
    enum class Kind { Unknown, Exited, Signaled };
    Kind kind = Kind::Unknown;
    int code = 0; // the exit code, or the number of the signal
    bool operator==(const CommandStatus&) const = default;
};

// The first line of what the launcher wrote; Unknown for anything else.
CommandStatus ParseCommandStatus(std::string_view text);
// N of a whole line "left N" in what the launcher wrote; 0 when there is none.
int ParseLeftRunning(std::string_view text);

} // namespace kelvane
