#include "TagJump.h"

#include "CodePage.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "ArgSplit.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace kelvane {

namespace {

// ASCII a to z become A to Z; a double-byte character is left whole.
std::string upperAscii(std::string_view text) {
    std::string upper(text);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(upper[i]);
        if (isLeadByte(c))
            ++i;
        else if (c >= 'a' && c <= 'z')
            upper[i] = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// The first "$" followed by letter in either case.
std::size_t findPlaceholder(std::string_view text, char letter) {
    const char lower = static_cast<char>(letter - 'A' + 'a');
    for (std::size_t pos = text.find('$'); pos != std::string_view::npos;
         pos = text.find('$', pos + 1)) {
        if (pos + 1 < text.size() && (text[pos + 1] == letter || text[pos + 1] == lower))
            return pos;
    }
    return std::string_view::npos;
}

} // namespace

std::optional<std::string> TagJumpCommand(std::string_view editorCmd, std::string_view line,
                                          TemplateCase templateCase) {
    if (editorCmd.empty() || line.empty())
        return std::nullopt;
    const std::string templ =
        templateCase == TemplateCase::Upper ? upperAscii(editorCmd) : std::string(editorCmd);

    const std::size_t paren = line.find('(');
    const std::string_view fileText = line.substr(0, paren);
    std::string_view lineText;
    if (paren != std::string_view::npos) {
        std::size_t end = paren + 1;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9')
            ++end;
        lineText = line.substr(paren + 1, end - paren - 1);
    }

    // Both placeholders are looked up in the template alone, so that a "$L" in a file name
    // is left as it is.
    struct Replacement {
        std::size_t pos;
        std::string_view text;
    };
    std::vector<Replacement> replacements;
    if (const std::size_t f = findPlaceholder(templ, 'F'); f != std::string::npos)
        replacements.push_back({f, fileText});
    if (paren != std::string_view::npos) {
        if (const std::size_t l = findPlaceholder(templ, 'L'); l != std::string::npos)
            replacements.push_back({l, lineText});
    }
    if (replacements.size() == 2 && replacements[1].pos < replacements[0].pos)
        std::swap(replacements[0], replacements[1]);

    std::string command;
    std::size_t from = 0;
    for (const Replacement& r : replacements) {
        command.append(templ, from, r.pos - from);
        command += r.text;
        from = r.pos + 2;
    }
    command.append(templ, from, std::string::npos);
    return command;
}

#ifdef _WIN32

bool RunEditor(const std::string& commandLine) {
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    PROCESS_INFORMATION info{};
    std::string mutableLine = commandLine; // CreateProcessA may write into its command line
    if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

#else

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
[[noreturn]] void execEditor(const char* program, char* const argv[], int errorFd, int maxFd) {
    ::setsid();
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

} // namespace

bool RunEditor(const std::string& commandLine) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty() || args[0].empty())
        return false;
    const std::string program = resolveProgram(args[0]);
    if (program.empty())
        return false;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int maxFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    // The grandchild reports a failed exec here; a successful one closes it unwritten.
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return false;

    // A middle child starts the editor and ends at once, so the editor is nobody's child
    // here and leaves no zombie behind.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return false;
    }
    if (middle == 0) {
        ::close(errorPipe[0]);
        const pid_t editor = ::fork();
        if (editor == 0)
            execEditor(program.c_str(), argv.data(), errorPipe[1], maxFd);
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
    return got == 0;
}

#endif

} // namespace kelvane
