// The command line tessaly starts on Windows, rebuilt from its own arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The longest command line CreateProcessA takes: 32,767 characters with the
// terminating zero.
inline constexpr std::size_t kMaxCommandLine = 32766;

// Whether arg holds a space (code 32); a tab or another blank does not count.
bool HasSpace(std::string_view arg);

// The arguments after the program name, each in double quotes when it holds a
// space, each followed by one space. No value when the line would be longer
// than kMaxCommandLine: such a line cannot be started.
std::optional<std::string> RebuildCommandLine(int argc, const char* const argv[]);

} // namespace tessaly
