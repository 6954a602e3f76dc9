/*
 * Gathers stream output in one buffer and writes it to a descriptor when room runs out, on a flush
 * and on destruction. All of these go through flushBuffer to writeAll, which loops over partial
 * writes. The first write error stays in m_error and stops later writes, so nothing follows a gap
 * in the output.
 */
#include "FdStreamBuf.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ruvek {

FdStreamBuf::FdStreamBuf(int fd, std::size_t size)
    : m_fd(fd), m_size(size), m_buffer(std::make_unique<char[]>(size)) {
    setp(m_buffer.get(), m_buffer.get() + m_size);
}

FdStreamBuf::~FdStreamBuf() {
    // A failure here reaches nobody, so callers must flush first to learn of it.
    flushBuffer();
}

bool FdStreamBuf::writeAll(const char* s, std::size_t n) {
    if (m_error != 0)
        return false;
    while (n > 0) {
#ifdef _WIN32
        // _write returns an int, so each chunk stays within its positive range.
        const unsigned chunk = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
        const int done = ::_write(m_fd, s, chunk);
#else
        const ssize_t done = ::write(m_fd, s, n);
#endif
        if (done < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        s += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

bool FdStreamBuf::flushBuffer() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(m_buffer.get(), m_buffer.get() + m_size);
    return writeAll(m_buffer.get(), n);
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
    if (!flushBuffer())
        return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
    const auto len = static_cast<std::size_t>(n);
    if (len <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), s, len);
        pbump(static_cast<int>(n));
        return n;
    }
    // With 50 bytes free, a 70-byte line goes whole into the emptied buffer rather than being
    // split.
    if (!flushBuffer())
        return 0;
    if (len >= m_size)
        return writeAll(s, len) ? n : 0;
    std::memcpy(pptr(), s, len);
    pbump(static_cast<int>(n));
    return n;
}

int FdStreamBuf::sync() {
    return flushBuffer() ? 0 : -1;
}

} // namespace ruvek
