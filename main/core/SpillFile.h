// Bytes beyond what memory should hold: an unnamed temporary file that no
// other process can open and that the system removes when the process ends,
// however it ends. It is appended to and read through mapped windows. One
// implementation per system (SpillFilePosix.cpp, SpillFileWin.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kelvane {

class SpillFile {
public:
    // A new empty file in folder (the system's temporary folder when empty).
    // Throws CoreError (CannotCreate) naming the folder.
    static std::shared_ptr<SpillFile> Create(const std::string& folder = {});
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Writes the bytes at the end, all of them or a CoreError (WriteFailed,
    // with errno: ENOSPC for a full disk). Only one thread appends.
    void Append(const char* bytes, size_t n);
    // Bytes written so far (readers on other threads see what was appended
    // before they read it).
    int64_t Size() const { return m_size.load(std::memory_order_acquire); }

    // A read-only view of [offset, offset + length) of the file, offset a
    // multiple of Granularity(); only written bytes may be read through it.
    // On Windows it ends at the end of the file (View::length says where).
    // Null when the system refuses.
    struct View {
        void* mapping = nullptr;
        size_t length = 0;
    };
    View Map(int64_t offset, size_t length) const;
    static void Unmap(const View& view);
    static size_t Granularity();

    // The folder the file went into (for messages).
    const std::string& Folder() const { return m_folder; }

private:
    SpillFile() = default;
    intptr_t m_handle = -1; // a file descriptor, or a HANDLE on Windows
    std::atomic<int64_t> m_size{0};
    std::string m_folder;
};

// How many collected bytes one store keeps in memory before the rest goes to
// a SpillFile: 1 GiB, less where the address space or the machine's memory
// is small (an eighth of either), at least 16 MiB; KELVANE_SPILL_BYTES
// (a byte count) overrides it.
int64_t SpillThreshold();

} // namespace kelvane
