#include "DumpFile.h"

#include "DumpBlock.h"
#include "FdStreamBuf.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ruvek {

namespace {

// Reads until the block is full or the file ends, so that the blocks, and with
// them the pair rule, do not depend on how the system splits reads.
// Returns the bytes read, or -1 with errno set.
long ReadBlock(int fd, unsigned char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
#ifdef _WIN32
        const int got = ::_read(fd, buffer + filled, static_cast<unsigned>(size - filled));
#else
        const ssize_t got = ::read(fd, buffer + filled, size - filled);
#endif
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<long>(filled);
}

int WriteFailed(std::ostream& out, std::ostream& err) {
    const auto* fdBuf = dynamic_cast<const FdStreamBuf*>(out.rdbuf());
    err << "Can't write the dump";
    if (fdBuf != nullptr && fdBuf->error() != 0)
        err << " : " << std::strerror(fdBuf->error());
    err << "\n";
    return 1;
}

} // namespace

int OpenForDump(const char* name) {
#ifdef _WIN32
    // _open shares the file with other programs (_SH_DENYNO).
    return ::_open(name, _O_RDONLY | _O_BINARY);
#else
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
#endif
}

void CloseDump(int fd) {
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

int DumpFile(int fd, const std::string& name, std::ostream& out, std::ostream& err,
             const DumpOptions& opts, const CharClasses& classes) {
    // One read buffer for the whole run.
    const auto buffer = std::make_unique<unsigned char[]>(kBlockSize);
    std::uint32_t offset = 0;
    // The file is read until a read finds its end, never up to a length asked
    // beforehand: a pipe or FIFO has no length, and files such as those of
    // /proc report 0 bytes while they have content.
    for (;;) {
        const long got = ReadBlock(fd, buffer.get(), kBlockSize);
        if (got < 0) {
            const int error = errno;
            out.flush(); // what was dumped so far comes before the message
            err << "Can't read file : " << name << " : " << std::strerror(error) << "\n";
            return 1;
        }
        if (got == 0)
            break;
        DumpBlock(out, offset, static_cast<std::size_t>(got), buffer.get(), opts, classes);
        if (!out)
            return WriteFailed(out, err);
        offset += static_cast<std::uint32_t>(got);
        // A short block means a read found the end; a terminal's Ctrl-D ends the dump at once.
        if (static_cast<std::size_t>(got) < kBlockSize)
            break;
    }
    if (!out.flush())
        return WriteFailed(out, err);
    return 0;
}

} // namespace ruvek
