// Starting the editor of a tag jump on POSIX: a double fork, so that the editor is nobody's
// child here, with a pipe on which a failed exec reports its errno.
#include "TagJump.h"

#include "ArgSplit.h"
#include "CoreError.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kelvane {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program's path as execve takes it: names holding "/" as they stand, others through
// PATH (an empty entry meaning the current folder). Empty when no PATH entry has it.
std::string resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (isExecutableFile(candidate))
            return candidate;
        if (colon == std::string::npos)
            return {};
        start = colon + 1;
    }
}

// Between fork and exec only async-signal-safe calls may run: Kelvane has other threads.
[[noreturn]] void execEditor(const char* program, char* const argv[], const char* folder,
                             int errorFd, int maxFd) {
    ::setsid();
    // The file name the editor gets is absolute, so a folder that is gone costs nothing.
    if (*folder)
        (void)!::chdir(folder);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);

    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull < 0 || ::dup2(devNull, 0) < 0) {
        const int err = errno;
        (void)!::write(errorFd, &err, sizeof err);
        ::_exit(127);
    }
    // Close every inherited file but the error channel, which moves to 3 and closes on exec.
    if (errorFd != 3) {
        if (::dup2(errorFd, 3) < 0 || ::fcntl(3, F_SETFD, FD_CLOEXEC) < 0)
            ::_exit(127);
        errorFd = 3;
    }
#ifdef __linux__
    if (::close_range(4, ~0U, 0) != 0)
#endif
    {
        for (int fd = 4; fd < maxFd; ++fd)
            ::close(fd);
    }
    ::execve(program, argv, environ);
    const int err = errno;
    (void)!::write(errorFd, &err, sizeof err);
    ::_exit(127);
}

[[noreturn]] void cannotStart(const std::string& commandLine, int error) {
    throw CoreError::onFile(CoreError::Kind::CannotStart, "cannot start", commandLine, error);
}

} // namespace

void RunEditor(const std::vector<std::string>& args, const std::string& folder) {
    // The command line only names what could not be started; the arguments go as they stand.
    const std::string commandLine = JoinCommandLine(args);
    if (args.empty() || args[0].empty())
        cannotStart(commandLine, ENOENT);
    const std::string program = resolveProgram(args[0]);
    if (program.empty())
        cannotStart(commandLine, ENOENT);
    std::vector<std::string> owned = args; // execve takes writable strings
    std::vector<char*> argv;
    for (std::string& arg : owned)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int maxFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    // The grandchild reports a failed exec here; a successful one closes it unwritten.
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        cannotStart(commandLine, errno);

    // A middle child starts the editor and ends at once, so the editor is nobody's child
    // here and leaves no zombie behind.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        cannotStart(commandLine, error);
    }
    if (middle == 0) {
        ::close(errorPipe[0]);
        const pid_t editor = ::fork();
        if (editor == 0)
            execEditor(program.c_str(), argv.data(), folder.c_str(), errorPipe[1], maxFd);
        if (editor < 0) {
            const int err = errno;
            (void)!::write(errorPipe[1], &err, sizeof err);
        }
        ::_exit(0);
    }
    ::close(errorPipe[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }

    int err = 0;
    std::size_t got = 0;
    while (got < sizeof err) {
        const ssize_t n =
            ::read(errorPipe[0], reinterpret_cast<char*>(&err) + got, sizeof err - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(errorPipe[0]);
    if (got != 0)
        cannotStart(commandLine, got == sizeof err && err != 0 ? err : EIO);
}

} // namespace kelvane
