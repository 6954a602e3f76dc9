// The process and pipe core of one run on POSIX: starts the
// launcher in a process group of its own with its standard output and error on
// two pipes, collects both streams without blocking, and ends or stops the run.
// The caller drives it from its own event loop: it watches OutFd(), ErrFd(),
// StatusFd() and ExitFd() for readability and calls ReadOut(), ReadErr(),
// ReadLauncherReport() and LauncherExited(), and calls SettleIfQuiet() when
// OutputDeadline() has passed.
//
// The run is over when the command itself has ended and its output has been
// read: both pipes at their end, or, while a descendant of the command still
// holds them, once nothing came for kQuietTime (at most kLingerLimit after the
// command's end). The launcher keeps the command's whole tree (a child
// subreaper), so that Stop() reaches detached descendants too; at Wait() it
// is released and reports how many descendants it leaves running.
//
// Descriptor rule: OutFd() and ErrFd() become -1 when the ReadOut()/ReadErr()
// that returned Eof (or Wait(), Abandon()) has closed them; drop the watcher on
// that descriptor before control returns to the event loop, since the number
// may be reused. ExitFd() stays open, and readable, from the launcher's end
// until Wait() (or the destructor), whichever call noticed the end
// (LauncherExited, Finished, Stop): its watcher can still fire once and see
// LauncherExited() true, then must be disabled. StatusFd() stays open until
// Wait(); stop watching it once LauncherReportSettled() is true.
//
// The Windows backend is WinRunSession (RunnerWin.h).
#pragma once

#include "ArrivalOrder.h"
#include "ByteBuffer.h"
#include "CommandStatus.h"
#include "CoreError.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    // Once the command has ended while a descendant still holds a pipe: how
    // long the pipes must stay quiet before the output counts as read, and
    // how long after the command's end they are read at most.
    static constexpr std::chrono::milliseconds kQuietTime{150};
    static constexpr std::chrono::milliseconds kLingerLimit{500};

    RunSession() = default;
    // Stops a run that has not finished (Stop(), then reaps the launcher) and
    // closes everything. A run that has finished is not stopped: descendants
    // that outlive the command are left running, as Wait() leaves them.
    ~RunSession();
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // Starts launcher (an absolute path) with args as argv[1..], in a new
    // process group, signal dispositions and mask reset to the defaults.
    // stdout and stderr go to two pipes whose read ends Kelvane keeps
    // (non-blocking; enlarged to 1 MiB where the system allows); stdin is a
    // pipe whose write end is closed at once, so the command sees the end of
    // input, unless keepInput: then Kelvane keeps it for WriteInput() until
    // CloseInput() or Wait(). The launcher also gets one end of a status socket as
    // descriptor 3, named in its environment, on which it reports the
    // command's own end and takes stop requests (CommandStatus.h). No other
    // descriptor is inherited.
    // workDir, when not empty, is the folder the launcher starts in.
    // A failed start throws CoreError (CannotStart, the launcher as its
    // subject, the errno: ENOENT when the launcher is missing) with every pipe
    // end closed; EBUSY while a started run has not been waited for. A
    // waited-for session may start a new run.
    void Start(const std::string& launcher, const std::vector<std::string>& args,
               const std::string& workDir = {}, bool keepInput = false);

    // Writes as much of bytes to the command's standard input as the pipe
    // takes now, without blocking: the count taken (0 when the pipe is full),
    // or -1 when the input is closed or nobody reads it any more (the
    // command's side closed; SIGPIPE is not raised).
    long long WriteInput(std::string_view bytes);
    // Closes Kelvane's end of the input: the command sees the end of its input.
    void CloseInput();
    bool InputOpen() const { return m_inFd >= 0; }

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
    // Kelvane's end of the status socket: readable when the launcher reports;
    // -1 before a start and after Wait().
    int StatusFd() const { return m_statusFd; }

    // One read of at most kReadChunk bytes, appended to the buffer. Never blocks.
    ReadResult ReadOut();
    ReadResult ReadErr();

    // Takes what the launcher has reported so far. Never blocks.
    void ReadLauncherReport();
    // Whether the launcher said that the command has ended.
    bool CommandEnded() const { return m_commandStatus.kind != CommandStatus::Kind::Unknown; }
    // Whether nothing more is to come on StatusFd() before Wait(): the
    // command's end was reported, or the launcher closed the socket.
    bool LauncherReportSettled() const { return CommandEnded() || m_statusEof; }

    // After the command's end, while a pipe is still open: when the output
    // counts as read (kQuietTime after the last read that brought data, at
    // most kLingerLimit after the end). None while the command runs, once
    // both pipes are closed or the output is settled, and after Stop().
    std::optional<std::chrono::steady_clock::time_point> OutputDeadline() const;
    // Once OutputDeadline() has passed, the output counts as read: the run is
    // Finished() although a descendant holds the pipes, and Wait() takes
    // what is still waiting in them and closes them. Whether it did.
    bool SettleIfQuiet();

    // Non-blocking check whether the launcher has ended; reaps it and records
    // its status the first time it sees it ended.
    bool LauncherExited();
    // The run's end: both pipes at their end (or settled), and the command
    // ended or the launcher ended; after Stop() only the launcher's end
    // counts (it ends once the whole tree has). True when no run was started.
    bool Finished();
    // Waits for the command to end, releases the launcher (which then leaves
    // the descendants still running and ends), waits for it, takes what is
    // already waiting in the pipes (at most about a pipe's capacity each),
    // closes every remaining end and returns the launcher's exit status: its
    // exit code, 128 + the signal that ended it, or -1 when no run was
    // started or the status was lost.
    int Wait();
    // After Wait(): how the command itself ended, as the launcher reported it
    // (Unknown when the launcher did not report, e.g. it was stopped first).
    const CommandStatus& GetCommandStatus() const { return m_commandStatus; }
    // After Wait(): how many descendants of the command were still running
    // when the launcher was released (they are left running).
    int LeftRunning() const { return m_leftRunning; }
    // After the launcher's end: whether a signal ended the launcher itself.
    bool LauncherSignaled() const { return m_launcherSignaled; }

    // Gives up on the pipes of a run: takes what is already waiting (bounded)
    // and closes both read ends, so that a descendant that still holds the
    // pipes cannot keep the run going. Drop the pipe watchers
    // first. The launcher is still reaped by Wait().
    void Abandon();
    // Whether memory ran out while Wait() or Abandon() took the last bytes.
    bool OutOfMemory() const { return m_outOfMemory; }
    // Whether a process of the run's group still runs (zombies aside).
    bool GroupAlive() const { return GroupHasLiveProcess(); }

    // Has the launcher send SIGTERM to the command's whole tree (detached
    // descendants included), waits until the launcher has ended, which it
    // does once the tree has (at most grace), then has it send SIGKILL to
    // whatever is left, and reaps the launcher. Blocks for about grace at
    // most. Marks the run stopped. The pipes stay open, so what was written
    // before the end can still be read. A launcher that no longer listens
    // (it ended) is replaced by signals to its process group.
    void Stop(std::chrono::milliseconds grace = kStopGrace);
    // The two halves of Stop() for a caller that must not block: Terminate()
    // asks for SIGTERM to the tree and marks the run stopped; Kill() for SIGKILL.
    void Terminate();
    void Kill();
    bool Stopped() const { return m_stopped; }

    // The bytes collected so far, exactly as read. The caller may take them
    // (std::move) or clear them; the totals keep counting.
    ByteBuffer& OutBuffer() { return m_outBuffer; }
    ByteBuffer& ErrBuffer() { return m_errBuffer; }
    // Which stream each read of the buffers' bytes came from, in order. The
    // caller clears it with the buffers it takes.
    ArrivalLog& Arrivals() { return m_arrivals; }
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
    ReadResult ReadInto(int& fd, ByteBuffer& buffer, uint64_t& total, ArrivalStream stream);
    void RecordStatus(int status);
    bool ReapBlocking();
    bool GroupHasLiveProcess() const;
    void SignalGroup(int sig);
    void DrainAvailable();
    bool SendToLauncher(std::string_view request);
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
    int m_inFd = -1;
    bool m_statusEof = false;
    bool m_outputSettled = false;
    std::string m_report;
    int m_leftRunning = 0;
    std::chrono::steady_clock::time_point m_commandEndedAt;
    std::chrono::steady_clock::time_point m_lastDataAt;
    bool m_launcherSignaled = false;
    bool m_outOfMemory = false;
    CommandStatus m_commandStatus;
    ByteBuffer m_outBuffer;
    ByteBuffer m_errBuffer;
    ArrivalLog m_arrivals;
    uint64_t m_outTotal = 0;
    uint64_t m_errTotal = 0;
};

} // namespace kelvane
