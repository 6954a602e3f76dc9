// tessaly: starts the command named by its arguments with its own standard
// handles, waits for it, and exits 0 when the command was started (whatever the
// command's own exit code), or with the system's error code when the start
// failed.
//
// POSIX: the arguments arrive already split, so argv[1..] is started as it
// stands (found through PATH like execvp). The exit code stays what it is for
// every caller; a caller that wants the command's own end names a descriptor in
// TESSALY_STATUS_FD, and tessaly writes one line to it when the command has
// ended: "exit N" or "signal N". The command inherits neither that descriptor
// nor the variable. Windows: a command line is rebuilt
// from the arguments (RebuildLine.h) and started with CreateProcessA.
//
// This file is the Windows form; TessalyPosix.cpp the POSIX form.

#include "OwnOptions.h"
#include "RebuildLine.h"

#include <windows.h>

// The arguments reach main as the run time split them, with no wildcard expansion.
extern "C" {
int _dowildcard = 0;
}

int main(int argc, char** argv) {
    if (int status; tessaly::AnswerOwnOption(argc, argv, status))
        return status;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);

    std::optional<std::string> line = tessaly::RebuildCommandLine(argc, argv);
    // Too long for CreateProcessA: refused before anything starts.
    if (!line)
        ExitProcess(ERROR_FILENAME_EXCED_RANGE);

    PROCESS_INFORMATION info{};
    // CreateProcessA may write into the line, so it gets a modifiable copy.
    if (!CreateProcessA(nullptr, line->data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info))
        ExitProcess(GetLastError());
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    ExitProcess(0);
}
