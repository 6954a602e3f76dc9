/*
 * Turns the command line into DumpOptions or a message on the error stream. FindInfoRequest has to
 * run first, because ParseArgs rejects --help and --version: their second character is not an A.
 * The two scans share no state, and IsOptionStart settles for ParseArgs what counts as an option
 * on each platform.
 */
#include "ParseArgs.h"

#include "KelvaneVersion.h"

#include <cstring>
#include <ostream>

namespace ruvek {

const char kBanner[] = "ruvek  hex dump tool  Copyright (C) Halvern\n";
const char kUsage[] = "usage: ruvek <file>\n";
const char kNoFile[] = "Filename not found.\n";
#ifdef _WIN32
// A macro, since only string literals can be joined inside kHelp; the text matches what
// IsOptionStart accepts.
#define RUVEK_OPTION_A "  -A, /A     leave out the offset column\n"
#else
#define RUVEK_OPTION_A "  -A         leave out the offset column\n"
#endif
const char kHelp[] =
    "Usage: ruvek [-A] <file>\n"
    "Prints <file> as a hex dump: sixteen bytes a line, each line with the offset\n"
    "of its first byte, the bytes in hexadecimal and the same bytes as text in the\n"
    "encoding of the locale. Pipes and FIFOs are read to their end.\n"
    "\n" RUVEK_OPTION_A "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the file was dumped, 1 on a usage error or when the file\n"
    "could not be opened, read or dumped.\n";
const char kVersion[] = "ruvek (Kelvane) " KELVANE_VERSION "\n";

// With "-x --version --help" this returns Version, although -x is invalid.
InfoRequest FindInfoRequest(int argc, const char* const argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return InfoRequest::Help;
        if (std::strcmp(argv[i], "--version") == 0)
            return InfoRequest::Version;
    }
    return InfoRequest::None;
}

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
        // A lone "-" has the terminator as its second character and so is invalid; an empty
        // argument counts as a file name.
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
    // Tested before the file name, so "-x" alone gives the usage line, not kNoFile.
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
