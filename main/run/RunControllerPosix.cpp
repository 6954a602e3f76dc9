// The POSIX side of the run controller: notifiers on the two pipes, on the
// launcher's status socket and on its process descriptor. The run ends when
// the command has ended and its output has been read, whoever still holds
// the pipes; Stop has the launcher end the command's whole tree.
#include "RunController.h"

#include "ArgSplit.h"
#include "ProcessGroup.h"

#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <new>

RunController::~RunController() {
    // The notifiers go before the session closes their descriptors.
    m_outNotifier.reset();
    m_errNotifier.reset();
    m_exitNotifier.reset();
    m_statusNotifier.reset();
}

// The command line is split into arguments by the Windows run-time rules; the
// pipes and the launcher are then watched by notifiers.
void RunController::StartSession(const std::string& launcher, const std::string& commandLine,
                                 const std::string& workDir, bool keepInput) {
    m_run->Start(launcher, kelvane::SplitCommandLine(commandLine), workDir, keepInput);
    auto watch = [this](int fd, auto slot) {
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, slot);
        return notifier;
    };
    m_outNotifier = watch(m_run->OutFd(), [this] { OnPipeReadable(true); });
    m_errNotifier = watch(m_run->ErrFd(), [this] { OnPipeReadable(false); });
    // Without a process descriptor the tick notices the launcher's end.
    if (m_run->ExitFd() >= 0)
        m_exitNotifier = watch(m_run->ExitFd(), [this] { OnLauncherEvent(); });
    m_statusNotifier = watch(m_run->StatusFd(), [this] { OnStatusReadable(); });
}

// At most what the pipe holds per wake-up (a few reads, well under a
// millisecond), so window events are handled between them while a fast
// writer is not kept waiting for a turn of the window at every read. Memory
// running out here ends the run; nothing is thrown into the event loop.
void RunController::OnPipeReadable(bool isOut) {
    if (!m_running)
        return;
    QSocketNotifier* notifier = isOut ? m_outNotifier.get() : m_errNotifier.get();
    try {
        constexpr size_t kReads = kelvane::kPipeSize / kelvane::RunSession::kReadChunk;
        auto result = kelvane::RunSession::ReadResult::Data;
        for (size_t i = 0;
             i < kReads && m_running && !m_held && result == kelvane::RunSession::ReadResult::Data;
             ++i) {
            result = isOut ? m_run->ReadOut() : m_run->ReadErr();
            if (result == kelvane::RunSession::ReadResult::Data)
                NoteNewOutput();
        }
        if (result == kelvane::RunSession::ReadResult::Eof)
            notifier->setEnabled(false); // its descriptor is closed now
    } catch (const std::bad_alloc&) {
        m_outcome.outputTooLarge = true;
        KillAndGiveUp();
    }
    EndWhenDone();
}

// The notifiers of the pipes still open are turned off and on.
void RunController::HoldOutput(bool hold) {
    if (!m_running || hold == m_held)
        return;
    m_held = hold;
    if (m_outNotifier && m_run->OutFd() >= 0)
        m_outNotifier->setEnabled(!hold);
    if (m_errNotifier && m_run->ErrFd() >= 0)
        m_errNotifier->setEnabled(!hold);
}

void RunController::OnLauncherEvent() {
    if (!m_running)
        return;
    if (m_run->LauncherExited())
        m_exitNotifier->setEnabled(false);
    EndWhenDone();
}

// The launcher says that the command has ended (or closed the socket):
// nothing more comes there until the run is waited for.
void RunController::OnStatusReadable() {
    if (!m_running)
        return;
    m_run->ReadLauncherReport();
    if (m_run->LauncherReportSettled())
        m_statusNotifier->setEnabled(false);
    EndWhenDone();
}

void RunController::OnTick() {
    if (!m_running)
        return;
    FlushInput();
    emit Progress();
    if (m_run->ExitFd() < 0)
        m_run->LauncherExited();
    EndWhenDone();
}

void RunController::Stop() {
    if (!m_running)
        return;
    if (++m_stopRequests == 1) {
        m_outcome.stopped = true;
        m_run->Terminate();
        m_graceTimer.start(int(kelvane::RunSession::kStopGrace.count()));
        EndWhenDone();
        return;
    }
    KillAndGiveUp(); // a second Stop does not wait for the grace time
    EndWhenDone();
}

void RunController::OnGraceOver() {
    if (!m_running)
        return;
    KillAndGiveUp();
    EndWhenDone();
}

// The pipes are no longer read: what is waiting is taken, the ends closed.
void RunController::GiveUpPipes() {
    m_outNotifier->setEnabled(false);
    m_errNotifier->setEnabled(false);
    const size_t before = m_run->OutBuffer().size() + m_run->ErrBuffer().size();
    m_run->Abandon();
    if (m_run->OutBuffer().size() + m_run->ErrBuffer().size() != before)
        m_newOutput = true;
}

void RunController::KillAndGiveUp() {
    m_outcome.stopped = true;
    m_graceTimer.stop();
    m_run->Kill();
    GiveUpPipes();
}

void RunController::EndWhenDone() {
    if (!m_running)
        return;
    // A stopped run whose launcher and group have ended is over, even when a
    // process that got away still holds the pipes.
    if (m_outcome.stopped && (m_run->OutFd() >= 0 || m_run->ErrFd() >= 0) &&
        m_run->LauncherExited() && !m_run->GroupAlive())
        GiveUpPipes();
    // The command has ended and a descendant holds the pipes: the run ends
    // once they have been quiet for a moment.
    if (!m_run->SettleIfQuiet()) {
        if (const auto deadline = m_run->OutputDeadline()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            m_settleTimer.start(std::max<int>(1, int(wait.count())));
        }
    }
    if (m_run->Finished())
        Finish();
}

void RunController::Finish() {
    m_tick.stop();
    m_graceTimer.stop();
    m_settleTimer.stop();
    m_outNotifier.reset();
    m_errNotifier.reset();
    m_exitNotifier.reset();
    m_statusNotifier.reset();
    const size_t before = m_run->OutBuffer().size() + m_run->ErrBuffer().size();
    const int launcherExit = m_run->Wait();
    if (m_run->OutBuffer().size() + m_run->ErrBuffer().size() != before)
        m_newOutput = true;
    m_outcome.outputTooLarge = m_outcome.outputTooLarge || m_run->OutOfMemory();
    m_outcome.launcherSignaled = m_run->LauncherSignaled();
    m_outcome.status = m_run->GetCommandStatus();
    m_outcome.leftRunning = m_run->LeftRunning();
    Conclude(launcherExit);
}
