/*
 * Runs one launcher at a time through a kelvane::RunSession and turns its output and its end into
 * Qt signals. Socket notifiers and a periodic tick wake the handlers; output gathers in the
 * session's buffers and is announced in batches. The handlers for pipes, launcher, tick and
 * stopping do nothing unless m_running is set, and they close with EndWhenDone, which calls Finish
 * once the session is finished. Finish fills in m_outcome, announces the remaining output and
 * emits Finished last.
 */
#include "RunController.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <new>

RunController::RunController(QObject* parent) : QObject(parent) {
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &RunController::OnTick);
    m_graceTimer.setSingleShot(true);
    connect(&m_graceTimer, &QTimer::timeout, this, &RunController::OnGraceOver);
    m_outputTimer.setSingleShot(true);
    m_outputTimer.setInterval(kOutputMs);
    connect(&m_outputTimer, &QTimer::timeout, this, &RunController::AnnounceOutput);
}

RunController::~RunController() {
    // The notifiers go before the session closes their descriptors.
    m_outNotifier.reset();
    m_errNotifier.reset();
    m_exitNotifier.reset();
}

int RunController::Start(const std::string& launcher, const std::vector<std::string>& args,
                         const std::string& workDir) {
    if (m_running)
        return EBUSY;
    m_outcome = {};
    m_stopRequests = 0;
    m_newOutput = false;
    // The previous session is kept until here, so OutTotal and ErrTotal still answer after a run
    // has ended.
    m_run = std::make_unique<kelvane::RunSession>();
    const int error = m_run->Start(launcher, args, workDir);
    if (error != 0)
        return error;
    m_clock.start();
    m_running = true;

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
    m_tick.start();
    return 0;
}

// One read per wake-up, so window events are handled between reads. Memory
// running out here ends the run; nothing is thrown into the event loop.
void RunController::OnPipeReadable(bool isOut) {
    if (!m_running)
        return;
    QSocketNotifier* notifier = isOut ? m_outNotifier.get() : m_errNotifier.get();
    try {
        const auto result = isOut ? m_run->ReadOut() : m_run->ReadErr();
        if (result == kelvane::RunSession::ReadResult::Data) {
            m_newOutput = true;
            // The limit applies to both buffers together. Below it the timer is started only when
            // idle, so a steady stream of data cannot keep putting the announcement off.
            if (m_run->OutBuffer().size() + m_run->ErrBuffer().size() >= kOutputBytes) {
                m_outputTimer.stop();
                AnnounceOutput();
            } else if (!m_outputTimer.isActive()) {
                m_outputTimer.start();
            }
        } else if (result == kelvane::RunSession::ReadResult::Eof)
            notifier->setEnabled(false); // its descriptor is closed now
    } catch (const std::bad_alloc&) {
        m_outcome.outputTooLarge = true;
        KillAndGiveUp();
    }
    EndWhenDone();
}

void RunController::OnLauncherEvent() {
    if (!m_running)
        return;
    // The descriptor of an ended process stays readable, so a notifier left enabled would fire
    // over and over.
    if (m_run->LauncherExited())
        m_exitNotifier->setEnabled(false);
    EndWhenDone();
}

void RunController::OnTick() {
    if (!m_running)
        return;
    emit Progress();
    if (m_run->ExitFd() < 0)
        m_run->LauncherExited();
    // Repeated on each tick because no notifier reports that the process group of a stopped run
    // has ended.
    EndWhenDone();
}

void RunController::AnnounceOutput() {
    if (!m_newOutput)
        return;
    // Cleared before the signal, so a nested call from a slot returns at once unless more output
    // has been read.
    m_newOutput = false;
    // Slots must be connected directly: a queued one would run after the buffers have been
    // cleared.
    emit OutputArrived();
    // Whoever wanted the bytes has taken them in the slot.
    m_run->OutBuffer().clear();
    m_run->ErrBuffer().clear();
}

void RunController::AbortOutOfMemory() {
    if (!m_running)
        return;
    m_outcome.outputTooLarge = true;
    KillAndGiveUp();
    EndWhenDone();
}

void RunController::Stop() {
    if (!m_running)
        return;
    // The first request asks the run to terminate and starts the grace time; OnGraceOver kills it
    // if it is still running by then.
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
    // Disabled first, because Abandon closes the descriptors these notifiers watch.
    m_outNotifier->setEnabled(false);
    m_errNotifier->setEnabled(false);
    // Growth shows that Abandon picked up waiting bytes. Without the flag, AnnounceOutput would
    // skip them.
    const size_t before = m_run->OutBuffer().size() + m_run->ErrBuffer().size();
    m_run->Abandon();
    if (m_run->OutBuffer().size() + m_run->ErrBuffer().size() != before)
        m_newOutput = true;
}

void RunController::KillAndGiveUp() {
    // Also set when memory has run out, so EndWhenDone treats that run like one the user stopped.
    m_outcome.stopped = true;
    m_graceTimer.stop();
    m_run->Kill();
    GiveUpPipes();
}

void RunController::EndWhenDone() {
    // Tested again because a slot of Progress or OutputArrived may have called Stop and ended the
    // run before the handler got here.
    if (!m_running)
        return;
    // A stopped run whose group has ended is over, even when a process that
    // left the group still holds the pipes.
    if (m_outcome.stopped && (m_run->OutFd() >= 0 || m_run->ErrFd() >= 0) &&
        m_run->LauncherExited() && !m_run->GroupAlive())
        GiveUpPipes();
    if (m_run->Finished())
        Finish();
}

void RunController::Finish() {
    m_tick.stop();
    m_graceTimer.stop();
    m_outNotifier.reset();
    m_errNotifier.reset();
    m_exitNotifier.reset();
    // Wait can still add output, which is detected by comparing sizes as in GiveUpPipes.
    const size_t before = m_run->OutBuffer().size() + m_run->ErrBuffer().size();
    m_outcome.launcherExit = m_run->Wait();
    if (m_run->OutBuffer().size() + m_run->ErrBuffer().size() != before)
        m_newOutput = true;
    m_outcome.outputTooLarge = m_outcome.outputTooLarge || m_run->OutOfMemory();
    m_outcome.launcherSignaled = m_run->LauncherSignaled();
    m_outcome.status = m_run->GetCommandStatus();
    m_outcome.elapsedMs = m_clock.elapsed();
    // Cleared before the signals, so a slot of Finished can call Start again and a late Stop does
    // nothing.
    m_running = false;
    m_outputTimer.stop();
    // The last output goes out before Finished, so receivers have all of it when the run is
    // reported as over.
    AnnounceOutput();
    emit Progress();
    emit Finished();
}

void RunController::WaitForEnd() {
    // Without a run in progress no Finished signal would come to quit the loop.
    if (!m_running)
        return;
    // The nested loop keeps notifiers and timers working while the caller waits; the connection
    // goes away with it.
    QEventLoop loop;
    connect(this, &RunController::Finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// There is no session before the first Start, so the totals are 0 and the byte views empty.
quint64 RunController::OutTotal() const {
    return m_run ? m_run->OutTotal() : 0;
}

quint64 RunController::ErrTotal() const {
    return m_run ? m_run->ErrTotal() : 0;
}

// The view reaches into the session's buffer, so a slot must copy what it wants to keep beyond
// OutputArrived.
std::string_view RunController::OutBytes() const {
    return m_run ? m_run->OutBuffer().view() : std::string_view();
}

std::string_view RunController::ErrBytes() const {
    return m_run ? m_run->ErrBuffer().view() : std::string_view();
}
