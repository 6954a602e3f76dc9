/*
 * Answers --help or --version on standard output when it is the first argument, and returns
 * whether it did so.
 */
#include "OwnOptions.h"

#include "KelvaneVersion.h"

#include <cstdio>
#include <cstring>

namespace tessaly {

namespace {

const char kHelp[] =
    "Usage: tessaly <command> [<argument>...]\n"
    "Starts <command> with the arguments given, on tessaly's own standard input,\n"
    "output and error, and waits until it has ended. Kelvane starts every command\n"
    "through tessaly.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "Either is taken as an option only as the first argument.\n"
    "\n"
    "Exit status: 0 when the command was started, whatever its own exit status;\n"
    "the system's error code when it could not be started.\n";
const char kVersion[] = "tessaly (Kelvane) " KELVANE_VERSION "\n";

} // namespace

// status is set only when true is returned; on false the caller's value stays.
bool AnswerOwnOption(int argc, const char* const argv[], int& status) {
    if (argc < 2)
        return false;
    // Later arguments belong to the command, so "ls --help" returns false here.
    const char* answer = nullptr;
    if (std::strcmp(argv[1], "--help") == 0)
        answer = kHelp;
    else if (std::strcmp(argv[1], "--version") == 0)
        answer = kVersion;
    else
        return false;
    std::fputs(answer, stdout);
    // fputs may only fill the buffer; flushing brings out a write error, which becomes status 1.
    status = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}

} // namespace tessaly
