#include "ProcessGroup.h"

#include "CommandStatus.h"
#include "CoreError.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace kelvane {

namespace {

// Moves both ends above the standard descriptors, so that the dup2 calls in
// the child never overwrite an end before it is used.
int MoveAboveStandard(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] < 3) {
            int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
            int err = errno;
            ::close(fds[i]);
            fds[i] = moved;
            if (moved < 0) {
                CloseFd(fds[1 - i]);
                return err;
            }
        }
    }
    return 0;
}

// A close-on-exec pipe, both ends above the standard descriptors.
int MakePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    return MoveAboveStandard(fds);
}

// The status channel: a close-on-exec socket pair, both ends above the
// standard descriptors. The launcher reports on it and takes requests.
int MakeStatusSocket(int fds[2]) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return errno;
    return MoveAboveStandard(fds);
}

// Linux: whether /proc/<pid>/stat shows a process of group pgid that is not a zombie.
bool IsLiveMemberOf(const char* pidName, pid_t pgid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pidName);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    // "pid (comm) state ppid pgrp ...": comm may hold anything, so parse after its last ')'.
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return false;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(p + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3)
        return false;
    return pgrp == pgid && state != 'Z' && state != 'X';
}

[[noreturn]] void CannotStart(const std::string& launcher, int error) {
    throw CoreError::onFile(CoreError::Kind::CannotStart, "cannot start", launcher, error);
}

} // namespace

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

SpawnedLauncher SpawnLauncher(const std::string& launcher, const std::vector<std::string>& args,
                              const std::string& workDir, bool keepInput) {
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
    int statusPipe[2] = {-1, -1}; // [0] is Kelvane's end, [1] the launcher's
    int err = MakePipe(outPipe);
    if (err == 0)
        err = MakePipe(inPipe);
    if (err == 0)
        err = MakePipe(errPipe);
    if (err == 0)
        err = MakeStatusSocket(statusPipe);
    auto closeAllEnds = [&] {
        for (int* p : {outPipe, inPipe, errPipe, statusPipe}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    };
    if (err != 0) {
        closeAllEnds();
        CannotStart(launcher, err);
    }
    // A larger pipe lets a fast writer run ahead while Kelvane is busy; a hint only.
    ::fcntl(outPipe[0], F_SETPIPE_SZ, static_cast<int>(kPipeSize));
    ::fcntl(errPipe[0], F_SETPIPE_SZ, static_cast<int>(kPipeSize));
    if (::fcntl(outPipe[0], F_SETFL, O_NONBLOCK) != 0 ||
        ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK) != 0 ||
        ::fcntl(statusPipe[0], F_SETFL, O_NONBLOCK) != 0 ||
        (keepInput && ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK) != 0)) {
        err = errno;
        closeAllEnds();
        CannotStart(launcher, err);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // dup2 clears close-on-exec on the three standard descriptors only.
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Last, so no end it might overwrite is still to be used.
    posix_spawn_file_actions_adddup2(&actions, statusPipe[1], kStatusFd);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // A group of its own, so that a stop reaches the command and its children;
    // default dispositions and an empty mask, whatever Kelvane ignores or blocks.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                        POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(launcher.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Kelvane's environment, with the status descriptor named for the launcher.
    const std::string statusVariable = std::string(kStatusFdVariable) + "=";
    const std::string statusEntry = statusVariable + std::to_string(kStatusFd);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind(statusVariable, 0) != 0)
            envp.push_back(*e);
    envp.push_back(const_cast<char*>(statusEntry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    // glibc's posix_spawn reports a failed exec (and a failed chdir) here, with its errno.
    err = ::posix_spawn(&pid, launcher.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    CloseFd(inPipe[0]);
    // Unless Kelvane writes to it, the command sees the end of its input at once.
    if (!keepInput)
        CloseFd(inPipe[1]);
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    CloseFd(statusPipe[1]);
    if (err != 0) {
        closeAllEnds();
        CannotStart(launcher, err);
    }
    return {pid, outPipe[0], errPipe[0], statusPipe[0], inPipe[1]};
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    // pidfd_open always sets close-on-exec.
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

bool GroupHasLiveMember(pid_t pgid) {
    if (::kill(-pgid, 0) != 0 && errno == ESRCH)
        return false;
    // kill() also counts zombies (orphans that nobody has reaped yet), which
    // no signal can end; on Linux look for a member that still runs.
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return true;
    bool live = false;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        if (IsLiveMemberOf(entry->d_name, pgid)) {
            live = true;
            break;
        }
    }
    ::closedir(dir);
    return live;
}

} // namespace kelvane
