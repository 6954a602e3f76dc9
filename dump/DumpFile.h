#pragma once

#include "CharClasses.h"
#include "DumpOptions.h"

#include <cstddef>
#include <iosfwd>
#include <string>

namespace ruvek {

constexpr std::size_t kBlockSize = 8192;

// Opens a file for the dump: read only, raw bytes, not keeping others from it.
// A directory is not a file that can be dumped, so it fails here too, as it
// does on Windows. Returns the descriptor, or -1.
int OpenForDump(const char* name);
void CloseDump(int fd);

// Dumps the open file to out in blocks of 8192 bytes until a read finds its
// end, so that pipes, FIFOs and /proc files are dumped whole. Returns the exit
// status: 0, or 1 after a message on err when a read or the output failed.
int DumpFile(int fd, const std::string& name, std::ostream& out, std::ostream& err,
             const DumpOptions& opts, const CharClasses& classes);

} // namespace ruvek
