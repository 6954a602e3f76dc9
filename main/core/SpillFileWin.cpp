/*
 * Holds bytes in a temporary file that goes away with its handle, appends to it and hands out
 * stretches of it as read-only memory views. Create opens the file, Append writes behind m_size
 * and moves m_size only once all bytes are written, and Map clips a view to the current size.
 * Append takes its start from m_size without a lock, so only one thread may append at a time.
 */
#include "SpillFile.h"

#include "CoreError.h"
#include "SpillFileShared.h"

#include <algorithm>
#include <cstdlib>
#include <windows.h>

namespace kelvane {

namespace {

std::string TempFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(MAX_PATH + 1, path);
    std::string folder(path, n > 0 && n <= MAX_PATH ? n : 0);
    // Stops at three characters so that a root such as "C:\" keeps its backslash; "C:" alone would
    // mean the current folder of that drive.
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder.empty() ? std::string(".") : folder;
}

} // namespace

std::shared_ptr<SpillFile> SpillFile::Create(const std::string& folder) {
    std::shared_ptr<SpillFile> file(new SpillFile);
    file->m_folder = folder.empty() ? TempFolder() : folder;
    char name[MAX_PATH + 1] = {};
    // With 0 as the number, the call also creates an empty file to claim the name, which
    // CreateFileA below then opens over.
    if (GetTempFileNameA(file->m_folder.c_str(), "kvs", 0, name) == 0)
        throw CoreError(CoreError::Kind::CannotCreate,
                        DescribeFileError("cannot create a temporary file in", file->m_folder,
                                          WindowsCode(GetLastError())),
                        file->m_folder, WindowsCode(GetLastError()));
    // Shared with no one, and deleted when the last handle closes, also when
    // the process is killed.
    HANDLE h = CreateFileA(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Read first, because DeleteFileA can replace the error code. No handle exists here whose
        // closing would delete the claimed file.
        const DWORD error = GetLastError();
        DeleteFileA(name);
        throw CoreError(CoreError::Kind::CannotCreate,
                        DescribeFileError("cannot create a temporary file in", file->m_folder,
                                          WindowsCode(error)),
                        file->m_folder, WindowsCode(error));
    }
    file->m_handle = reinterpret_cast<intptr_t>(h);
    return file;
}

SpillFile::~SpillFile() {
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

void SpillFile::Append(const char* bytes, size_t n) {
    const int64_t start = m_size.load(std::memory_order_relaxed);
    HANDLE h = reinterpret_cast<HANDLE>(m_handle);
    size_t done = 0;
    while (done < n) {
        OVERLAPPED at{};
        const int64_t pos = start + int64_t(done);
        at.Offset = DWORD(pos & 0xFFFFFFFF);
        at.OffsetHigh = DWORD(pos >> 32);
        // WriteFile counts in a DWORD, so a piece is at most 1 GiB: 2.5 GiB go out as 1, 1 and
        // 0.5.
        const DWORD piece = DWORD(std::min<size_t>(n - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes + done, piece, &written, &at) || written == 0) {
            const DWORD error = GetLastError();
            // Nothing of a failed piece stays: the file holds whole pieces only.
            LARGE_INTEGER back;
            // The cut goes back to the start of the whole call, pieces already written included;
            // m_size has not moved, so the next Append writes at the same offset.
            back.QuadPart = start;
            if (SetFilePointerEx(h, back, nullptr, FILE_BEGIN))
                SetEndOfFile(h);
            throw CoreError(
                CoreError::Kind::WriteFailed,
                DescribeFileError("cannot write a temporary file in", m_folder, WindowsCode(error)),
                m_folder, WindowsCode(error));
        }
        done += written;
    }
    m_size.store(start + int64_t(n), std::memory_order_release);
}

// offset must be a multiple of Granularity(), or MapViewOfFile fails and the result is an empty
// View.
SpillFile::View SpillFile::Map(int64_t offset, size_t length) const {
    // A read-only mapping object cannot reach past the end of the file: the
    // view stops there (a reader asking for more later maps again).
    const int64_t size = Size();
    if (offset >= size)
        return {};
    // With 100000 bytes in the file, offset 65536 and length 65536 give a view of 34464.
    length = size_t(std::min<int64_t>(int64_t(length), size - offset));
    const uint64_t end = uint64_t(offset) + length;
    HANDLE section = CreateFileMappingA(reinterpret_cast<HANDLE>(m_handle), nullptr, PAGE_READONLY,
                                        DWORD(end >> 32), DWORD(end & 0xFFFFFFFF), nullptr);
    if (!section)
        return {};
    void* p = MapViewOfFile(section, FILE_MAP_READ, DWORD(uint64_t(offset) >> 32),
                            DWORD(uint64_t(offset) & 0xFFFFFFFF), length);
    CloseHandle(section); // the view keeps it
    if (!p)
        return {};
    return {p, length};
}

void SpillFile::Unmap(const View& view) {
    if (view.mapping)
        UnmapViewOfFile(view.mapping);
}

size_t SpillFile::Granularity() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

int64_t EighthOfMemory() {
    int64_t limit = INT64_MAX;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (GlobalMemoryStatusEx(&status)) {
        limit = std::min(limit, int64_t(status.ullTotalPhys / 8));
        // The address space is the tighter bound in a 32-bit process: 2 GiB of it gives 256 MiB.
        limit = std::min(limit, int64_t(status.ullTotalVirtual / 8));
    }
    return limit;
}

} // namespace kelvane
