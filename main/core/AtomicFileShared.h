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

// ".XXXXXX": a dot and six random letters or digits, as mkstemp makes them.
std::string temporarySuffix();

// Removes the temporary files of target that a killed writer left in its folder.
void removeStaleTemporaries(const std::filesystem::path& target);

} // namespace kelvane::atomicfile
