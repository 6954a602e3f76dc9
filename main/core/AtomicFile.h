// Replacing the content of a file as a whole, for the settings store and for saved results.
//
// The content goes into a new file beside the target ("<name>.XXXXXX"), is flushed to the
// disk and then renamed over the target, so a reader sees the old file or the new one, never
// a part. Symbolic links are followed: the file they name is replaced and the links stay. A
// replaced file keeps its permissions (and its owner where the system allows). When the
// folder does not let a new file be made but the file itself may be written, the content is
// written in place instead (the file cut to the new length), which keeps its hard links;
// devices and pipes are always written in place. Write permission is judged by the mode bits
// for every user alike, so a file marked read-only stays so for the superuser too.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvane {

// What failed on which file, with the system's error number (errno; EIO where the system
// gives none that fits).
class EFileError : public std::runtime_error {
public:
    // Create: nothing was touched. Write: writing or replacing failed; the target is as it was,
    // except after an in-place write, which may have changed it part-way.
    enum class Step { Create, Write };

    EFileError(Step step, const std::string& what, std::filesystem::path file, int errorNumber);
    Step step() const noexcept { return m_step; }
    const std::filesystem::path& file() const noexcept { return m_file; }
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    Step m_step;
    std::filesystem::path m_file;
    int m_errorNumber;
};

// "what file: reason", the form every file error of the core is described in.
std::string DescribeFileError(std::string_view what, const std::filesystem::path& file,
                              int errorNumber);

struct AtomicWriteOptions {
    // Mode of a file that does not exist yet, before the umask.
    unsigned newFileMode = 0666;
    // Removes temporary files that an earlier write of the same target left behind when it was
    // killed. Only for callers that keep other writers of the target out (a lock) meanwhile.
    bool removeStaleTemporaries = false;
};

enum class WriteMethod { Replaced, InPlace };

// The file that path names once symbolic links are followed; it need not exist yet.
std::filesystem::path FollowLinks(const std::filesystem::path& path);

// Writes content to path as described above; throws EFileError.
WriteMethod WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                                const AtomicWriteOptions& options = {});

} // namespace kelvane
