// Replacing the content of a file as a whole, for the settings store and for saved results.
//
// The content goes into a new file beside the target, is flushed to the disk and then takes
// the target's place, so a reader sees the old file or the new one, never a part. Where the
// system has unnamed files (Linux), the new file has no name while it is written, so a writer
// that is killed leaves nothing behind; it is then linked in under the target's name, or under
// ".<name>.kelvane-tmp-<pid>-XXXXXX" renamed over the target at once. Elsewhere it has that
// name throughout. The content comes whole or piece by piece, through a small fixed buffer.
//
// Symbolic links are followed: the file they name is replaced and the links stay. A
// replaced file keeps its permissions (and its owner where the system allows). When the
// folder does not let a new file be made but the file itself may be written, the content is
// written in place instead (the file cut to the new length), which keeps its hard links;
// devices and pipes are always written in place. Write permission is judged by the mode bits
// for every user alike, so a file marked read-only stays so for the superuser too.
#pragma once

#include "CoreError.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kelvane {

struct AtomicWriteOptions {
    // Mode of a file that does not exist yet, before the umask.
    unsigned newFileMode = 0666;
    // Removes temporary files that an earlier write of the same target left behind when it was
    // killed (those of a process that still runs stay). For callers that keep other writers of
    // the target out (a lock) meanwhile.
    bool removeStaleTemporaries = false;
};

enum class WriteMethod { Replaced, InPlace };

// The file that path names once symbolic links are followed; it need not exist yet.
std::filesystem::path FollowLinks(const std::filesystem::path& path);

// Takes the next piece of a file's content.
using ContentSink = std::function<void(std::string_view)>;
// Hands a file's content, in order, to the sink it is given.
using ContentSource = std::function<void(const ContentSink&)>;

// Writes content to path as described above. Throws CoreError: CannotCreate when nothing was
// touched; WriteFailed when writing or replacing failed, the target as it was, except after an
// in-place write, which may have changed it part-way. What the source throws is passed on,
// the target as it was (except after an in-place write).
WriteMethod WriteFileAtomically(const std::filesystem::path& path, const ContentSource& content,
                                const AtomicWriteOptions& options = {});
WriteMethod WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                                const AtomicWriteOptions& options = {});

// A file name in the locale's narrow encoding (the ANSI code page on Windows) as a path.
std::filesystem::path NativePath(const std::string& name);

} // namespace kelvane
