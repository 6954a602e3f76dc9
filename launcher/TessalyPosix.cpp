// tessaly: starts the command named by its arguments with its own standard
// handles, waits for it, and exits 0 when the command was started (whatever the
// command's own exit code), or with the system's error code when the start
// failed.
//
// POSIX: the arguments arrive already split, so argv[1..] is started as it
// stands (found through PATH like execvp). The exit code stays what it is for
// every caller. A caller that wants more names a descriptor in
// TESSALY_STATUS_FD (a socket; the command inherits neither it nor the
// variable). On it tessaly writes one line when the command itself has ended,
// "exit N" or "signal N", and it keeps the command's whole tree: it is a child
// subreaper (Linux), so a descendant that is orphaned (a double fork, a
// process that called setsid) is re-parented to it and stays findable. The
// caller may write on the same socket:
//   "stop"  SIGTERM (and SIGCONT) to every descendant, also to those that
//           appear later; tessaly exits once none is left;
//   "kill"  SIGKILL to every descendant until none is left (tessaly gives up
//           after kKillGiveUp on processes that do not end even so).
// SIGTERM, SIGINT and SIGHUP sent to tessaly count as "stop". Once the
// command has ended tessaly exits at once when no descendant is left;
// otherwise it waits until the caller shuts down its writing side (or goes
// away), then writes "left N" (N descendants still running) and exits,
// leaving them running as a shell leaves its background jobs: they are
// re-parented further up. Without TESSALY_STATUS_FD tessaly only starts the
// command and waits for it.
//
// Windows: a command line is rebuilt from the arguments (RebuildLine.h) and
// started with CreateProcessA. This file is the POSIX form; TessalyWin.cpp
// the Windows form.

#include "OwnOptions.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kStatusFdVariable = "TESSALY_STATUS_FD";
// How long "kill" keeps trying on processes that SIGKILL does not end at once
// (stuck in the kernel): then tessaly reports them and exits.
constexpr std::chrono::milliseconds kKillGiveUp{2000};
// How often a stop looks again for descendants that appeared meanwhile.
constexpr int kStopRescanMs = 20;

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

// One short write is atomic; a caller that went away costs nothing (SIGPIPE
// is ignored while the channel is in use).
void WriteLine(int fd, const char* line, int length) {
    if (fd < 0 || length <= 0)
        return;
    ssize_t written;
    do {
        written = ::write(fd, line, static_cast<size_t>(length));
    } while (written < 0 && errno == EINTR);
}

void ReportStatus(int fd, int status) {
    char line[32];
    int n = WIFSIGNALED(status)
                ? std::snprintf(line, sizeof line, "signal %d\n", WTERMSIG(status))
                : std::snprintf(line, sizeof line, "exit %d\n", WEXITSTATUS(status));
    WriteLine(fd, line, n);
}

struct ProcessEntry {
    pid_t pid;
    pid_t ppid;
    bool live; // neither a zombie nor already dead
};

// Every process of the system with its parent, from /proc/<pid>/stat.
std::vector<ProcessEntry> ReadProcessTable() {
    std::vector<ProcessEntry> table;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return table;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        buf[n] = '\0';
        // "pid (comm) state ppid ...": comm may hold anything, so parse after its last ')'.
        const char* p = std::strrchr(buf, ')');
        char state = 0;
        long ppid = 0;
        if (!p || std::sscanf(p + 1, " %c %ld", &state, &ppid) != 2)
            continue;
        table.push_back({static_cast<pid_t>(std::atol(entry->d_name)), static_cast<pid_t>(ppid),
                         state != 'Z' && state != 'X' && state != 'x'});
    }
    ::closedir(dir);
    return table;
}

// The live descendants of this process. As a subreaper it is an ancestor of
// every process the command started, detached ones included.
std::vector<pid_t> LiveDescendants() {
    std::vector<ProcessEntry> table = ReadProcessTable();
    std::sort(table.begin(), table.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.ppid < b.ppid; });
    std::vector<pid_t> found;
    std::vector<pid_t> parents{::getpid()};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        auto range = std::equal_range(
            table.begin(), table.end(), ProcessEntry{0, parent, false},
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.ppid < b.ppid; });
        for (auto it = range.first; it != range.second; ++it) {
            parents.push_back(it->pid);
            if (it->live)
                found.push_back(it->pid);
        }
    }
    return found;
}

// Sends sig to every live descendant; with `done`, only to those not in it
// yet (a stop sends SIGTERM once to each process).
void SignalDescendants(int sig, std::set<pid_t>* done) {
    for (pid_t pid : LiveDescendants()) {
        if (done && !done->insert(pid).second)
            continue;
        ::kill(pid, sig);
        if (sig == SIGTERM)
            ::kill(pid, SIGCONT); // a stopped process would not see it
    }
}

// Reaps every child that has ended (the command, and orphans re-parented
// here); reports the command's end. Returns whether any child is left.
bool ReapChildren(pid_t command, bool& commandEnded, int statusFd) {
    while (true) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            if (pid == command) {
                commandEnded = true;
                ReportStatus(statusFd, status);
            }
            continue;
        }
        if (pid == 0)
            return true;
        if (errno == EINTR)
            continue;
        return false; // ECHILD: no child at all
    }
}

enum class StopLevel { None, Term, Kill };

// The command's run with a caller on the status channel (see the top).
int KeepTree(pid_t command, int statusFd, int signalFd) {
    bool commandEnded = false;
    bool released = false;
    StopLevel stop = StopLevel::None;
    std::set<pid_t> termSent;
    Clock::time_point killSince;
    std::string request;
    while (true) {
        const bool childLeft = ReapChildren(command, commandEnded, statusFd);
        if (commandEnded && !childLeft)
            return 0;
        const bool givingUp = stop == StopLevel::Kill && Clock::now() - killSince >= kKillGiveUp;
        if (givingUp || (commandEnded && released && stop == StopLevel::None)) {
            const size_t left = LiveDescendants().size();
            if (left > 0) {
                char line[32];
                WriteLine(statusFd, line, std::snprintf(line, sizeof line, "left %zu\n", left));
            }
            return 0;
        }
        if (stop == StopLevel::Term)
            SignalDescendants(SIGTERM, &termSent);
        else if (stop == StopLevel::Kill)
            SignalDescendants(SIGKILL, nullptr);

        pollfd fds[2] = {{signalFd, POLLIN, 0}, {released ? -1 : statusFd, POLLIN, 0}};
        const int r = ::poll(fds, 2, stop == StopLevel::None ? -1 : kStopRescanMs);
        if (r < 0 && errno != EINTR)
            return 0;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info[8];
            const ssize_t n = ::read(signalFd, info, sizeof info);
            for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof info[0]); ++i)
                if (info[i].ssi_signo != SIGCHLD && stop == StopLevel::None)
                    stop = StopLevel::Term;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[64];
            const ssize_t n = ::read(statusFd, buf, sizeof buf);
            if (n > 0) {
                request.append(buf, static_cast<size_t>(n));
                size_t end;
                while ((end = request.find('\n')) != std::string::npos) {
                    const std::string_view word(request.data(), end);
                    if (word == "kill" && stop != StopLevel::Kill) {
                        stop = StopLevel::Kill;
                        killSince = Clock::now();
                    } else if (word == "stop" && stop == StopLevel::None) {
                        stop = StopLevel::Term;
                    }
                    request.erase(0, end + 1);
                }
                if (request.size() > 64)
                    request.clear(); // no request is that long
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                released = true; // the caller shut down its side, or went away
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (int status; tessaly::AnswerOwnOption(argc, argv, status))
        return status;
    if (argc < 2)
        return EINVAL;
    const int statusFd = TakeStatusFd();
    if (statusFd < 0) {
        pid_t pid;
        // posix_spawnp reports a failed exec (ENOENT, EACCES, ...) as its result.
        int err = posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ);
        if (err != 0)
            return err;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return 0;
    }

    // Orphans of the command's tree come here instead of going further up.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Children's ends and stop requests by signal arrive on a descriptor.
    sigset_t watched, previous;
    sigemptyset(&watched);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&watched, sig);
    ::sigprocmask(SIG_BLOCK, &watched, &previous);
    const int signalFd = ::signalfd(-1, &watched, SFD_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);

    // The command gets the mask and dispositions tessaly was started with.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &previous);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int err = posix_spawnp(&pid, argv[1], nullptr, &attr, argv + 1, environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0)
        return err;
    // The command has the input now: tessaly's own copy would keep the pipe
    // read after the command closed it, and a writer would wait in vain.
    if (const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    if (signalFd < 0) {
        // Without the descriptor: wait for the command alone, as without a caller.
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ReportStatus(statusFd, status);
        return 0;
    }
    return KeepTree(pid, statusFd, signalFd);
}
