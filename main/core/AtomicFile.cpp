// The parts of replacing a file that every system shares; each system's own half is in
// AtomicFilePosix.cpp or AtomicFileWin.cpp.
#include "AtomicFile.h"

#include "AtomicFileShared.h"

#include <chrono>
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

constexpr std::size_t kSuffixLength = 6;

bool isSuffixChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTemporaryOf(const std::string& entry, const std::string& target) {
    if (entry.size() != target.size() + 1 + kSuffixLength || !entry.starts_with(target) ||
        entry[target.size()] != '.')
        return false;
    for (std::size_t i = target.size() + 1; i < entry.size(); ++i)
        if (!isSuffixChar(entry[i]))
            return false;
    return true;
}

} // namespace

std::string temporarySuffix() {
    static const char chars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static std::mt19937_64 random(
        std::random_device{}() ^
        std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string suffix = ".";
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        suffix += chars[random() % (sizeof chars - 1)];
    return suffix;
}

void removeStaleTemporaries(const fs::path& target) {
    const std::string name = target.filename().string();
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code statError;
        if (isTemporaryOf(entry.path().filename().string(), name) &&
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
