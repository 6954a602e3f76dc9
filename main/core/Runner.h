// The process and pipe core of one run on POSIX: starts the
// launcher in a process group of its own with its standard output and error on
// two pipes, collects both streams without blocking, and ends or stops the run.
// The caller drives it from its own event loop: it watches OutFd(), ErrFd() and
// ExitFd() for readability and calls ReadOut(), ReadErr() and LauncherExited().
//
// Descriptor rule: OutFd() and ErrFd() become -1 when the ReadOut()/ReadErr()
// that returned Eof (or Wait()) has closed them; drop the watcher on that
// descriptor before control returns to the event loop, since the number may be
// reused. ExitFd() stays open, and readable, from the launcher's end until
// Wait() (or the destructor), whichever call noticed the end (LauncherExited,
// Finished, Stop): its watcher can still fire once and see LauncherExited()
// true, then must be disabled.
//
// The Windows backend is WinRunSession (RunnerWin.h).
#pragma once

#include "ByteBuffer.h"
#include "CommandStatus.h"
#include "CoreError.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kelvane {

class RunSession final {
public:
    enum class ReadResult { Data, WouldBlock, Eof };

    // Largest amount one ReadOut() or ReadErr() takes.
    static constexpr size_t kReadChunk = 64 * 1024;
    // How long Stop() waits after SIGTERM before it sends SIGKILL.
    static constexpr std::chrono::milliseconds kStopGrace{2000};

    RunSession() = default;
    // Stops a run that has not finished (Stop(), then reaps the launcher) and
    // closes everything. A run that has finished is not stopped: processes
    // that closed both pipes and outlive the launcher are left alone.
    ~RunSession();
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // Starts launcher (an absolute path) with args as argv[1..], in a new
    // process group, signal dispositions and mask reset to the defaults.
    // stdout and stderr go to two pipes whose read ends Kelvane keeps
    // (non-blocking; enlarged to 1 MiB where the system allows); stdin is a
    // pipe whose write end is closed at once, so the command sees the end of
    // input. The launcher also gets the write end of a status pipe as
    // descriptor 3, named in its environment, on which it reports the
    // command's own end (CommandStatus.h). No other descriptor is inherited.
    // workDir, when not empty, is the folder the launcher starts in.
    // A failed start throws CoreError (CannotStart, the launcher as its
    // subject, the errno: ENOENT when the launcher is missing) with every pipe
    // end closed; EBUSY while a started run has not been waited for. A
    // waited-for session may start a new run.
    void Start(const std::string& launcher, const std::vector<std::string>& args,
               const std::string& workDir = {});

    // Read ends of the output and error pipes; -1 once that pipe reached its
    // end and was closed, or before a successful Start().
    int OutFd() const { return m_outFd; }
    int ErrFd() const { return m_errFd; }
    // A pidfd of the launcher, readable once it has ended and from then on;
    // open until Wait() or the destructor. -1 when the kernel has no
    // pidfd_open (then poll LauncherExited() on a short timer), and after Wait().
    int ExitFd() const { return m_exitFd; }
    // The launcher's process id, which is also its process group id; -1 before a start.
    pid_t LauncherPid() const { return m_pid; }

    // One read of at most kReadChunk bytes, appended to the buffer. Never blocks.
    ReadResult ReadOut();
    ReadResult ReadErr();

    // Non-blocking check whether the launcher has ended; reaps it and records
    // its status the first time it sees it ended.
    bool LauncherExited();
    // The run's end: both pipes at their end and the launcher ended. True
    // when no run was started.
    bool Finished();
    // Waits for the launcher to end, takes what is already waiting in the
    // pipes (at most about a pipe's capacity each), closes every remaining end and returns the
    // launcher's exit status: its exit code, 128 + the signal that ended it, or -1 when no run was
    // started or the status was lost.
    int Wait();
    // After Wait(): how the command itself ended, as the launcher reported it
    // (Unknown when the launcher did not report, e.g. it was stopped first).
    const CommandStatus& GetCommandStatus() const { return m_commandStatus; }
    // After the launcher's end: whether a signal ended the launcher itself.
    bool LauncherSignaled() const { return m_launcherSignaled; }

    // Gives up on the pipes of a run: takes what is already waiting (bounded)
    // and closes both read ends, so that a process that escaped the group and
    // still holds the pipes cannot keep the run going. Drop the pipe watchers
    // first. The launcher is still reaped by Wait().
    void Abandon();
    // Whether memory ran out while Wait() or Abandon() took the last bytes.
    bool OutOfMemory() const { return m_outOfMemory; }
    // Whether a process of the run's group still runs (zombies aside).
    bool GroupAlive() const { return GroupHasLiveProcess(); }

    // Sends SIGTERM to the launcher's whole process group, waits until no
    // live process of the group is left (polling, at most grace), then sends
    // SIGKILL to whatever is left, and reaps the launcher. Blocks for at most
    // grace plus a moment. Marks the run stopped. The pipes stay open, so what
    // was written before the end can still be read.
    void Stop(std::chrono::milliseconds grace = kStopGrace);
    // The two halves of Stop() for a caller that must not block: Terminate()
    // sends SIGTERM to the group and marks the run stopped; Kill() sends SIGKILL.
    void Terminate();
    void Kill();
    bool Stopped() const { return m_stopped; }

    // The bytes collected so far, exactly as read. The caller may take them
    // (std::move) or clear them; the totals keep counting.
    ByteBuffer& OutBuffer() { return m_outBuffer; }
    ByteBuffer& ErrBuffer() { return m_errBuffer; }
    // Bytes read from each pipe in this run (also when the caller moved the buffer away).
    uint64_t OutTotal() const { return m_outTotal; }
    uint64_t ErrTotal() const { return m_errTotal; }

    // For tests, benchmarks and other non-GUI use: waits for activity and
    // reads until Finished(), calling onProgress at most every 100 ms;
    // returns Wait()'s result.
    int RunToEnd(const std::function<void()>& onProgress = {});

    // Blocks until a pipe has data or reached its end, the launcher ended,
    // one of extraFds is readable, or timeoutMs passed (-1: no limit). Returns
    // at once when there is nothing left to wait for.
    void WaitForActivity(int timeoutMs, std::span<const int> extraFds = {});

private:
    ReadResult ReadInto(int& fd, ByteBuffer& buffer, uint64_t& total);
    void RecordStatus(int status);
    bool ReapBlocking();
    bool GroupHasLiveProcess() const;
    void SignalGroup(int sig);
    void DrainAvailable();
    void ReadCommandStatus();
    void CloseAll();

    pid_t m_pid = -1;
    bool m_reaped = false;
    bool m_waited = false;
    bool m_stopped = false;
    int m_status = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    int m_exitFd = -1;
    int m_statusFd = -1;
    bool m_launcherSignaled = false;
    bool m_outOfMemory = false;
    CommandStatus m_commandStatus;
    ByteBuffer m_outBuffer;
    ByteBuffer m_errBuffer;
    uint64_t m_outTotal = 0;
    uint64_t m_errTotal = 0;
};

} // namespace kelvane
