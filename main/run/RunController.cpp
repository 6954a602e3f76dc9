/*
 * Carries a command run from start to end on either system and reports it through signals. Start
 * resets the shared state and opens a new session; NoteNewOutput then leads, at once or through
 * the output timer, to AnnounceOutput, which hands the bytes out and empties the session's
 * buffers. Input goes the other way: SendInput and CloseInput change only a queue and a flag, and
 * FlushInput does the writing. Conclude ends both paths before Finished, but keeps the session so
 * that its totals can still be read.
 */
#include "RunController.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <cerrno>

RunController::RunController(QObject* parent) : QObject(parent) {
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &RunController::OnTick);
    m_graceTimer.setSingleShot(true);
#ifdef _WIN32
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &RunController::OnPoll);
#else
    connect(&m_graceTimer, &QTimer::timeout, this, &RunController::OnGraceOver);
    m_settleTimer.setSingleShot(true);
    connect(&m_settleTimer, &QTimer::timeout, this, &RunController::EndWhenDone);
#endif
    m_outputTimer.setSingleShot(true);
    m_outputTimer.setInterval(kOutputMs);
    connect(&m_outputTimer, &QTimer::timeout, this, &RunController::AnnounceOutput);
}

// A new session and a clean outcome for each run; how the session starts
// and what watches it is each system's own (StartSession).
int RunController::Start(const std::string& launcher, const std::string& commandLine,
                         const std::string& workDir, bool keepInput) {
    // Tested before anything is reset, so a refused call leaves the current run's session, outcome
    // and queue as they are.
    if (m_running)
        return EBUSY;
    m_outcome = {};
    m_stopRequests = 0;
    m_newOutput = false;
    m_inputQueue.clear();
    m_closeInputWhenSent = false;
    m_held = false;
    m_run = std::make_unique<Session>();
    try {
        StartSession(launcher, commandLine, workDir, keepInput);
    } catch (const kelvane::CoreError& e) {
        return e.code().value();
    }
    m_inputOpen = m_run->InputOpen();
    m_clock.start();
    m_running = true;
    m_tick.start();
    return 0;
}

// Bytes were read: they are announced soon, or at once when they are many.
void RunController::NoteNewOutput() {
    m_newOutput = true;
    // Both streams count together: 200 KiB of output and 56 KiB of errors reach the 256 KiB limit.
    if (m_run->OutBuffer().size() + m_run->ErrBuffer().size() >= kOutputBytes) {
        m_outputTimer.stop();
        AnnounceOutput();
    } else if (!m_outputTimer.isActive()) {
        // A timer already running is not restarted, since steady output would then keep putting
        // the announcement off.
        m_outputTimer.start();
    }
}

void RunController::AnnounceOutput() {
    if (!m_newOutput)
        return;
    m_newOutput = false;
    emit OutputArrived();
    // Whoever wanted the bytes has taken them in the slot; the memory serves
    // the next reads.
    m_run->OutBuffer().Reuse();
    m_run->ErrBuffer().Reuse();
    m_run->Arrivals().clear();
}

void RunController::AbortOutOfMemory() {
    if (!m_running)
        return;
    // Noted before the kill, so the outcome already holds it when the run concludes.
    m_outcome.outputTooLarge = true;
    KillAndGiveUp();
    EndWhenDone();
}

// The end of every run, once the session has been waited for.
void RunController::Conclude(std::int64_t launcherExit) {
    m_outcome.launcherExit = int(launcherExit);
    m_outcome.elapsedMs = m_clock.elapsed();
    // Cleared before the last announcement, so its slots already see IsRunning() false and
    // SendInput() refusing.
    m_running = false;
    m_outputTimer.stop();
    AnnounceOutput();
    m_run->OutBuffer().clear();
    m_run->ErrBuffer().clear();
    m_run->Arrivals().clear();
    EndInput();
    emit Progress();
    emit Finished();
}

void RunController::WaitForEnd() {
    // With no run going on, the loop below would wait for a Finished that nothing brings.
    if (!m_running)
        return;
    QEventLoop loop;
    connect(this, &RunController::Finished, &loop, &QEventLoop::quit);
    loop.exec();
}

quint64 RunController::OutTotal() const {
    return m_run ? m_run->OutTotal() : 0;
}

quint64 RunController::ErrTotal() const {
    return m_run ? m_run->ErrTotal() : 0;
}

std::string_view RunController::OutBytes() const {
    return m_run ? m_run->OutBuffer().view() : std::string_view();
}

std::string_view RunController::ErrBytes() const {
    return m_run ? m_run->ErrBuffer().view() : std::string_view();
}

const kelvane::ArrivalLog& RunController::Arrivals() const {
    static const kelvane::ArrivalLog none;
    return m_run ? m_run->Arrivals() : none;
}

bool RunController::InputOpen() const {
    return m_running && m_inputOpen && !m_closeInputWhenSent;
}

bool RunController::SendInput(std::string_view bytes) {
    // Taken whole or not at all: with 1,000,000 bytes waiting, 48,576 more still fit and 48,577 do
    // not.
    if (!InputOpen() || m_inputQueue.size() + bytes.size() > kInputQueueBytes)
        return false;
    m_inputQueue.append(bytes);
    FlushInput();
    return true;
}

void RunController::CloseInput() {
    if (!m_running || !m_inputOpen)
        return;
    m_closeInputWhenSent = true;
    FlushInput();
}

void RunController::FlushInput() {
    if (!m_inputOpen)
        return;
    while (!m_inputQueue.empty()) {
        const long long n = m_run->WriteInput(m_inputQueue);
        if (n < 0) {
            EndInput(); // nobody reads it any more
            return;
        }
        if (n == 0)
            return; // the pipe is full: the tick tries again
        // A write may be partial: 4 of 10 bytes taken leaves 6 for the next turn.
        m_inputQueue.erase(0, size_t(n));
    }
    if (m_closeInputWhenSent)
        EndInput();
}

void RunController::EndInput() {
    m_inputQueue.clear();
    m_closeInputWhenSent = false;
    if (m_run)
        m_run->CloseInput();
    // InputClosed comes once per opened input, however often this is called; the flag falls first,
    // so slots find InputOpen() false.
    if (m_inputOpen) {
        m_inputOpen = false;
        emit InputClosed();
    }
}
