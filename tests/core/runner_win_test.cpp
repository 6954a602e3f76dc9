// The Windows run: tessaly.exe started with three pipes, both output pipes
// polled, the end-of-data rules of NT and of Windows 95/98.
#include "../helpers/helper_pattern.h"
#include "RunnerWin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <windows.h>

using kelvane::CoreError;
using kelvane::kLauncherName;
using kelvane::WinRunSession;
using kelvane::testhelpers::Pattern;
using kelvane::testhelpers::Stream;

namespace {

// Starts a run and returns the Windows error code it failed with (0 when it started). The
// failure must be a CannotStart that names the launcher.
unsigned long StartFailure(WinRunSession& session, const std::string& launcher,
                           const std::string& commandLine) {
    try {
        session.Start(launcher, commandLine);
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::CannotStart);
        EXPECT_EQ(e.subject(), launcher);
        EXPECT_TRUE(std::string_view(e.what()).starts_with("cannot start " + launcher + ": "))
            << e.what();
        EXPECT_EQ(e.code().category(), std::system_category());
        return static_cast<unsigned long>(e.code().value());
    }
    return 0;
}

// Runs a command line through the launcher; the helpers are found beside it.
struct LauncherRun {
    explicit LauncherRun(const std::string& commandLine, bool isNT = true) : session(isNT) {
        startError = StartFailure(session, kLauncherName, commandLine);
        if (startError == 0)
            exitCode = session.RunToEnd();
    }
    WinRunSession session;
    unsigned long startError = 0;
    std::int64_t exitCode = -1;
    std::string out() { return session.OutBuffer().ToString(); }
    std::string err() { return session.ErrBuffer().ToString(); }
};

double CpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

TEST(RunSessionWin, CollectsFiveMegabytesThroughTheLauncher) {
    constexpr uint64_t kOut = 5 * 1024 * 1024;
    constexpr uint64_t kErr = 300 * 1000;
    LauncherRun run("th_writebytes --binary --err=" + std::to_string(kErr) + " " +
                    std::to_string(kOut));
    ASSERT_EQ(run.startError, 0u);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.session.OutTotal(), kOut);
    EXPECT_EQ(run.session.ErrTotal(), kErr);
    // Every byte value, CR, LF and Ctrl-Z included, exactly as written.
    EXPECT_TRUE(run.out() == Pattern(kOut, Stream::Out, true)) << "standard output differs";
    EXPECT_TRUE(run.err() == Pattern(kErr, Stream::Err, true)) << "standard error differs";
}

TEST(RunSessionWin, LauncherExitCodeTellsWhetherTheCommandStarted) {
    struct Case {
        const char* line;
        std::int64_t exitCode;
    } cases[] = {
        {"th_exitcode 3", 0},
        {"th_exitcode -1", 0},
        {"kelvane-no-such-program", ERROR_FILE_NOT_FOUND}, // "Command Error"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LauncherRun run(c.line);
        ASSERT_EQ(run.startError, 0u);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out(), "");
        EXPECT_EQ(run.err(), "");
    }
}

TEST(RunSessionWin, MissingLauncherIsReportedAndLeavesNothingOpen) {
    WinRunSession session;
    EXPECT_EQ(StartFailure(session, "kelvane-no-such-launcher.exe", "th_exitcode 0"),
              static_cast<unsigned long>(ERROR_FILE_NOT_FOUND)); // "Spawn Error #2"
    EXPECT_EQ(session.LauncherHandle(), nullptr);
    EXPECT_EQ(session.Wait(), -1);
    EXPECT_EQ(session.Poll(), WinRunSession::PollResult::Done);
    // The same session runs the next command.
    ASSERT_NO_THROW(session.Start(kLauncherName, "th_writebytes 10"));
    EXPECT_EQ(session.RunToEnd(), 0);
    EXPECT_EQ(session.OutTotal(), 10u);
}

TEST(RunSessionWin, OneRunAtATime) {
    WinRunSession session;
    ASSERT_NO_THROW(session.Start(kLauncherName, "th_sleep 300"));
    EXPECT_EQ(StartFailure(session, kLauncherName, "th_exitcode 0"),
              static_cast<unsigned long>(ERROR_BUSY));
    EXPECT_EQ(session.RunToEnd(), 0);
    EXPECT_EQ(session.OutBuffer().ToString(), "ready\r\n");
    ASSERT_NO_THROW(session.Start(kLauncherName, "th_writebytes 5"));
    EXPECT_EQ(session.RunToEnd(), 0);
    EXPECT_EQ(session.OutBuffer().ToString(), "aaaaa") << "a new run starts from empty buffers";
}

TEST(RunSessionWin, CommandSeesTheEndOfItsInputAtOnce) {
    LauncherRun run("th_readstdin");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out(), "0\r\n");
}

TEST(RunSessionWin, OutputWrittenJustBeforeTheEndIsKept) {
    LauncherRun run("th_writebytes --delay-ms=300 --err=3000 5000");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out(), Pattern(5000, Stream::Out, false));
    EXPECT_EQ(run.err(), Pattern(3000, Stream::Err, false));
}

// A child that outlives the launcher and keeps the pipes: on NT the run lasts
// until every writer has closed; on 95/98 it ends with the first cycle after
// the launcher's end in which nothing was waiting.
TEST(RunSessionWin, EndOfDataRules) {
    LauncherRun nt("th_spawnchild 0 800", true);
    EXPECT_EQ(nt.exitCode, 0);
    EXPECT_NE(nt.out().find("parent "), std::string::npos) << nt.out();
    EXPECT_NE(nt.out().find("child done"), std::string::npos) << nt.out();

    LauncherRun win95("th_spawnchild 0 800", false);
    EXPECT_EQ(win95.exitCode, 0);
    EXPECT_NE(win95.out().find("parent "), std::string::npos) << win95.out();
    EXPECT_EQ(win95.out().find("child done"), std::string::npos) << win95.out();
}

TEST(RunSessionWin, WaitsForAQuietCommandWithoutSpinning) {
    const double before = CpuSeconds();
    LauncherRun run("th_sleep 1500");
    const double used = CpuSeconds() - before;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out(), "ready\r\n");
    // Polling without a pause costs about half a second of processor time here
    // (under Wine, where much of each peek is spent in the server); waiting
    // on the launcher costs a few hundredths.
    EXPECT_LT(used, 0.25);
}

TEST(RunSessionWin, ProgressIsReportedDuringALongRun) {
    WinRunSession session;
    ASSERT_NO_THROW(session.Start(kLauncherName, "th_writebytes --delay-ms=400 10"));
    int calls = 0;
    EXPECT_EQ(session.RunToEnd([&] { ++calls; }), 0);
    EXPECT_GE(calls, 2);
}

TEST(RunSessionWin, ClosingAnUnfinishedRunDoesNotWaitForIt) {
    const auto start = std::chrono::steady_clock::now();
    {
        WinRunSession session;
        ASSERT_NO_THROW(session.Start(kLauncherName, "th_sleep 5000"));
        EXPECT_FALSE(session.LauncherExited());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(RunSessionWin, EveryWindowsTodayIsNT) {
    EXPECT_TRUE(kelvane::IsNT());
}

} // namespace

// Stop ends the launcher, the command and the child the command started (one
// job), so the pipes reach their end and the run finishes at once.
TEST(RunSessionWin, StopEndsTheWholeTree) {
    WinRunSession session;
    ASSERT_NO_THROW(session.Start(kLauncherName, "th_spawnchild 30000 30000"));
    const auto started = std::chrono::steady_clock::now();
    // Wait until the command has reported its child.
    while (session.OutBuffer().view().find("child ") == std::string_view::npos &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
        if (session.Poll() == WinRunSession::PollResult::Idle)
            session.WaitIdle();
    }
    ASSERT_NE(session.OutBuffer().view().find("child "), std::string_view::npos)
        << session.OutBuffer().view();
    session.Stop();
    EXPECT_TRUE(session.Stopped());
    session.RunToEnd();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10))
        << "the child held the pipes: it was not ended with the launcher";
    EXPECT_EQ(session.OutBuffer().view().find("child done"), std::string_view::npos);
}
