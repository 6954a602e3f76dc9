// What Kelvane settles before its application object exists: -h, --help and
// --version, answered on standard output without a display, a usage error
// where there is no display, and whether there is a display to open at all;
// Qt would abort (status 134) without one.
#pragma once

#include <optional>
#include <string_view>

// The exit status of a usage error (an unknown switch).
inline constexpr int kUsageErrorStatus = 2;

// Writes the unknown switch ARG and the usage line to standard error.
void WriteUsageError(std::string_view arg);

// -h, --help or --version among the arguments (the first of them wins), or no
// display to open: writes the answer or the message and returns the exit
// status (0; kUsageErrorStatus for an unknown switch, which is looked for
// first; 1 without a display). Otherwise nothing, and the start goes on.
std::optional<int> AnswerBeforeGui(int argc, char* argv[]);

// Held while the application object connects to the display: a fatal error
// there (a display that does not answer) ends the program with status 1 and
// a message instead of an abort.
class DisplayConnectGuard {
public:
    DisplayConnectGuard();
    ~DisplayConnectGuard();
    DisplayConnectGuard(const DisplayConnectGuard&) = delete;
    DisplayConnectGuard& operator=(const DisplayConnectGuard&) = delete;
};
