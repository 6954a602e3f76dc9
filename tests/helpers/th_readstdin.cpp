// Reads standard input to its end, then writes how many bytes it read.
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    char buf[4096];
    unsigned long long total = 0;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
        total += n;
    std::printf("%llu\n", total);
    return 0;
}
