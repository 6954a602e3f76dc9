// th_cmdline (Windows): writes its own command line, exactly as it was started
// and without a line end, to standard output; or, when TH_CMDLINE_OUT names a
// file, into that file (written aside first, then moved into place whole).
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

int main() {
    const std::string line = GetCommandLineA();
    const char* target = std::getenv("TH_CMDLINE_OUT");
    if (!target || !*target) {
        _setmode(_fileno(stdout), _O_BINARY);
        return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() ? 0 : 1;
    }
    const std::string aside = std::string(target) + ".part";
    FILE* out = std::fopen(aside.c_str(), "wb");
    if (!out)
        return 1;
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    if (std::fclose(out) != 0 || !written)
        return 1;
    return MoveFileExA(aside.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
