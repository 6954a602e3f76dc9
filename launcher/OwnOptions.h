// tessaly's own options, --help and --version. Every other argument list is
// the command to start, so only a first argument that is exactly one of them
// counts: "tessaly make --help" starts make, and a command named --help cannot
// be started through tessaly.
#pragma once

namespace tessaly {

// When argv[1] is --help or --version, writes the answer to standard output,
// sets status to the exit status and returns true.
bool AnswerOwnOption(int argc, const char* const argv[], int& status);

} // namespace tessaly
