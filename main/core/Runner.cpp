#include "Runner.h"

#include "ProcessGroup.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;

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
                       const std::string& workDir, bool keepInput) {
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
    m_arrivals.clear();
    m_outTotal = m_errTotal = 0;

    const SpawnedLauncher spawned = SpawnLauncher(launcher, args, workDir, keepInput);
    m_pid = spawned.pid;
    m_outFd = spawned.outFd;
    m_errFd = spawned.errFd;
    m_statusFd = spawned.statusFd;
    m_inFd = spawned.inFd;
    m_exitFd = OpenPidFd(spawned.pid);
}

RunSession::ReadResult RunSession::ReadInto(int& fd, ByteBuffer& buffer, uint64_t& total,
                                            ArrivalStream stream) {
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
        m_arrivals.Add(stream, static_cast<uint64_t>(n));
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
    return ReadInto(m_outFd, m_outBuffer, m_outTotal, ArrivalStream::Out);
}

RunSession::ReadResult RunSession::ReadErr() {
    return ReadInto(m_errFd, m_errBuffer, m_errTotal, ArrivalStream::Err);
}

// SIGPIPE stays blocked for the write, and one it raised is taken back, so
// that a command that closed its input cannot end Kelvane.
long long RunSession::WriteInput(std::string_view bytes) {
    if (m_inFd < 0)
        return -1;
    if (bytes.empty())
        return 0;
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    ssize_t n;
    do {
        n = ::write(m_inFd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    const int error = n < 0 ? errno : 0;
    if (error == EPIPE) {
        const timespec none{};
        while (::sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (n >= 0)
        return n;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return 0;
    CloseFd(m_inFd);
    return -1;
}

void RunSession::CloseInput() {
    CloseFd(m_inFd);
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
    // Nothing can be written while this waits: a command that reads on sees its end.
    CloseInput();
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
    return m_pid > 0 && GroupHasLiveMember(m_pid);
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
    CloseFd(m_inFd);
    CloseFd(m_outFd);
    CloseFd(m_errFd);
    CloseFd(m_exitFd);
    CloseFd(m_statusFd);
}

} // namespace kelvane
