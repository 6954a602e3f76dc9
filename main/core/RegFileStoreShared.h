// What the settings file store (RegFileStore.cpp) asks of its system's half
// (RegFileStorePosix.cpp, RegFileStoreWin.cpp): reading the file, making its folder, the lock
// that keeps other writers out while it is replaced, and where the file lives by default.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace regfile {

// Throws the store's Io error for file: what failed and the system's code (empty, or errno 0,
// when no system call failed).
[[noreturn]] void fail(const std::filesystem::path& file, const char* what, std::error_code code);
[[noreturn]] void fail(const std::filesystem::path& file, const char* what, int errorNumber);

// Why a file could not be read: what failed and the system's code (empty: no call failed).
struct ReadFailure {
    const char* what;
    std::error_code code;
};

// The file's bytes, or why they could not be read; an absent file reads as empty. Only a
// regular file is read.
std::optional<ReadFailure> readFile(const std::filesystem::path& file, std::string& bytes);

// Creates folder and any missing folder above it; throws through fail().
void makeFolders(const std::filesystem::path& folder);

// An exclusive lock on file (made when missing), waited for at most timeout; throws through
// fail() when it cannot be had. Released by the destructor.
class FileLock {
public:
    FileLock(const std::filesystem::path& file, std::chrono::milliseconds timeout);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::intptr_t m_handle; // a descriptor or a HANDLE
};

// The settings file of the current user when none is named.
std::filesystem::path defaultSettingsPath();

} // namespace regfile
