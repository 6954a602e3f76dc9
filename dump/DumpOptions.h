#pragma once

#include <optional>
#include <string>

namespace ruvek {

// What ParseArgs fills in.
struct DumpOptions {
    int NoAddress = 0;                  // set by -A: the offset column is left out
    std::optional<std::string> FileArg; // the file to dump; the last file name given wins
};

} // namespace ruvek
