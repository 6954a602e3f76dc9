// Saving the result panes to a text file.
//
// A result file is plain bytes with no header: the panes' bytes as they stand (the locale's
// encoding, not checked), every line break written as CR LF. When both panes are saved,
// standard output comes first, then CR LF, then standard error; no line end is added at
// the end of either pane.
#pragma once

#include "Compose.h"
#include "CoreError.h"

#include <string>
#include <string_view>

namespace kelvane {

// What is saved; the numbers are those of the SaveTarget setting.
enum class SaveArea { Both = 0, StdOut = 1, StdErr = 2 };

// text with each line break (CR LF, a lone LF, a lone CR) written as CR LF.
std::string ToCrLf(std::string_view text);

// The bytes of a result file for the save area, from each pane's bytes.
std::string ResultFileContent(SaveArea area, std::string_view stdOut, std::string_view stdErr);

// Writes content to path through AtomicFile: as a whole or not at all where the folder allows
// a new file, else in place into an existing file that may be written. A symbolic link is
// followed and the file it names is replaced; an existing file keeps its permissions. A file
// without write permission (by its mode bits, for every user alike) cannot be created.
// Devices and pipes are written in place. Throws CoreError: CannotCreate when the file cannot
// be created or replaced and nothing was touched; WriteFailed when writing failed, the file as
// it was before unless it was written in place. Its subject is the file once symbolic links
// are followed.
void SaveResultFile(const std::string& path, std::string_view content);

// The message shown for a failed save of kind, in UTF-8, naming path (given in UTF-8 too)
// where it says which file; empty for a kind that a save does not report.
std::string SaveErrorMessage(CoreError::Kind kind, std::string_view path);

// fileName with ".txt" added when it has no extension.
std::string WithDefaultExtension(std::string_view fileName, PathStyle style = NativePathStyle);

} // namespace kelvane
