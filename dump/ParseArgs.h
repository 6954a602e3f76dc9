#pragma once

#include "DumpOptions.h"

#include <iosfwd>

namespace ruvek {

// The banner line written before the usage line.
extern const char kBanner[];
extern const char kUsage[];
extern const char kNoFile[];

// True when an argument starting with this character is an option: "-" here,
// "-" or "/" on Windows (design.md, adaptations to a POSIX platform).
bool IsOptionStart(char c);

// Examines every argument after the program name before writing anything.
// Returns true when the run may go on; otherwise it has written the banner and
// usage lines (invalid option) or "Filename not found." (no file name) to err.
bool ParseArgs(int argc, const char* const argv[], DumpOptions& opts, std::ostream& err);

} // namespace ruvek
