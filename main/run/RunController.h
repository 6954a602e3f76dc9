// One command run at a time, for the main window: the run session and
// everything that watches it (the pipe and launcher notifiers, the progress
// tick, the stop timer). The window starts a run, follows Progress, takes the
// new output at each OutputArrived, and reads the outcome after Finished.
// Nothing thrown leaves this unit: a failed start is answered with its code,
// and memory running out while collecting ends the run and is reported in the
// outcome.
//
// RunController.cpp holds what both systems share; RunControllerPosix.cpp
// watches the pipes and the launcher with notifiers, RunControllerWin.cpp
// polls the Windows run on a short timer.
#pragma once

#include "CommandStatus.h"
#ifdef _WIN32
#include "RunnerWin.h"
#else
#include "Runner.h"
#endif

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
        int leftRunning = 0; // descendants of the command still running at its end, left so
        qint64 elapsedMs = 0;
    };

    // How often the counts are reported while output flows.
    static constexpr int kTickMs = 80;
    // New output is announced this long after its first byte arrived, so that
    // a flood is handed on in few large pieces and a single line at once.
    static constexpr int kOutputMs = 15;
    // ... or at once when this much has come, so that the window never takes
    // a large piece in one go.
    static constexpr size_t kOutputBytes = 256 << 10;
    // How often the Windows run is polled while nothing comes.
    static constexpr int kPollMs = 10;

    explicit RunController(QObject* parent = nullptr);
    ~RunController() override;

    // Starts launcher with the command line in workDir (empty: Kelvane's own
    // folder). POSIX splits the line into arguments by the Windows run-time
    // rules; Windows hands it to the launcher as it stands. Returns 0, or the
    // system's code of the failed start (the errno, or the Windows error code,
    // of the session's CoreError); EBUSY during a run.
    // keepInput: the command's standard input stays open for SendInput()
    // until CloseInput() or the end of the run; otherwise the command sees
    // the end of its input at once.
    int Start(const std::string& launcher, const std::string& commandLine,
              const std::string& workDir, bool keepInput = false);
    bool IsRunning() const { return m_running; }
    // The first call asks the command's whole tree to end (detached
    // descendants included) and gives it the grace time; then, or at a
    // second call, whatever is left is killed and the run ends, whoever
    // still holds the pipes.
    void Stop();
    // Ends the run at once because memory ran out while its output was taken
    // (reported in the outcome as outputTooLarge).
    void AbortOutOfMemory();
    // While held, the pipes are not read (the command waits on them); the
    // run goes on as before when released. Ends with the run.
    void HoldOutput(bool hold);
    bool OutputHeld() const { return m_held; }
    // Blocks in a local event loop until the run has ended; the window stays live.
    void WaitForEnd();

    // The byte counts so far (during and after a run).
    quint64 OutTotal() const;
    quint64 ErrTotal() const;
    // During OutputArrived: the bytes it announces. They are dropped when its
    // slots have returned, so the collected output is held once, by whoever
    // took it (a slot connected directly).
    std::string_view OutBytes() const;
    std::string_view ErrBytes() const;
    // During OutputArrived: which stream the pieces of OutBytes() and
    // ErrBytes() came from, in the order they were read.
    const kelvane::ArrivalLog& Arrivals() const;

    // Sends bytes to the command's standard input. They are written as the
    // pipe takes them, never blocking the window (the rest waits, written at
    // the next tick). False, and nothing is taken, when the input is not open
    // or more than kInputQueueBytes would be waiting.
    bool SendInput(std::string_view bytes);
    // Closes the command's input once what waits has been written.
    void CloseInput();
    // Whether SendInput() can still take bytes.
    bool InputOpen() const;
    static constexpr size_t kInputQueueBytes = 1 << 20;

    const Outcome& LastOutcome() const { return m_outcome; }

signals:
    // The counts changed; at most every kTickMs while output flows, and at the end.
    void Progress();
    // New bytes were collected since the last signal (OutBytes(), ErrBytes());
    // at most kOutputMs after they came, and before Finished.
    void OutputArrived();
    // The command's input was closed (CloseInput, the command's side closed
    // it, or the run ended); SendInput() takes nothing more.
    void InputClosed();
    void Finished();

private:
#ifdef _WIN32
    using Session = kelvane::WinRunSession;
#else
    using Session = kelvane::RunSession;
#endif
    // Shared.
    void NoteNewOutput();
    void AnnounceOutput();
    void Conclude(std::int64_t launcherExit);
    // Writes what waits for the command's input, as far as the pipe takes it.
    void FlushInput();
    void EndInput();
    // One per system. StartSession throws the session's CoreError.
    void StartSession(const std::string& launcher, const std::string& commandLine,
                      const std::string& workDir, bool keepInput);
    void OnTick();
    void EndWhenDone();
    void KillAndGiveUp();
    void Finish();
#ifdef _WIN32
    void OnPoll();
#else
    void OnPipeReadable(bool isOut);
    void OnLauncherEvent();
    void OnStatusReadable();
    void OnGraceOver();
    void GiveUpPipes();
#endif

    std::unique_ptr<Session> m_run;
#ifdef _WIN32
    QTimer m_poll;
#else
    std::unique_ptr<QSocketNotifier> m_outNotifier;
    std::unique_ptr<QSocketNotifier> m_errNotifier;
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    std::unique_ptr<QSocketNotifier> m_statusNotifier;
    // Once the command has ended: when its output counts as read.
    QTimer m_settleTimer;
#endif
    QTimer m_tick;
    QTimer m_graceTimer;
    QTimer m_outputTimer;
    QElapsedTimer m_clock;
    Outcome m_outcome;
    bool m_running = false;
    bool m_newOutput = false;
    int m_stopRequests = 0;
    std::string m_inputQueue; // sent but not yet taken by the pipe
    bool m_closeInputWhenSent = false;
    bool m_inputOpen = false; // from a start with keepInput until EndInput
    bool m_held = false;      // HoldOutput
};
