// ruvek: prints one file as a hex dump with a text column.
// The front end: arguments, the input file and the exit status; the engine
// does the rest.
#include "CharClasses.h"
#include "DumpFile.h"
#include "FdStreamBuf.h"
#include "ParseArgs.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
// The arguments reach main as the run time split them, with no wildcard expansion.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char* argv[]) {
    if (const auto request = ruvek::FindInfoRequest(argc, argv);
        request != ruvek::InfoRequest::None) {
        std::fputs(request == ruvek::InfoRequest::Help ? ruvek::kHelp : ruvek::kVersion, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    ruvek::DumpOptions opts;
    if (!ruvek::ParseArgs(argc, argv, opts, std::cerr))
        return 1;
    const ruvek::CharClasses classes = ruvek::CharClasses::FromLocale();

    const std::string& name = *opts.FileArg;
    const int fd = ruvek::OpenForDump(name.c_str());
    if (fd < 0) {
        std::cerr << "Can't open file : " << name << "\n";
        return 1;
    }
    ruvek::FdStreamBuf stdoutBuf(1, 256 * 1024); // fewer system calls; stays in the L2 cache
    std::ostream out(&stdoutBuf);
    const int status = ruvek::DumpFile(fd, name, out, std::cerr, opts, classes);
    ruvek::CloseDump(fd);
    return status;
}
