#include "Runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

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

constexpr size_t kPipeSize = 1024 * 1024;

[[noreturn]] void CannotStart(const std::string& launcher, int error) {
    throw CoreError::onFile(CoreError::Kind::CannotStart, "cannot start", launcher, error);
}

} // namespace

RunSession::~RunSession() {
    if (m_pid > 0 && !m_waited) {
        if (!Finished())
            Stop();
        Wait();
    }
    CloseAll();
}

void RunSession::Start(const std::string& launcher, const std::vector<std::string>& args,
                       const std::string& workDir) {
    if (m_pid > 0 && !m_waited)
        throw CoreError(CoreError::Kind::CannotStart,
                        "cannot start " + launcher + ": the last run has not been waited for",
                        launcher, ErrnoCode(EBUSY));
    CloseAll();
    m_pid = -1;
    m_reaped = m_waited = m_stopped = m_launcherSignaled = m_outOfMemory = false;
    m_status = -1;
    m_commandStatus = {};
    m_statusEof = false;
    m_outputSettled = false;
    m_report.clear();
    m_leftRunning = 0;
    m_outBuffer.clear();
    m_errBuffer.clear();
    m_outTotal = m_errTotal = 0;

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
        ::fcntl(statusPipe[0], F_SETFL, O_NONBLOCK) != 0) {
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
    // A group of its own, so that Stop() reaches the command and its children;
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
    CloseFd(inPipe[1]); // nothing is ever written: the command sees the end of input
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    CloseFd(statusPipe[1]);
    if (err != 0) {
        closeAllEnds();
        CannotStart(launcher, err);
    }
    m_pid = pid;
    m_outFd = outPipe[0];
    m_errFd = errPipe[0];
    m_statusFd = statusPipe[0];
    m_exitFd = OpenPidFd(pid);
}

RunSession::ReadResult RunSession::ReadInto(int& fd, ByteBuffer& buffer, uint64_t& total) {
    if (fd < 0)
        return ReadResult::Eof;
    char* dst = buffer.PrepareAppend(kReadChunk);
    ssize_t n;
    do {
        n = ::read(fd, dst, kReadChunk);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        buffer.CommitAppend(static_cast<size_t>(n));
        total += static_cast<uint64_t>(n);
        m_lastDataAt = Clock::now();
        return ReadResult::Data;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return ReadResult::WouldBlock;
    // End of data (every writer closed), or an error that ends the pipe all the same.
    CloseFd(fd);
    return ReadResult::Eof;
}

RunSession::ReadResult RunSession::ReadOut() {
    return ReadInto(m_outFd, m_outBuffer, m_outTotal);
}

RunSession::ReadResult RunSession::ReadErr() {
    return ReadInto(m_errFd, m_errBuffer, m_errTotal);
}

void RunSession::RecordStatus(int status) {
    m_launcherSignaled = WIFSIGNALED(status);
    if (WIFEXITED(status))
        m_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        m_status = 128 + WTERMSIG(status);
    else
        m_status = -1;
    m_reaped = true;
}

// The launcher's report is a few short lines: its first line on the command's
// end, and "left N" just before it exits. More is never kept.
void RunSession::ReadLauncherReport() {
    constexpr size_t kMaxReport = 256;
    while (m_statusFd >= 0 && !m_statusEof) {
        char chunk[128];
        ssize_t n;
        do {
            n = ::read(m_statusFd, chunk, sizeof chunk);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            m_statusEof = true;
            break;
        }
        if (m_report.size() < kMaxReport)
            m_report.append(chunk, std::min(static_cast<size_t>(n), kMaxReport - m_report.size()));
    }
    if (!CommandEnded()) {
        m_commandStatus = ParseCommandStatus(m_report);
        if (CommandEnded())
            m_commandEndedAt = Clock::now();
    }
    m_leftRunning = ParseLeftRunning(m_report);
}

std::optional<Clock::time_point> RunSession::OutputDeadline() const {
    if (!CommandEnded() || m_stopped || m_outputSettled || (m_outFd < 0 && m_errFd < 0))
        return std::nullopt;
    const Clock::time_point quiet = std::max(m_lastDataAt, m_commandEndedAt) + kQuietTime;
    return std::min(quiet, m_commandEndedAt + kLingerLimit);
}

// The pipes stay open until Wait(), so that the launcher, released first,
// still counts a descendant that would end as soon as it finds them closed.
bool RunSession::SettleIfQuiet() {
    const auto deadline = OutputDeadline();
    if (!deadline || Clock::now() < *deadline)
        return false;
    m_outputSettled = true;
    return true;
}

bool RunSession::SendToLauncher(std::string_view request) {
    if (m_statusFd < 0 || m_reaped)
        return false;
    ssize_t n;
    do {
        n = ::send(m_statusFd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(request.size());
}

void RunSession::Abandon() {
    DrainAvailable();
    CloseFd(m_outFd);
    CloseFd(m_errFd);
}

// Waits for the launcher and records its status; false when it could not be
// reaped (it counts as reaped all the same, so nobody waits for it again).
bool RunSession::ReapBlocking() {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == m_pid) {
        RecordStatus(status);
        return true;
    }
    m_reaped = true;
    return false;
}

bool RunSession::LauncherExited() {
    if (m_pid <= 0 || m_reaped)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    if (r == m_pid) {
        RecordStatus(status);
    } else {
        // ECHILD: someone else reaped it; its status is lost.
        m_reaped = true;
        m_status = -1;
    }
    return true;
}

bool RunSession::Finished() {
    if ((m_outFd >= 0 || m_errFd >= 0) && !m_outputSettled)
        return false;
    if (LauncherExited())
        return true;
    ReadLauncherReport();
    return CommandEnded() && !m_stopped;
}

// Takes what is already waiting, at most about one pipe's capacity each, so
// that a writer that escaped the group cannot keep this going.
// Memory running out here ends the draining, not the caller: what was read is kept.
void RunSession::DrainAvailable() {
    constexpr size_t kMaxReads = kPipeSize / kReadChunk + 1;
    try {
        for (size_t i = 0; i < kMaxReads && ReadOut() == ReadResult::Data; ++i) {
        }
        for (size_t i = 0; i < kMaxReads && ReadErr() == ReadResult::Data; ++i) {
        }
    } catch (const std::bad_alloc&) {
        m_outOfMemory = true;
    }
}

int RunSession::Wait() {
    if (m_pid <= 0)
        return -1;
    if (!m_reaped) {
        // The command's end first; then the launcher is released: it leaves
        // the descendants still running, says how many, and ends.
        while (m_statusFd >= 0 && !LauncherReportSettled()) {
            pollfd pfd{m_statusFd, POLLIN, 0};
            if (::poll(&pfd, 1, -1) < 0 && errno != EINTR)
                break;
            ReadLauncherReport();
        }
        if (m_statusFd >= 0)
            ::shutdown(m_statusFd, SHUT_WR);
        if (!ReapBlocking())
            m_status = -1;
    }
    DrainAvailable();
    // The launcher has ended: whatever it wrote is in the socket now.
    ReadLauncherReport();
    CloseAll();
    m_waited = true;
    return m_status;
}

bool RunSession::GroupHasLiveProcess() const {
    if (m_pid <= 0)
        return false;
    if (::kill(-m_pid, 0) != 0 && errno == ESRCH)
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
        if (IsLiveMemberOf(entry->d_name, m_pid)) {
            live = true;
            break;
        }
    }
    ::closedir(dir);
    return live;
}

void RunSession::SignalGroup(int sig) {
    // Once the launcher is reaped its id may in principle be reused; signal
    // the group only while it still has a live member.
    if (m_pid <= 0 || (m_reaped && !GroupHasLiveProcess()))
        return;
    ::kill(-m_pid, sig);
}

// The launcher signals the whole tree, detached descendants included; once it
// has ended (or if it never listened) the group is what can still be reached.
void RunSession::Terminate() {
    if (m_pid <= 0 || m_waited)
        return;
    m_stopped = true;
    if (!SendToLauncher("stop\n"))
        SignalGroup(SIGTERM);
}

void RunSession::Kill() {
    if (m_pid <= 0 || m_waited)
        return;
    m_stopped = true;
    if (!SendToLauncher("kill\n"))
        SignalGroup(SIGKILL);
}

void RunSession::Stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0 || m_waited)
        return;
    Terminate();
    const auto deadline = Clock::now() + grace;
    auto step = std::chrono::milliseconds(1);
    while (true) {
        if (LauncherExited() && !GroupHasLiveProcess())
            break;
        auto now = Clock::now();
        if (now >= deadline) {
            Kill();
            break;
        }
        // Sleep on the launcher's pidfd while it runs, so its end wakes us at once.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        int timeout = static_cast<int>(std::max<int64_t>(1, std::min(step, left).count()));
        pollfd pfd{m_exitFd, POLLIN, 0};
        ::poll(&pfd, m_exitFd >= 0 && !m_reaped ? 1 : 0, timeout);
        step = std::min(step * 2, std::chrono::milliseconds(20));
    }
    if (!m_reaped)
        ReapBlocking();
}

void RunSession::WaitForActivity(int timeoutMs, std::span<const int> extraFds) {
    std::vector<pollfd> fds;
    fds.reserve(3 + extraFds.size());
    // Once the launcher is reaped its pidfd stays readable: no longer watched;
    // nor is the status socket once it has nothing more to say before Wait().
    for (int fd :
         {m_outFd, m_errFd, m_reaped ? -1 : m_exitFd, LauncherReportSettled() ? -1 : m_statusFd})
        if (fd >= 0)
            fds.push_back({fd, POLLIN, 0});
    for (int fd : extraFds)
        if (fd >= 0)
            fds.push_back({fd, POLLIN, 0});
    bool exitUnwatched = m_pid > 0 && !m_reaped && m_exitFd < 0;
    if (exitUnwatched && (timeoutMs < 0 || timeoutMs > 10))
        timeoutMs = 10; // no pidfd: look at the launcher every 10 ms
    if (fds.empty() && !exitUnwatched)
        return;
    int r;
    do {
        r = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (r < 0 && errno == EINTR);
}

int RunSession::RunToEnd(const std::function<void()>& onProgress) {
    constexpr auto kProgressInterval = std::chrono::milliseconds(100);
    // Bounded so that a flood on one pipe cannot starve the other.
    constexpr int kReadsPerTurn = 16;
    auto lastProgress = Clock::now();
    while (!Finished()) {
        auto timeout = kProgressInterval;
        if (const auto deadline = OutputDeadline())
            timeout =
                std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()),
                           std::chrono::milliseconds(0), kProgressInterval);
        WaitForActivity(static_cast<int>(timeout.count()));
        for (int i = 0; i < kReadsPerTurn && ReadOut() == ReadResult::Data; ++i) {
        }
        for (int i = 0; i < kReadsPerTurn && ReadErr() == ReadResult::Data; ++i) {
        }
        ReadLauncherReport();
        SettleIfQuiet();
        if (onProgress) {
            auto now = Clock::now();
            if (now - lastProgress >= kProgressInterval) {
                lastProgress = now;
                onProgress();
            }
        }
    }
    return Wait();
}

void RunSession::CloseAll() {
    CloseFd(m_outFd);
    CloseFd(m_errFd);
    CloseFd(m_exitFd);
    CloseFd(m_statusFd);
}

} // namespace kelvane
