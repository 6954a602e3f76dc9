// One command run at a time, for the main window: the run session and
// everything that watches it (the pipe and launcher notifiers, the progress
// tick, the stop timer). The window starts a run, follows Progress and
// OutputArrived, and takes the collected output and the outcome after
// Finished. Nothing thrown while collecting leaves this unit: memory running
// out ends the run and is reported in the outcome.
#pragma once

#include "CommandStatus.h"
#include "Runner.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

class RunController final : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        int launcherExit = -1;         // 0, or the errno of the command's failed start
        bool launcherSignaled = false; // the launcher itself was ended by a signal
        kelvane::CommandStatus status; // the command's own end, when the launcher told
        bool stopped = false;          // ended by Stop()
        bool outputTooLarge = false;   // memory ran out: the run was ended, what came is kept
        qint64 elapsedMs = 0;
    };

    // How often the counts are reported while output flows.
    static constexpr int kTickMs = 80;

    explicit RunController(QObject* parent = nullptr);
    ~RunController() override;

    // Starts launcher with args in workDir (empty: Kelvane's own folder).
    // Returns 0, or the errno of the failed start; EBUSY during a run.
    int Start(const std::string& launcher, const std::vector<std::string>& args,
              const std::string& workDir);
    bool IsRunning() const { return m_running; }
    // The first call asks the command's process group to end and gives it
    // the grace time; then, or at a second call, whatever is left is killed
    // and the run ends, whoever still holds the pipes.
    void Stop();
    // Blocks in a local event loop until the run has ended; the window stays live.
    void WaitForEnd();

    // The counts and bytes collected so far (during and after a run).
    quint64 OutTotal() const;
    quint64 ErrTotal() const;
    std::string_view OutBytes() const;
    std::string_view ErrBytes() const;
    // After the end: the collected bytes, moved out.
    kelvane::ByteBuffer TakeOut();
    kelvane::ByteBuffer TakeErr();
    const Outcome& LastOutcome() const { return m_outcome; }

signals:
    // The counts changed; at most every kTickMs while output flows, and at the end.
    void Progress();
    // New bytes were collected since the last signal (same pace as Progress).
    void OutputArrived();
    void Finished();

private:
    void OnPipeReadable(bool isOut);
    void OnLauncherEvent();
    void OnTick();
    void OnGraceOver();
    void EndWhenDone();
    void GiveUpPipes();
    void KillAndGiveUp();
    void Finish();

    std::unique_ptr<kelvane::RunSession> m_run;
    std::unique_ptr<QSocketNotifier> m_outNotifier;
    std::unique_ptr<QSocketNotifier> m_errNotifier;
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    QTimer m_tick;
    QTimer m_graceTimer;
    QElapsedTimer m_clock;
    Outcome m_outcome;
    bool m_running = false;
    bool m_newOutput = false;
    int m_stopRequests = 0;
};
