// What the two halves of AtomicFile (AtomicFilePosix.cpp, AtomicFileWin.cpp) share: the
// error they throw and the temporary files they make beside the target.
#pragma once

#include "CoreError.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvane::atomicfile {

[[noreturn]] void fail(CoreError::Kind kind, const char* what, const std::filesystem::path& file,
                       std::error_code code);
[[noreturn]] void fail(CoreError::Kind kind, const char* what, const std::filesystem::path& file,
                       int errorNumber);

// The new file that will replace target, beside it: ".<name>.kelvane-tmp-<pid>-XXXXXX", a name
// no user picks, with this process's id and six random letters or digits.
std::filesystem::path temporaryPath(const std::filesystem::path& target);

// Removes the temporary files of target that a writer which has ended left in its folder.
void removeStaleTemporaries(const std::filesystem::path& target);

// This process's id, and whether a process of that id runs (each system's half).
unsigned long currentProcessId();
bool processRuns(unsigned long pid);
// A failed write of the content, with the system's error code, on its way out of the source.
struct WriteError {
    std::error_code code;
};

// Gathers the pieces of the content in a small fixed buffer and hands them to write, a
// function (const char*, size_t) -> std::error_code that writes them all; a large piece goes
// straight through. A failure is thrown as WriteError.
template <typename Write> class BufferedWriter {
public:
    explicit BufferedWriter(Write write) : m_write(write) {}
    void Put(std::string_view piece) {
        if (piece.size() > sizeof m_buffer - m_used) {
            Flush();
            if (piece.size() >= sizeof m_buffer) {
                Pass(piece.data(), piece.size());
                return;
            }
        }
        std::memcpy(m_buffer + m_used, piece.data(), piece.size());
        m_used += piece.size();
    }
    void Flush() {
        Pass(m_buffer, m_used);
        m_used = 0;
    }
    // Bytes handed on to write so far.
    std::size_t Written() const { return m_written; }

private:
    void Pass(const char* data, std::size_t size) {
        if (size == 0)
            return;
        if (const std::error_code code = m_write(data, size))
            throw WriteError{code};
        m_written += size;
    }

    Write m_write;
    std::size_t m_used = 0;
    std::size_t m_written = 0;
    char m_buffer[64 * 1024];
};

} // namespace kelvane::atomicfile
