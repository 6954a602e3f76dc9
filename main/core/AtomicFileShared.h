// What the two halves of AtomicFile (AtomicFilePosix.cpp, AtomicFileWin.cpp) share: the
// error they throw and the temporary files they make beside the target.
#pragma once

#include "CoreError.h"

#include <filesystem>
#include <string>

namespace kelvane::atomicfile {

[[noreturn]] void fail(CoreError::Kind kind, const char* what, const std::filesystem::path& file,
                       std::error_code code);
[[noreturn]] void fail(CoreError::Kind kind, const char* what, const std::filesystem::path& file,
                       int errorNumber);

// The new file that will replace target, beside it: ".<name>.kelvane-tmp-<pid>-XXXXXX", a name
// no user picks, with this process's id and six random letters or digits.
std::filesystem::path temporaryPath(const std::filesystem::path& target);

// Removes the temporary files of target that a writer which has ended left in its folder.
void removeStaleTemporaries(const std::filesystem::path& target);

// This process's id, and whether a process of that id runs (each system's half).
unsigned long currentProcessId();
bool processRuns(unsigned long pid);

} // namespace kelvane::atomicfile
