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
// The Windows backend (CreatePipe, CreateProcessA, PeekNamedPipe) is declared
// in the second half of this header.
#pragma once

#include "CommandStatus.h"

#ifndef _WIN32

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

// A growable byte buffer for the collected output. Small contents live on the
// heap; from kLargeThreshold on, the bytes move to one large reserved mapping
// that grows in place (no copying) and is filled with transparent huge pages
// made resident ahead of the writes. Faulting in fresh 4 KiB pages one by one
// is what makes collecting hundreds of MiB slow, on virtual machines above all.
class ByteBuffer final {
public:
    static constexpr size_t kLargeThreshold = 1024 * 1024;
    // Address space the large mapping asks for first (NORESERVE: only what is
    // written costs memory); past it, the bytes move to a mapping twice as large.
    static constexpr size_t kDefaultReserve = size_t(64) * 1024 * 1024 * 1024;

    explicit ByteBuffer(size_t largeReserve = kDefaultReserve) : m_reserve(largeReserve) {}
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    const char* data() const { return m_large ? m_large : m_small.data(); }
    size_t size() const { return m_large ? m_size : m_small.size(); }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }
    std::string ToString() const { return std::string(view()); }

    void append(const char* bytes, size_t n);
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    // Empties the buffer and gives its memory back.
    void clear();

    // For reading straight into the buffer: room for n more bytes at the end
    // (valid until the next call that changes the buffer), then the count that
    // was actually written there.
    char* PrepareAppend(size_t n);
    void CommitAppend(size_t n);

private:
    void Release();
    bool ReserveLarge(size_t needed);
    void EnsureResident(size_t end);

    size_t m_reserve;
    std::string m_small;
    std::unique_ptr<char[]> m_scratch; // where reads land while the buffer is small
    size_t m_scratchSize = 0;
    char* m_large = nullptr;   // aligned start of the large mapping, or null
    void* m_mapping = nullptr; // the mapping as mmap returned it
    size_t m_mappingSize = 0;
    size_t m_capacity = 0; // usable bytes from m_large on
    size_t m_resident = 0; // bytes from m_large on made resident so far
    size_t m_size = 0;
};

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
    // Returns 0, or the errno of the failed start (2 when the launcher is
    // missing) with every pipe end closed. Returns EBUSY while a started run
    // has not been waited for; a waited-for session may start a new run.
    int Start(const std::string& launcher, const std::vector<std::string>& args,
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

// The launcher "tessaly": in ownExeDir first, then on PATH; empty if none is
// found. The result names an executable regular file.
std::string FindLauncher(const std::string& ownExeDir);

// The folder of the running program's own executable (from /proc/self/exe);
// empty if it cannot be read.
std::string OwnExecutableDir();

} // namespace kelvane

#else // _WIN32

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelvane {

// The collected output of one pipe: a byte string that grows as needed.
class ByteBuffer final {
public:
    const char* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    std::string_view view() const { return m_bytes; }
    operator std::string_view() const { return view(); }
    std::string ToString() const { return m_bytes; }

    void append(const char* bytes, size_t n) { m_bytes.append(bytes, n); }
    void append(std::string_view bytes) { m_bytes.append(bytes); }
    // Empties the buffer and gives its memory back.
    void clear() {
        std::string().swap(m_bytes);
        m_prepared = 0;
    }

    // For reading straight into the buffer: room for n more bytes at the end
    // (valid until the next call that changes the buffer), then the count that
    // was actually written there.
    char* PrepareAppend(size_t n);
    void CommitAppend(size_t n);

private:
    std::string m_bytes;
    size_t m_prepared = 0; // bytes PrepareAppend added that CommitAppend has not kept yet
};

// True on Windows NT and every later Windows, false on Windows 95/98. It
// selects the end-of-data rule of the pipe reads.
bool IsNT();

// The launcher's name as Kelvane starts it: without a folder, so that the
// system's search for programs finds it, beginning with Kelvane's own folder.
inline constexpr const char* kLauncherName = "tessaly.exe";

// One run on Windows: the launcher started with three inheritable pipes as its
// standard handles, both output pipes polled without blocking.
//
// A cycle (Poll) first asks whether the launcher has ended, then reads what is
// already waiting in the standard-output pipe and then in the standard-error
// pipe, so whatever was written before the launcher ended is in the pipes
// when the same cycle reads them. A read that finds nothing counts as the end
// of that pipe for this cycle when the pipe is broken (every writer closed) on
// NT, and whenever nothing is waiting on Windows 95/98. The run is over after
// the first cycle that began with the launcher ended and in which both pipes
// counted as ended.
class RunSession final {
public:
    enum class ReadResult { Data, WouldBlock, Eof };
    enum class PollResult {
        Data, // something was read: poll again at once
        Idle, // nothing was waiting: WaitIdle(), then poll again
        Done  // the run is over: call Wait()
    };

    // Largest amount one read takes; a read never asks for more than is waiting.
    static constexpr size_t kReadChunk = 64 * 1024;
    // How long WaitIdle() waits on the launcher when nothing came.
    static constexpr unsigned long kIdleWaitMs = 10;

    explicit RunSession(bool isNT = IsNT()) : m_isNT(isNT) {}
    // Closes every handle of a run that was not waited for, without waiting:
    // the launcher and the command go on unobserved.
    ~RunSession();
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // Starts the command line launcher + " " + commandLine (no quoting added)
    // with CreateProcessA: handles inherited, creation flags 0, the console
    // window minimized. Kelvane keeps the read ends, which the launcher does
    // not inherit; the input pipe's write end is closed at once, so the
    // command sees the end of its input. Returns 0, or the system error code
    // of the failed start with every pipe end closed; ERROR_BUSY while a
    // started run has not been waited for.
    unsigned long Start(const std::string& launcher, const std::string& commandLine);

    // One read of each pipe, as described above; appended to the buffers.
    ReadResult ReadOut();
    ReadResult ReadErr();
    // Whether the launcher has ended; true when no run was started.
    bool LauncherExited() const;
    // One cycle: LauncherExited(), ReadOut(), ReadErr().
    PollResult Poll();
    // Blocks for at most ms: on the launcher's handle while it runs, so that
    // its end wakes the caller at once; a plain sleep after it has ended.
    void WaitIdle(unsigned long ms = kIdleWaitMs) const;

    // Waits without a time limit for the launcher to end, takes what is
    // already waiting in the pipes, closes every handle of the run and
    // returns the launcher's exit code (all 32 bits); -1 when no run was started.
    std::int64_t Wait();

    // For tests and other non-GUI use: polls until the run is over, calling
    // onProgress at most every 100 ms, and returns Wait()'s result.
    std::int64_t RunToEnd(const std::function<void()>& onProgress = {});

    // The launcher's process handle (a HANDLE) for a caller's own wait; null
    // outside a run.
    void* LauncherHandle() const { return m_process; }

    ByteBuffer& OutBuffer() { return m_outBuffer; }
    ByteBuffer& ErrBuffer() { return m_errBuffer; }
    uint64_t OutTotal() const { return m_outTotal; }
    uint64_t ErrTotal() const { return m_errTotal; }

private:
    ReadResult ReadInto(void*& pipe, ByteBuffer& buffer, uint64_t& total);
    void CloseAll();

    bool m_isNT;
    bool m_waited = false;
    void* m_process = nullptr;
    void* m_thread = nullptr;
    void* m_outRead = nullptr;
    void* m_errRead = nullptr;
    ByteBuffer m_outBuffer;
    ByteBuffer m_errBuffer;
    uint64_t m_outTotal = 0;
    uint64_t m_errTotal = 0;
};

} // namespace kelvane

#endif // _WIN32
