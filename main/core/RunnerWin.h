// One run on Windows: the launcher started with three inheritable pipes as
// its standard handles, both output pipes polled without blocking, and the
// launcher's whole tree in a job object, so that Stop() ends all of it.
#pragma once

#include "ArrivalOrder.h"
#include "ByteBuffer.h"
#include "CoreError.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelvane {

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
class WinRunSession final {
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

    explicit WinRunSession(bool isNT = IsNT()) : m_isNT(isNT) {}
    // Closes every handle of a run that was not waited for, without waiting:
    // the launcher and the command go on unobserved.
    ~WinRunSession();
    WinRunSession(const WinRunSession&) = delete;
    WinRunSession& operator=(const WinRunSession&) = delete;

    // Starts the command line launcher + " " + commandLine (no quoting added)
    // with CreateProcessA: handles inherited, creation flags 0, the console
    // window minimized. Kelvane keeps the read ends, which the launcher does
    // not inherit; the input pipe's write end is closed at once, so the
    // command sees the end of its input, unless keepInput: then Kelvane keeps
    // it, in non-blocking mode, for WriteInput() until CloseInput() or Wait().
    // A failed start throws CoreError
    // (CannotStart, the launcher as its subject, the Windows error code) with
    // every pipe end closed; ERROR_BUSY while a started run has not been
    // waited for.
    // workDir, when not empty, is the folder the launcher starts in.
    void Start(const std::string& launcher, const std::string& commandLine,
               const std::string& workDir = {}, bool keepInput = false);

    // Writes as much of bytes to the command's standard input as the pipe
    // takes now, without blocking: the count taken (0 when the pipe is full),
    // or -1 when the input is closed or nobody reads it any more.
    long long WriteInput(std::string_view bytes);
    // Closes Kelvane's end of the input: the command sees the end of its input.
    void CloseInput();
    bool InputOpen() const { return m_inWrite != nullptr; }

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

    // Ends the launcher and everything it started, at once (their job);
    // the pipes then reach their end and the run finishes as usual.
    void Stop();
    bool Stopped() const { return m_stopped; }

    // The launcher's process handle (a HANDLE) for a caller's own wait; null
    // outside a run.
    void* LauncherHandle() const { return m_process; }

    ByteBuffer& OutBuffer() { return m_outBuffer; }
    ByteBuffer& ErrBuffer() { return m_errBuffer; }
    // Which stream each read of the buffers' bytes came from, in order. The
    // caller clears it with the buffers it takes.
    ArrivalLog& Arrivals() { return m_arrivals; }
    uint64_t OutTotal() const { return m_outTotal; }
    uint64_t ErrTotal() const { return m_errTotal; }

private:
    ReadResult ReadInto(void*& pipe, ByteBuffer& buffer, uint64_t& total, ArrivalStream stream);
    void CloseAll();

    bool m_isNT;
    bool m_waited = false;
    bool m_stopped = false;
    void* m_job = nullptr;
    void* m_process = nullptr;
    void* m_thread = nullptr;
    void* m_outRead = nullptr;
    void* m_errRead = nullptr;
    void* m_inWrite = nullptr;
    ByteBuffer m_outBuffer;
    ByteBuffer m_errBuffer;
    ArrivalLog m_arrivals;
    uint64_t m_outTotal = 0;
    uint64_t m_errTotal = 0;
};

} // namespace kelvane
