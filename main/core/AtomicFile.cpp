// The parts of replacing a file that every system shares; each system's own half is in
// AtomicFilePosix.cpp or AtomicFileWin.cpp.
#include "AtomicFile.h"

#include "AtomicFileShared.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace kelvane::atomicfile {

[[noreturn]] void fail(CoreError::Kind kind, const char* what, const fs::path& file,
                       std::error_code code) {
    throw CoreError::onFile(kind, what, file.string(), code);
}

[[noreturn]] void fail(CoreError::Kind kind, const char* what, const fs::path& file,
                       int errorNumber) {
    fail(kind, what, file, ErrnoCode(errorNumber));
}

namespace {

constexpr std::size_t kRandomLength = 6;

bool isRandomChar(fs::path::value_type c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ".<name>.kelvane-tmp-": what every temporary of target begins with.
fs::path::string_type temporaryPrefix(const fs::path& target) {
    fs::path name(".");
    name += target.filename();
    name += ".kelvane-tmp-";
    return name.native();
}

// The id of the process that made name, a temporary of the target whose prefix is given; none
// when name is not one.
std::optional<unsigned long> temporaryOwner(const fs::path::string_type& name,
                                            const fs::path::string_type& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::size_t i = prefix.size();
    std::uint64_t pid = 0;
    const std::size_t digitsStart = i;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && i - digitsStart < 10; ++i)
        pid = pid * 10 + std::uint64_t(name[i] - '0');
    if (i == digitsStart || pid > 0xffffffffu || i >= name.size() || name[i] != '-' ||
        name.size() - i - 1 != kRandomLength)
        return std::nullopt;
    for (++i; i < name.size(); ++i)
        if (!isRandomChar(name[i]))
            return std::nullopt;
    return static_cast<unsigned long>(pid);
}

} // namespace

fs::path temporaryPath(const fs::path& target) {
    static const char chars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static std::mt19937_64 random(
        std::random_device{}() ^
        std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string tail = std::to_string(currentProcessId()) + "-";
    for (std::size_t i = 0; i < kRandomLength; ++i)
        tail += chars[random() % (sizeof chars - 1)];
    fs::path name(temporaryPrefix(target));
    name += tail;
    return target.parent_path() / name;
}

// Another program's files that merely look alike are never taken: only names of this program's
// pattern, only plain files, and only when the process that made them has ended (a second
// instance may be writing its own right now).
void removeStaleTemporaries(const fs::path& target) {
    const fs::path::string_type prefix = temporaryPrefix(target);
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::optional<unsigned long> owner =
            temporaryOwner(entry.path().filename().native(), prefix);
        std::error_code statError;
        if (owner && !processRuns(*owner) &&
            entry.symlink_status(statError).type() == fs::file_type::regular)
            fs::remove(entry.path(), statError);
    }
}

} // namespace kelvane::atomicfile

namespace kelvane {

WriteMethod WriteFileAtomically(const fs::path& path, std::string_view content,
                                const AtomicWriteOptions& options) {
    return WriteFileAtomically(
        path, [content](const ContentSink& put) { put(content); }, options);
}

} // namespace kelvane
