// Starting the editor of a tag jump on Windows: CreateProcessA on the arguments joined into
// one command line, each quoted as the C run time splits it, the program found by the
// system's own search.
#include "TagJump.h"

#include "ArgSplit.h"
#include "CoreError.h"

#include <windows.h>

namespace kelvane {

void RunEditor(const std::vector<std::string>& args, const std::string&) {
    const std::string commandLine = JoinCommandLine(args);
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    PROCESS_INFORMATION info{};
    std::string mutableLine = commandLine; // CreateProcessA may write into its command line
    if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &startup, &info)) {
        const DWORD code = GetLastError();
        throw CoreError(CoreError::Kind::CannotStart, "cannot start " + commandLine, commandLine,
                        WindowsCode(code));
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

} // namespace kelvane
