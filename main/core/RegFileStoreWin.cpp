// The settings file store's system half on Windows: reading with CreateFileW, the lock with
// LockFileEx, the default file below %APPDATA%.
#include "RegFileStoreShared.h"

#include "CoreError.h"

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <windows.h>

namespace fs = std::filesystem;

namespace regfile {

std::optional<ReadFailure> readFile(const fs::path& file, std::string& bytes) {
    bytes.clear();
    // With no FILE_SHARE_DELETE, the file cannot be renamed or deleted by anyone while this handle
    // is open, so the handle is held only for the read.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        // A missing file or folder is no failure: bytes, cleared above, stays empty.
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        return ReadFailure{"cannot read", kelvane::WindowsCode(e)};
    }
    // Names such as NUL open without error, so the handle's type is checked before anything is
    // read.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return ReadFailure{"not a regular file:", {}};
    }
    char buf[65536];
    DWORD got = 0;
    BOOL ok;
    // ReadFile reports the end of the file as success with got at 0; ok tells that apart from a
    // failed read.
    while ((ok = ReadFile(h, buf, sizeof buf, &got, nullptr)) && got > 0)
        bytes.append(buf, got);
    // Fetched before CloseHandle, which may replace the thread's last error.
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok)
        return ReadFailure{"cannot read", kelvane::WindowsCode(error)};
    return std::nullopt;
}

void makeFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        fail(folder, "cannot create folder", ec);
}

FileLock::FileLock(const fs::path& file, std::chrono::milliseconds timeout) {
    // Shared for reading and writing, so that a second program can open the file as well and then
    // wait at LockFileEx instead of failing here.
    HANDLE h =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail(file, "cannot open lock file", kelvane::WindowsCode(GetLastError()));
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        OVERLAPPED o{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o))
            break;
        // Checked after the attempt, so a zero timeout still tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            // The destructor does not run when the constructor throws, so the handle is closed
            // here.
            CloseHandle(h);
            fail(file, "another program holds the lock", EBUSY);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_handle = reinterpret_cast<std::intptr_t>(h);
}

FileLock::~FileLock() {
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

fs::path defaultSettingsPath() {
    const char* appData = std::getenv("APPDATA");
    return fs::path(appData ? appData : ".") / "kelvane" / "registry.reg";
}

} // namespace regfile
