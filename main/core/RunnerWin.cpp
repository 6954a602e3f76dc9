// The Windows backend of one run: CreatePipe, CreateProcessA, PeekNamedPipe,
// and a job object for Stop.
#include "RunnerWin.h"

#include <algorithm>
#include <chrono>
#include <windows.h>

namespace kelvane {

namespace {

void CloseIfOpen(void*& handle) {
    if (handle) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

[[noreturn]] void CannotStart(const std::string& launcher, DWORD error) {
    throw CoreError::onFile(CoreError::Kind::CannotStart, "cannot start", launcher,
                            WindowsCode(error));
}

} // namespace

bool IsNT() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // Every Windows that still reports a platform at all reports NT.
    if (!GetVersionExA(&info))
        return true;
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

WinRunSession::~WinRunSession() {
    CloseAll();
}

void WinRunSession::Start(const std::string& launcher, const std::string& commandLine,
                          const std::string& workDir, bool keepInput) {
    if (m_process && !m_waited)
        throw CoreError(CoreError::Kind::CannotStart,
                        "cannot start " + launcher + ": the last run has not been waited for",
                        launcher, WindowsCode(ERROR_BUSY));
    CloseAll();
    m_waited = false;
    m_stopped = false;
    m_outBuffer.clear();
    m_errBuffer.clear();
    m_arrivals.clear();
    m_outTotal = m_errTotal = 0;

    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr, inWrite = nullptr,
           errRead = nullptr, errWrite = nullptr;
    auto closeAll = [&] {
        for (HANDLE* h : {&outRead, &outWrite, &inRead, &inWrite, &errRead, &errWrite})
            CloseIfOpen(*h);
    };
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&inRead, &inWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        const DWORD err = GetLastError();
        closeAll();
        CannotStart(launcher, err != 0 ? err : ERROR_INVALID_HANDLE);
    }
    // Kelvane's own ends stay here: a command holding the write end of its
    // own input would never see that input end.
    for (HANDLE h : {outRead, inWrite, errRead})
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_MINIMIZE; // the launcher's own console window
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;

    std::string line = launcher + " " + commandLine;
    PROCESS_INFORMATION info{};
    // Started suspended, so that it is in its job before it can start
    // anything; the job is what Stop() ends. CreateProcessA may write into
    // the line, so it gets a modifiable copy.
    const BOOL started =
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                       workDir.empty() ? nullptr : workDir.c_str(), &startup, &info);
    const DWORD err = started ? 0 : GetLastError();
    // The launcher holds its own copies of these.
    CloseIfOpen(outWrite);
    CloseIfOpen(inRead);
    CloseIfOpen(errWrite);
    // Unless Kelvane writes to it, the command sees the end of its input at
    // once. A kept end never blocks Kelvane: a full pipe takes nothing.
    DWORD noWait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (!keepInput || !started || !SetNamedPipeHandleState(inWrite, &noWait, nullptr, nullptr))
        CloseIfOpen(inWrite);
    if (!started) {
        closeAll();
        CannotStart(launcher, err != 0 ? err : ERROR_INVALID_PARAMETER);
    }
    m_job = CreateJobObjectA(nullptr, nullptr);
    // Without a job (the system refused one) Stop() ends the launcher alone.
    if (m_job && !AssignProcessToJobObject(m_job, info.hProcess))
        CloseIfOpen(m_job);
    ResumeThread(info.hThread);
    m_process = info.hProcess;
    m_thread = info.hThread;
    m_outRead = outRead;
    m_errRead = errRead;
    m_inWrite = inWrite;
}

long long WinRunSession::WriteInput(std::string_view bytes) {
    if (!m_inWrite)
        return -1;
    if (bytes.empty())
        return 0;
    DWORD written = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size(), 64 * 1024));
    if (!WriteFile(m_inWrite, bytes.data(), want, &written, nullptr)) {
        // The command's side closed (ERROR_NO_DATA, ERROR_BROKEN_PIPE) or the
        // pipe failed: nothing more can be sent.
        CloseIfOpen(m_inWrite);
        return -1;
    }
    return written;
}

void WinRunSession::CloseInput() {
    CloseIfOpen(m_inWrite);
}

WinRunSession::ReadResult WinRunSession::ReadInto(void*& pipe, ByteBuffer& buffer, uint64_t& total,
                                                  ArrivalStream stream) {
    if (!pipe)
        return ReadResult::Eof;
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
        // Every writer has closed and the pipe is drained: that lasts.
        CloseIfOpen(pipe);
        return ReadResult::Eof;
    }
    if (waiting == 0)
        return m_isNT ? ReadResult::WouldBlock : ReadResult::Eof;
    // Never more than is waiting, so the read cannot block.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(waiting, kReadChunk));
    char* dst = buffer.PrepareAppend(want);
    DWORD got = 0;
    if (!ReadFile(pipe, dst, want, &got, nullptr)) {
        buffer.CommitAppend(0);
        CloseIfOpen(pipe);
        return ReadResult::Eof;
    }
    buffer.CommitAppend(got);
    total += got;
    m_arrivals.Add(stream, got);
    return got > 0 ? ReadResult::Data : ReadResult::WouldBlock;
}

WinRunSession::ReadResult WinRunSession::ReadOut() {
    return ReadInto(m_outRead, m_outBuffer, m_outTotal, ArrivalStream::Out);
}

WinRunSession::ReadResult WinRunSession::ReadErr() {
    return ReadInto(m_errRead, m_errBuffer, m_errTotal, ArrivalStream::Err);
}

bool WinRunSession::LauncherExited() const {
    // The handle's state, not the exit code: a launcher may exit with 259
    // (STILL_ACTIVE) as its code.
    return !m_process || WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0;
}

WinRunSession::PollResult WinRunSession::Poll() {
    if (!m_process || m_waited)
        return PollResult::Done;
    const bool ended = LauncherExited();
    const ReadResult out = ReadOut();
    const ReadResult err = ReadErr();
    if (out == ReadResult::Data || err == ReadResult::Data)
        return PollResult::Data;
    if (ended && out == ReadResult::Eof && err == ReadResult::Eof)
        return PollResult::Done;
    return PollResult::Idle;
}

void WinRunSession::WaitIdle(unsigned long ms) const {
    if (m_process && !LauncherExited())
        WaitForSingleObject(m_process, ms);
    else
        Sleep(ms);
}

std::int64_t WinRunSession::Wait() {
    if (!m_process)
        return -1;
    // Nothing can be written while this waits: a command that reads on sees its end.
    CloseInput();
    WaitForSingleObject(m_process, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(m_process, &code))
        code = static_cast<DWORD>(-1);
    // What is already waiting, at most about a pipe's worth, as a run that
    // ends early (the caller stopped polling) still wants it.
    for (int i = 0; i < 16 && ReadOut() == ReadResult::Data; ++i) {
    }
    for (int i = 0; i < 16 && ReadErr() == ReadResult::Data; ++i) {
    }
    CloseAll();
    m_waited = true;
    return code;
}

std::int64_t WinRunSession::RunToEnd(const std::function<void()>& onProgress) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kProgressInterval = std::chrono::milliseconds(100);
    auto lastProgress = Clock::now();
    while (true) {
        const PollResult result = Poll();
        if (result == PollResult::Done)
            break;
        if (onProgress && Clock::now() - lastProgress >= kProgressInterval) {
            lastProgress = Clock::now();
            onProgress();
        }
        if (result == PollResult::Idle)
            WaitIdle();
    }
    return Wait();
}

void WinRunSession::Stop() {
    if (!m_process || m_waited)
        return;
    m_stopped = true;
    if (!m_job || !TerminateJobObject(m_job, 1))
        TerminateProcess(m_process, 1);
}

void WinRunSession::CloseAll() {
    CloseIfOpen(m_inWrite);
    CloseIfOpen(m_job);
    CloseIfOpen(m_outRead);
    CloseIfOpen(m_errRead);
    CloseIfOpen(m_thread);
    CloseIfOpen(m_process);
}

} // namespace kelvane
