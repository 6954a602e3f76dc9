#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>

namespace ruvek {

// An output stream buffer over a file descriptor: whole lines are copied into
// one large buffer that goes out in one write when full. On Windows the
// descriptor's text mode turns "\n" into CR LF, the console's line end there.
class FdStreamBuf final : public std::streambuf {
public:
    explicit FdStreamBuf(int fd, std::size_t size = 1 << 16);
    ~FdStreamBuf() override;
    FdStreamBuf(const FdStreamBuf&) = delete;
    FdStreamBuf& operator=(const FdStreamBuf&) = delete;

    // errno of the first write that failed, 0 while none has.
    int error() const { return m_error; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool writeAll(const char* s, std::size_t n);
    bool flushBuffer();

    int m_fd;
    std::size_t m_size;
    std::unique_ptr<char[]> m_buffer;
    int m_error = 0;
};

} // namespace ruvek
