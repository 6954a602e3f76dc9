// Saving the result panes to a text file.
//
// A result file is plain bytes with no header: each pane's bytes as they stand (the locale's
// encoding, not checked). On POSIX the line breaks are written as they came and, when both
// panes are saved, standard output is followed by one LF, then standard error. On Windows
// every line break is written as CR LF and the panes are joined by CR LF. No line end is added
// at the end of either pane. A file is written piece by piece through a small fixed buffer, so
// that saving takes no memory in proportion to what is saved.
#pragma once

#include "AtomicFile.h"
#include "Compose.h"
#include "CoreError.h"

#include <functional>
#include <string>
#include <string_view>

namespace kelvane {

// What is saved; the numbers are those of the SaveTarget setting.
enum class SaveArea { Both = 0, StdOut = 1, StdErr = 2 };

// How a result file writes line breaks: as they came, or each (CR LF, a lone LF, a lone CR)
// as CR LF.
enum class SavedBreaks { AsCollected, CrLf };
#ifdef _WIN32
inline constexpr SavedBreaks NativeSavedBreaks = SavedBreaks::CrLf;
#else
inline constexpr SavedBreaks NativeSavedBreaks = SavedBreaks::AsCollected;
#endif

// The line break of a new line, and the separator between the two panes.
std::string_view SavedLineBreak(SavedBreaks breaks);

// Hands bytes to sink with their line breaks written as breaks asks, in pieces of at most a
// small fixed size when they change (as they stand when they do not).
void WriteSavedBytes(std::string_view bytes, SavedBreaks breaks, const ContentSink& sink);

// Hands a pane's part of a result file to the sink it is given.
using PaneContent = std::function<void(const ContentSink&)>;

// Hands the content of a result file for the save area to sink: each pane's part as its
// content writes it, the separator between them when both are saved (also when standard
// output already ends its last line).
void WriteResultFile(SaveArea area, SavedBreaks breaks, const PaneContent& stdOut,
                     const PaneContent& stdErr, const ContentSink& sink);

// Writes content to path through AtomicFile: as a whole or not at all where the folder allows
// a new file, else in place into an existing file that may be written. A symbolic link is
// followed and the file it names is replaced; an existing file keeps its permissions. A file
// without write permission (by its mode bits, for every user alike) cannot be created.
// Devices and pipes are written in place. Throws CoreError: CannotCreate when the file cannot
// be created or replaced and nothing was touched; WriteFailed when writing failed, the file as
// it was before unless it was written in place. Its subject is the file once symbolic links
// are followed.
void SaveResultFile(const std::string& path, const ContentSource& content);

// The message shown for a failed save of kind, in UTF-8, naming path (given in UTF-8 too)
// where it says which file; empty for a kind that a save does not report.
std::string SaveErrorMessage(CoreError::Kind kind, std::string_view path);

// fileName with ".txt" added when it has no extension.
std::string WithDefaultExtension(std::string_view fileName, PathStyle style = NativePathStyle);

} // namespace kelvane
