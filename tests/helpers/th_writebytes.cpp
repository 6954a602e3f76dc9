// th_writebytes [--err=N] [--binary] [--delay-ms=N] [--chunk=N] N
// Waits delay-ms, then writes N bytes to stdout and the --err count to stderr
// (pattern in helper_pattern.h), in writes of at most chunk bytes, and exits.
#include "helper_pattern.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using kelvane::testhelpers::Pattern;
using kelvane::testhelpers::Stream;

static bool WriteAll(FILE* f, const std::string& data, size_t chunk) {
    for (size_t pos = 0; pos < data.size(); pos += chunk) {
        size_t n = std::min(chunk, data.size() - pos);
        if (std::fwrite(data.data() + pos, 1, n, f) != n || std::fflush(f) != 0)
            return false;
    }
    return true;
}

int main(int argc, char** argv) {
    unsigned long long outCount = 0, errCount = 0, delayMs = 0, chunk = 65536;
    bool binary = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--err=", 6) == 0)
            errCount = std::strtoull(a + 6, nullptr, 10);
        else if (std::strcmp(a, "--binary") == 0)
            binary = true;
        else if (std::strncmp(a, "--delay-ms=", 11) == 0)
            delayMs = std::strtoull(a + 11, nullptr, 10);
        else if (std::strncmp(a, "--chunk=", 8) == 0)
            chunk = std::strtoull(a + 8, nullptr, 10);
        else
            outCount = std::strtoull(a, nullptr, 10);
    }
    if (chunk == 0)
        chunk = 1;
#ifdef _WIN32
    // The bytes exactly, with no LF to CR LF translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    bool ok = WriteAll(stdout, Pattern(outCount, Stream::Out, binary), chunk) &&
              WriteAll(stderr, Pattern(errCount, Stream::Err, binary), chunk);
    return ok ? 0 : 1;
}
