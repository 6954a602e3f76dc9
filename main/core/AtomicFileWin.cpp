// Replacing a file on Windows: the new content is written beside it and moved over it by
// ReplaceFileW, which keeps the old file's attributes and security. Windows programs take no
// symbolic links into account here, and a file held open elsewhere is not replaced.
#include "AtomicFile.h"

#include "AtomicFileShared.h"

#include <algorithm>
#include <cerrno>

#include <windows.h>

namespace fs = std::filesystem;

namespace kelvane {

using namespace atomicfile;

fs::path FollowLinks(const fs::path& path) {
    return path;
}

namespace atomicfile {

unsigned long currentProcessId() {
    return GetCurrentProcessId();
}

// A process of another user, which may not be opened, runs all the same.
bool processRuns(unsigned long pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

} // namespace atomicfile

namespace {

// Writes everything that content hands over to file, or throws WriteError.
void writeContent(HANDLE file, const ContentSource& content) {
    BufferedWriter writer([file](const char* data, std::size_t size) {
        while (size > 0) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
            DWORD written = 0;
            if (!WriteFile(file, data, chunk, &written, nullptr))
                return WindowsCode(GetLastError());
            if (written == 0)
                return ErrnoCode(EIO);
            data += written;
            size -= written;
        }
        return std::error_code();
    });
    content([&writer](std::string_view piece) { writer.Put(piece); });
    writer.Flush();
}

} // namespace

WriteMethod WriteFileAtomically(const fs::path& path, const ContentSource& content,
                                const AtomicWriteOptions& options) {
    using Kind = CoreError::Kind;
    if (path.empty())
        fail(Kind::CannotCreate, "cannot create", path, ENOENT);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            fail(Kind::CannotCreate, "cannot create", path, EISDIR);
        if (attributes & FILE_ATTRIBUTE_READONLY)
            fail(Kind::CannotCreate, "cannot write the read-only file", path, EACCES);
        // A file held open elsewhere cannot be replaced.
        HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            fail(Kind::CannotCreate, "cannot open", path, WindowsCode(GetLastError()));
        CloseHandle(probe);
    }
    if (options.removeStaleTemporaries)
        removeStaleTemporaries(path);

    fs::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = temporaryPath(path);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE)
        fail(Kind::CannotCreate, "cannot create a temporary file for", path, WindowsCode(error));
    std::error_code failure;
    try {
        writeContent(file, content);
        if (!FlushFileBuffers(file))
            failure = WindowsCode(GetLastError());
    } catch (const WriteError& e) {
        failure = e.code;
    } catch (...) {
        CloseHandle(file);
        DeleteFileW(temp.c_str());
        throw;
    }
    CloseHandle(file);
    bool done = !failure;
    // ReplaceFileW keeps the old file's attributes and security.
    if (done) {
        done = exists ? ReplaceFileW(path.c_str(), temp.c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                      : MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        error = done ? 0 : GetLastError();
    }
    if (!done) {
        DeleteFileW(temp.c_str());
        if (!failure)
            failure = error != 0 ? WindowsCode(error) : ErrnoCode(EIO);
        fail(Kind::WriteFailed, "cannot write", path, failure);
    }
    return WriteMethod::Replaced;
}

fs::path NativePath(const std::string& name) {
    // Names come in the ANSI code page.
    const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), nullptr, 0);
    std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), wide.data(), length);
    return fs::path(wide);
}

} // namespace kelvane
