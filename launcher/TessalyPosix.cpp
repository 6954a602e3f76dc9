// tessaly: starts the command named by its arguments with its own standard
// handles, waits for it, and exits 0 when the command was started (whatever the
// command's own exit code), or with the system's error code when the start
// failed.
//
// POSIX: the arguments arrive already split, so argv[1..] is started as it
// stands (found through PATH like execvp). The exit code stays what it is for
// every caller; a caller that wants the command's own end names a descriptor in
// TESSALY_STATUS_FD, and tessaly writes one line to it when the command has
// ended: "exit N" or "signal N". The command inherits neither that descriptor
// nor the variable. Windows: a command line is rebuilt
// from the arguments (RebuildLine.h) and started with CreateProcessA.
//
// This file is the POSIX form; TessalyWin.cpp the Windows form.

#include "OwnOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kStatusFdVariable = "TESSALY_STATUS_FD";

// The status descriptor named by the caller, kept from the command; -1 if none.
int TakeStatusFd() {
    const char* value = std::getenv(kStatusFdVariable);
    if (!value)
        return -1;
    char* end = nullptr;
    long fd = std::strtol(value, &end, 10);
    ::unsetenv(kStatusFdVariable);
    if (end == value || *end != '\0' || fd < 3 || fd > 1024)
        return -1;
    if (::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    return static_cast<int>(fd);
}

void ReportStatus(int fd, int status) {
    if (fd < 0)
        return;
    char line[32];
    int n = WIFSIGNALED(status)
                ? std::snprintf(line, sizeof line, "signal %d\n", WTERMSIG(status))
                : std::snprintf(line, sizeof line, "exit %d\n", WEXITSTATUS(status));
    // One short write is atomic on a pipe; a caller that went away costs nothing.
    ssize_t written;
    do {
        written = ::write(fd, line, static_cast<size_t>(n));
    } while (written < 0 && errno == EINTR);
}

} // namespace

int main(int argc, char** argv) {
    if (int status; tessaly::AnswerOwnOption(argc, argv, status))
        return status;
    if (argc < 2)
        return EINVAL;
    const int statusFd = TakeStatusFd();
    pid_t pid;
    // posix_spawnp reports a failed exec (ENOENT, EACCES, ...) as its result.
    int err = posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ);
    if (err != 0)
        return err;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ReportStatus(statusFd, status);
    return 0;
}
