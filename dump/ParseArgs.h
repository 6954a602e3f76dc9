#pragma once

#include "DumpOptions.h"

#include <iosfwd>

namespace ruvek {

// The banner line written before the usage line.
extern const char kBanner[];
extern const char kUsage[];
extern const char kNoFile[];

// True when an argument starting with this character is an option: "-" here,
// where a leading "/" begins an absolute path; "-" or "/" on Windows.
bool IsOptionStart(char c);

// --help and --version, answered on standard output before anything else;
// the first of them in the arguments wins. Every other argument keeps its
// meaning, a lone "-" its usage error.
enum class InfoRequest { None, Help, Version };
InfoRequest FindInfoRequest(int argc, const char* const argv[]);
extern const char kHelp[];
extern const char kVersion[];

// Examines every argument after the program name before writing anything.
// Returns true when the run may go on; otherwise it has written the banner and
// usage lines (invalid option) or "Filename not found." (no file name) to err.
bool ParseArgs(int argc, const char* const argv[], DumpOptions& opts, std::ostream& err);

} // namespace ruvek
