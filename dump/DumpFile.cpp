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

// The run time's eof(): the current position compared with the file's length;
// a file that cannot be positioned counts as ended. The position is the count
// of bytes read so far (the file was opened at 0 and only read moves it), and
// the length is asked again only when the position has reached the last one
// seen, which saves two system calls per block with the same outcome.
class EndTest {
public:
    explicit EndTest(int fd) : m_fd(fd) {
#ifndef _WIN32
        m_positionable = ::lseek(fd, 0, SEEK_CUR) >= 0;
#endif
    }
    bool atEnd(std::uint64_t position) {
#ifdef _WIN32
        (void)position;
        return ::_eof(m_fd) != 0; // -1 (cannot be positioned) counts as ended
#else
        if (!m_positionable)
            return true;
        if (position < m_length)
            return false;
        struct stat st;
        if (::fstat(m_fd, &st) != 0)
            return true;
        m_length = static_cast<std::uint64_t>(st.st_size);
        return position >= m_length;
#endif
    }

private:
    int m_fd;
    bool m_positionable = true;
    std::uint64_t m_length = 0;
};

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
    // One read buffer for the whole run (5.1).
    const auto buffer = std::make_unique<unsigned char[]>(kBlockSize);
    std::uint32_t offset = 0;
    std::uint64_t position = 0;
    EndTest end(fd);
    while (!end.atEnd(position)) {
        const long got = ReadBlock(fd, buffer.get(), kBlockSize);
        if (got < 0) {
            const int error = errno;
            out.flush(); // what was dumped so far comes before the message
            err << "Can't read file : " << name << " : " << std::strerror(error) << "\n";
            return 1;
        }
        if (got == 0)
            break; // the file shrank after the end test
        DumpBlock(out, offset, static_cast<std::size_t>(got), buffer.get(), opts, classes);
        if (!out)
            return WriteFailed(out, err);
        offset += static_cast<std::uint32_t>(got);
        position += static_cast<std::uint64_t>(got);
    }
    if (!out.flush())
        return WriteFailed(out, err);
    return 0;
}

} // namespace ruvek
