// The Windows side of the run controller: the run is polled on a short timer
// (anonymous pipes cannot be watched), and Stop ends the launcher's job.
#include "RunController.h"

#include <new>

RunController::~RunController() = default;

// The launcher takes the command line as it stands; the run is then polled.
void RunController::StartSession(const std::string& launcher, const std::string& commandLine,
                                 const std::string& workDir, bool keepInput) {
    m_run->Start(launcher, commandLine, workDir, keepInput);
    m_poll.start();
}

// Polling reads the pipes: it waits while held.
void RunController::HoldOutput(bool hold) {
    if (m_running)
        m_held = hold;
}

// A few cycles per turn of the event loop, so a flood cannot starve the window.
void RunController::OnPoll() {
    if (!m_running || m_held)
        return;
    constexpr int kCyclesPerTurn = 16;
    try {
        for (int i = 0; i < kCyclesPerTurn; ++i) {
            const Session::PollResult result = m_run->Poll();
            if (result == Session::PollResult::Done) {
                Finish();
                return;
            }
            if (result == Session::PollResult::Idle)
                break;
            NoteNewOutput();
        }
    } catch (const std::bad_alloc&) {
        m_outcome.outputTooLarge = true;
        KillAndGiveUp();
    }
}

void RunController::OnTick() {
    if (!m_running)
        return;
    FlushInput();
    emit Progress();
}

// The job ends every process of the run at once: there is no grace time to
// give, and a second Stop has nothing left to do.
void RunController::Stop() {
    if (!m_running)
        return;
    ++m_stopRequests;
    KillAndGiveUp();
}

void RunController::KillAndGiveUp() {
    m_outcome.stopped = true;
    m_run->Stop();
}

// The polling notices the end.
void RunController::EndWhenDone() {}

void RunController::Finish() {
    m_poll.stop();
    m_tick.stop();
    Conclude(m_run->Wait());
}
