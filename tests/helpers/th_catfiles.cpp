// Writes the bytes of the file OUT to standard output and of ERR to standard
// error, unchanged (no line-end translation on Windows).
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

static bool copy(const char* path, std::FILE* to) {
    std::FILE* from = std::fopen(path, "rb");
    if (!from)
        return false;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        std::fwrite(buffer, 1, n, to);
    std::fclose(from);
    return std::fflush(to) == 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: th_catfiles OUT ERR\n");
        return 2;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    return copy(argv[1], stdout) && copy(argv[2], stderr) ? 0 : 1;
}
