// Saving the result panes to a text file.
//
// A result file is plain bytes with no header: the panes' bytes as they stand (the locale's
// encoding, not checked), every line break written as CR LF. When both panes are saved,
// standard output comes first, then CR LF, then standard error; no line end is added at
// the end of either pane.
#pragma once

#include "Compose.h"

#include <string>
#include <string_view>

namespace kelvane {

// What is saved; the numbers are those of the SaveTarget setting.
enum class SaveArea { Both = 0, StdOut = 1, StdErr = 2 };

// text with each line break (CR LF, a lone LF, a lone CR) written as CR LF.
std::string ToCrLf(std::string_view text);

// The bytes of a result file for the save area, from each pane's bytes.
std::string ResultFileContent(SaveArea area, std::string_view stdOut, std::string_view stdErr);

enum class SaveError {
    None,
    CannotCreate, // the file cannot be created or replaced; nothing was touched
    WriteError,   // writing failed; the file is as it was before, unless written in place
};

struct SaveResult {
    SaveError error = SaveError::None;
    int errorNumber = 0; // the system's error number of the failure
    std::string file;    // the file it concerns, once symbolic links are followed
    bool operator==(SaveError e) const { return error == e; }
};

// Writes content to path through AtomicFile: as a whole or not at all where the folder allows
// a new file, else in place into an existing file that may be written. A symbolic link is
// followed and the file it names is replaced; an existing file keeps its permissions. A file
// without write permission (by its mode bits, for every user alike) cannot be created.
// Devices and pipes are written in place.
SaveResult SaveResultFile(const std::string& path, std::string_view content);

// The message shown for error, in UTF-8, naming path (given in UTF-8 too) where it says
// which file; empty for None.
std::string SaveErrorMessage(SaveError error, std::string_view path);

// fileName with ".txt" added when it has no extension.
std::string WithDefaultExtension(std::string_view fileName, PathStyle style = NativePathStyle);

} // namespace kelvane
