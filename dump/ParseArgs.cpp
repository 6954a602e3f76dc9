#include "ParseArgs.h"

#include <ostream>

namespace ruvek {

const char kBanner[] = "ruvek  hex dump tool  Copyright (C) Halvern\n";
const char kUsage[] = "usage: ruvek <file>\n";
const char kNoFile[] = "Filename not found.\n";

bool IsOptionStart(char c) {
#ifdef _WIN32
    return c == '-' || c == '/';
#else
    return c == '-';
#endif
}

bool ParseArgs(int argc, const char* const argv[], DumpOptions& opts, std::ostream& err) {
    bool valid = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (IsOptionStart(arg[0])) {
            // Only the second character counts: -a, -A and -Axyz all drop the offsets.
            if (arg[1] == 'A' || arg[1] == 'a')
                opts.NoAddress = 1;
            else
                valid = false;
        } else {
            opts.FileArg = arg;
        }
    }
    if (!valid) {
        err << kBanner << kUsage;
        return false;
    }
    if (!opts.FileArg) {
        err << kNoFile;
        return false;
    }
    return true;
}

} // namespace ruvek
