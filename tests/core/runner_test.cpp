// RunSession against the real launcher and the helper programs of tests/helpers.
#include "../helpers/helper_pattern.h"
#include "Runner.h"
#include "SystemSetup.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kelvane {
namespace {

using kelvane::testhelpers::Pattern;
using kelvane::testhelpers::Stream;
using namespace std::chrono_literals;

const std::string kBinDir = KELVANE_TEST_BIN_DIR;
const std::string kLauncher = kBinDir + "/tessaly";

std::string Helper(const std::string& name) {
    return kBinDir + "/" + name;
}

// Starts a run that is to fail and returns the errno it failed with (0 when it started). The
// failure must be a CannotStart that names the launcher.
int StartFailure(RunSession& run, const std::string& launcher, const std::vector<std::string>& args,
                 const std::string& workDir = {}) {
    try {
        run.Start(launcher, args, workDir);
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::CannotStart);
        EXPECT_EQ(e.subject(), launcher);
        EXPECT_TRUE(std::string_view(e.what()).starts_with("cannot start " + launcher + ": "))
            << e.what();
        return e.errorNumber();
    }
    return 0;
}

// Whether a process is gone: no such process, or a zombie nobody reaped yet.
bool ProcessGone(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string line;
    std::getline(stat, line);
    auto paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z' ||
           line[paren + 2] == 'X';
}

// Reads until text appears in the output, or the run ends, or 5 s pass.
bool ReadUntil(RunSession& run, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (run.OutBuffer().view().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || run.OutFd() < 0)
            return false;
        run.WaitForActivity(50);
        run.ReadOut();
        run.ReadErr();
    }
    return true;
}

// Reads th_spawnchild's "parent PID" and "child PID" lines.
bool ReadPids(RunSession& run, long& parent, long& child) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (true) {
        std::string_view out = run.OutBuffer().view();
        auto pos = out.find("child ");
        if (pos != std::string::npos && out.find('\n', pos) != std::string::npos) {
            parent = std::stol(std::string(out.substr(out.find("parent ") + 7)));
            child = std::stol(std::string(out.substr(pos + 6)));
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline || run.OutFd() < 0)
            return false;
        run.WaitForActivity(50);
        run.ReadOut();
    }
}

// The number after "NAME " in the output; -1 when there is none.
long PidAfter(RunSession& run, const std::string& name) {
    const std::string_view out = run.OutBuffer().view();
    const size_t pos = out.find(name + " ");
    if (pos == std::string_view::npos)
        return -1;
    return std::atol(std::string(out.substr(pos + name.size() + 1)).c_str());
}

// Reads until the line "NAME PID" is whole (at most 5 s); its PID, or -1.
long ReadPidOf(RunSession& run, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (true) {
        const std::string_view out = run.OutBuffer().view();
        const size_t pos = out.find(name + " ");
        if (pos != std::string_view::npos && out.find('\n', pos) != std::string_view::npos)
            return PidAfter(run, name);
        if (std::chrono::steady_clock::now() > deadline || run.OutFd() < 0)
            return -1;
        run.WaitForActivity(50);
        run.ReadOut();
    }
}

// Ends a process a test left running on purpose, and waits until it is gone.
void EndLeftProcess(long pid) {
    if (pid <= 0)
        return;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!ProcessGone(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
}

// Descriptors of this process that any child inherits (no close-on-exec).
// Descriptor 3 is not counted: the launcher's status channel takes its place.
int InheritableFdCount() {
    int count = 0;
    for (int fd = 4; fd < 1024; ++fd) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags != -1 && !(flags & FD_CLOEXEC))
            ++count;
    }
    return count;
}

int OpenFdCount() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            ++count;
    return count;
}

TEST(RunSession, CollectsFiveThousandBytes) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_writebytes"), "--chunk=100", "5000"}));
    int progress = 0;
    EXPECT_EQ(run.RunToEnd([&] { ++progress; }), 0);
    EXPECT_EQ(run.OutTotal(), 5000u);
    EXPECT_EQ(run.OutBuffer().view(), Pattern(5000, Stream::Out, false));
    EXPECT_EQ(run.ErrTotal(), 0u);
    EXPECT_TRUE(run.ErrBuffer().empty());
    EXPECT_EQ(run.OutFd(), -1);
    EXPECT_EQ(run.ErrFd(), -1);
    EXPECT_EQ(run.ExitFd(), -1);
    EXPECT_FALSE(run.Stopped());
}

TEST(RunSession, CommandWritingNothing) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_exitcode"), "0"}));
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_EQ(run.OutTotal(), 0u);
    EXPECT_EQ(run.ErrTotal(), 0u);
}

TEST(RunSession, OwnExitCodeOfTheCommandIsNotPassedOn) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_exitcode"), "3"}));
    EXPECT_EQ(run.RunToEnd(), 0);
}

// The launcher reports the command's own end on its status channel.
TEST(RunSession, CommandStatusComesFromTheLauncher) {
    using Kind = CommandStatus::Kind;
    struct Case {
        std::vector<std::string> args;
        int launcherExit;
        CommandStatus status;
    };
    const Case cases[] = {
        {{Helper("th_exitcode"), "0"}, 0, {Kind::Exited, 0}},
        {{Helper("th_exitcode"), "3"}, 0, {Kind::Exited, 3}},
        {{Helper("th_exitcode"), "255"}, 0, {Kind::Exited, 255}},
        {{"sh", "-c", "kill -9 $$"}, 0, {Kind::Signaled, 9}},
        {{"kelvane-no-such-program"}, ENOENT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        RunSession run;
        ASSERT_NO_THROW(run.Start(kLauncher, c.args));
        EXPECT_EQ(run.RunToEnd(), c.launcherExit);
        EXPECT_EQ(run.GetCommandStatus(), c.status);
        EXPECT_FALSE(run.LauncherSignaled());
    }
}

TEST(RunSession, CommandSeesNeitherTheStatusChannelNorItsVariable) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {"sh", "-c",
                                          "[ -e /proc/self/fd/3 ] && echo fd3 open; "
                                          "echo ${TESSALY_STATUS_FD-unset}"}));
    run.RunToEnd();
    EXPECT_EQ(run.OutBuffer().view(), "unset\n");
}

TEST(RunSession, RunsInTheGivenFolder) {
    char tmpl[] = "/tmp/kelvane_cwd_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    {
        RunSession run;
        ASSERT_NO_THROW(run.Start(kLauncher, {"pwd"}, folder));
        run.RunToEnd();
        EXPECT_EQ(run.OutBuffer().view(), folder + "\n");
    }
    ::rmdir(folder.c_str());
    RunSession run;
    EXPECT_EQ(StartFailure(run, kLauncher, {"pwd"}, folder), ENOENT) << "a folder that is gone";
    EXPECT_EQ(run.OutFd(), -1);
}

// The command has ended; a descendant, detached or not, still holds the
// pipes: the run ends all the same, once they have been quiet for a moment,
// and the descendant is left running and counted.
TEST(RunSession, ADescendantHoldingThePipesDoesNotKeepTheRunGoing) {
    struct Case {
        std::vector<std::string> args;
        std::string pidName;   // the output line that names the process left running
        bool writesOn = false; // it writes on, so the closed pipe soon ends it (SIGPIPE)
    };
    const Case cases[] = {
        {{Helper("th_detach"), "20000"}, "detached"},
        {{Helper("th_detach"), "--double-fork", "20000"}, "detached"},
        {{Helper("th_detach"), "--ignore-term", "20000"}, "detached"},
        {{Helper("th_spawnchild"), "0", "20000"}, "child"},
        {{"sh", "-c", "setsid sleep 100 & echo detached $!; echo started"}, "detached"},
        // A descendant that writes without end cannot keep the run going either.
        {{"sh", "-c", "setsid yes > /dev/stderr & echo detached $!"}, "detached", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        RunSession run;
        ASSERT_NO_THROW(run.Start(kLauncher, c.args));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run.RunToEnd(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "not until the descendant ends";
        EXPECT_EQ(run.GetCommandStatus(), (CommandStatus{CommandStatus::Kind::Exited, 0}));
        EXPECT_EQ(run.LeftRunning(), 1);
        const long left = PidAfter(run, c.pidName);
        ASSERT_GT(left, 0) << run.OutBuffer().view();
        if (!c.writesOn) {
            EXPECT_FALSE(ProcessGone(left)) << "left running, as a shell leaves a background job";
        }
        EXPECT_EQ(run.OutFd(), -1);
        EXPECT_EQ(run.ErrFd(), -1);
        EndLeftProcess(left);
    }
}

// What a descendant writes soon after the command's end is still collected;
// what it writes after the quiet time is not waited for.
TEST(RunSession, OutputOfADescendantSoonAfterTheEndIsKept) {
    struct Case {
        const char* childMs;
        bool kept;
        int left;
    };
    const Case cases[] = {{"40", true, 0}, {"3000", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.childMs);
        RunSession run;
        ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_spawnchild"), "0", c.childMs}));
        EXPECT_EQ(run.RunToEnd(), 0);
        EXPECT_EQ(run.OutBuffer().view().find("child done\n") != std::string::npos, c.kept)
            << run.OutBuffer().view();
        EXPECT_EQ(run.LeftRunning(), c.left);
        if (c.left > 0)
            EndLeftProcess(PidAfter(run, "child"));
    }
}

TEST(CommandStatus, ParsesTheLaunchersLine) {
    using Kind = CommandStatus::Kind;
    const std::pair<std::string_view, CommandStatus> cases[] = {
        {"exit 0\n", {Kind::Exited, 0}},
        {"exit 42\n", {Kind::Exited, 42}},
        {"signal 9\n", {Kind::Signaled, 9}},
        {"exit 1\nexit 2\n", {Kind::Exited, 1}},
        {"exit 3", {}},
        {"exit \n", {}},
        {"exit -1\n", {}},
        {"exit 3x\n", {}},
        {"quit 3\n", {}},
        {"", {}},
    };
    for (const auto& [text, status] : cases)
        EXPECT_EQ(ParseCommandStatus(text), status) << text;

    const std::pair<std::string_view, int> left[] = {
        {"exit 0\nleft 2\n", 2},     {"exit 0\n", 0},         {"left 1\n", 1},
        {"exit 0\nleft 2", 0},       {"exit 0\nleft x\n", 0}, {"exit 0\nleft -3\n", 0},
        {"exit 0\nleftover 4\n", 0},
    };
    for (const auto& [text, count] : left)
        EXPECT_EQ(ParseLeftRunning(text), count) << text;
}

TEST(RunSession, OutputWrittenJustBeforeTheEndIsNotLost) {
    // The command waits, writes everything at once and ends at once.
    RunSession run;
    ASSERT_NO_THROW(
        run.Start(kLauncher, {Helper("th_writebytes"), "--delay-ms=100", "--err=3000", "200000"}));
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_EQ(run.OutBuffer().view(), Pattern(200000, Stream::Out, false));
    EXPECT_EQ(run.ErrBuffer().view(), Pattern(3000, Stream::Err, false));
}

TEST(RunSession, DataLeftInThePipesWhenTheLauncherHasEndedIsCollected) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_writebytes"), "--err=20", "30"}));
    // Nothing read until the launcher has ended: all of it waits in the pipes.
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(run.OutBuffer().view(), Pattern(30, Stream::Out, false));
    EXPECT_EQ(run.ErrBuffer().view(), Pattern(20, Stream::Err, false));
    EXPECT_TRUE(run.Finished());
}

TEST(RunSession, StdoutAndStderrStaySeparate) {
    RunSession run;
    ASSERT_NO_THROW(
        run.Start(kLauncher, {Helper("th_writebytes"), "--chunk=7", "--err=1000", "500"}));
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_EQ(run.OutBuffer().view(), Pattern(500, Stream::Out, false));
    EXPECT_EQ(run.ErrBuffer().view(), Pattern(1000, Stream::Err, false));
    EXPECT_EQ(run.OutTotal(), 500u);
    EXPECT_EQ(run.ErrTotal(), 1000u);
}

TEST(RunSession, ArgumentsArriveUnchanged) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_echoargs"), "a b", "", "c\"d", "e\tf", "$1"}));
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_EQ(run.OutBuffer().view(), "a b\n\nc\"d\ne\tf\n$1\n");
}

TEST(RunSession, CommandReadingItsInputSeesTheEnd) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_readstdin")}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(run.OutBuffer().view(), "0\n");
}

TEST(RunSession, MissingLauncherGivesItsErrno) {
    RunSession run;
    int before = OpenFdCount();
    EXPECT_EQ(StartFailure(run, kBinDir + "/no-such-launcher", {"true"}), ENOENT);
    EXPECT_EQ(run.OutFd(), -1);
    EXPECT_EQ(run.ErrFd(), -1);
    EXPECT_EQ(run.ExitFd(), -1);
    EXPECT_EQ(OpenFdCount(), before);
    EXPECT_TRUE(run.Finished());
    EXPECT_EQ(run.Wait(), -1);
}

TEST(RunSession, MissingProgramGivesTwoAndNoBytes) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {"kelvane-no-such-program-here"}));
    EXPECT_EQ(run.RunToEnd(), ENOENT);
    EXPECT_EQ(run.OutTotal(), 0u);
    EXPECT_EQ(run.ErrTotal(), 0u);
}

TEST(RunSession, FiveMegabytesOfBinaryOutputArriveExactly) {
    constexpr uint64_t kSize = 5 * 1024 * 1024 + 17;
    RunSession run;
    ASSERT_NO_THROW(run.Start(
        kLauncher, {Helper("th_writebytes"), "--binary", "--err=100003", std::to_string(kSize)}));
    EXPECT_EQ(run.RunToEnd(), 0);
    ASSERT_EQ(run.OutTotal(), kSize);
    EXPECT_TRUE(run.OutBuffer().view() == Pattern(kSize, Stream::Out, true));
    EXPECT_TRUE(run.ErrBuffer().view() == Pattern(100003, Stream::Err, true));
}

TEST(RunSession, EventDrivenLoopAsTheGuiRunsIt) {
    // One read per readable descriptor per turn, like socket notifiers.
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_writebytes"), "--err=70000", "300000"}));
    ASSERT_GE(run.OutFd(), 0);
    ASSERT_GE(run.ErrFd(), 0);
    int turns = 0;
    while (!run.Finished()) {
        run.WaitForActivity(-1);
        if (run.OutFd() >= 0)
            run.ReadOut();
        if (run.ErrFd() >= 0)
            run.ReadErr();
        ASSERT_LT(++turns, 100000);
    }
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(run.OutTotal(), 300000u);
    EXPECT_EQ(run.ErrTotal(), 70000u);
}

TEST(RunSession, ExitFdStaysOpenUntilWait) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_exitcode"), "0"}));
    int exitFd = run.ExitFd();
    if (exitFd < 0)
        GTEST_SKIP() << "no pidfd_open on this kernel";
    while (!run.Finished()) {
        run.WaitForActivity(1000);
        run.ReadOut();
        run.ReadErr();
    }
    // Reaped by Finished(), yet a watcher on the descriptor is still safe.
    EXPECT_EQ(run.ExitFd(), exitFd);
    EXPECT_NE(::fcntl(exitFd, F_GETFD), -1);
    // And it no longer wakes WaitForActivity: nothing is left to wait for.
    auto start = std::chrono::steady_clock::now();
    run.WaitForActivity(-1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(run.ExitFd(), -1);
    EXPECT_EQ(::fcntl(exitFd, F_GETFD), -1);
}

TEST(RunSession, ReadsNeverBlock) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_sleep"), "20000"}));
    ASSERT_TRUE(ReadUntil(run, "ready\n"));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run.ReadOut(), RunSession::ReadResult::WouldBlock);
    EXPECT_EQ(run.ReadErr(), RunSession::ReadResult::WouldBlock);
    EXPECT_FALSE(run.LauncherExited());
    EXPECT_FALSE(run.Finished());
    run.WaitForActivity(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    run.Stop();
    EXPECT_EQ(run.RunToEnd(), 0) << "the launcher ends by itself once the command has";
    EXPECT_EQ(run.GetCommandStatus(), (CommandStatus{CommandStatus::Kind::Signaled, SIGTERM}));
}

TEST(RunSession, StopEndsTheCommandAndItsChild) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_spawnchild"), "20000", "20000"}));
    long parent = -1, child = -1;
    ASSERT_TRUE(ReadPids(run, parent, child));
    ASSERT_GT(parent, 0);
    ASSERT_GT(child, 0);
    pid_t launcher = run.LauncherPid();
    EXPECT_FALSE(ProcessGone(launcher));
    EXPECT_FALSE(ProcessGone(parent));
    EXPECT_FALSE(ProcessGone(child));

    auto start = std::chrono::steady_clock::now();
    run.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "SIGTERM should be enough";
    EXPECT_TRUE(run.Stopped());
    EXPECT_TRUE(run.LauncherExited());
    EXPECT_TRUE(ProcessGone(launcher));
    EXPECT_TRUE(ProcessGone(parent));
    EXPECT_TRUE(ProcessGone(child));
    // With every writer gone, the pipes reach their end and the run finishes.
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_EQ(run.GetCommandStatus(), (CommandStatus{CommandStatus::Kind::Signaled, SIGTERM}));
    EXPECT_EQ(run.LeftRunning(), 0);
}

// Stop ends the command's whole tree: children, processes that left the
// group and the session, orphans of a double fork, and those that ignore
// SIGTERM (after the grace time); whether the command itself still runs or not.
TEST(RunSession, StopEndsEveryDescendant) {
    struct Case {
        std::vector<std::string> args;
        std::string pidName;
        bool commandEnds; // the command ends at once, before the stop
    };
    const Case cases[] = {
        {{Helper("th_spawnchild"), "0", "20000"}, "child", true},
        {{Helper("th_detach"), "20000"}, "detached", true},
        {{Helper("th_detach"), "--double-fork", "20000"}, "detached", true},
        {{Helper("th_detach"), "--ignore-term", "20000"}, "detached", true},
        {{Helper("th_detach"), "--stay=20000", "20000"}, "detached", false},
        {{Helper("th_detach"), "--double-fork", "--ignore-term", "--stay=20000", "20000"},
         "detached",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 2]);
        RunSession run;
        ASSERT_NO_THROW(run.Start(kLauncher, c.args));
        const long left = ReadPidOf(run, c.pidName);
        ASSERT_GT(left, 0) << run.OutBuffer().view();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (c.commandEnds && !run.CommandEnded() &&
               std::chrono::steady_clock::now() < deadline) {
            run.WaitForActivity(50);
            run.ReadLauncherReport();
        }
        EXPECT_EQ(run.CommandEnded(), c.commandEnds);
        const pid_t launcher = run.LauncherPid();
        EXPECT_FALSE(run.Finished()) << "the descendant still holds the pipes";
        run.Stop(300ms);
        EXPECT_TRUE(run.Stopped());
        EXPECT_TRUE(ProcessGone(left));
        EXPECT_TRUE(ProcessGone(launcher));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run.RunToEnd(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_EQ(run.LeftRunning(), 0);
        EndLeftProcess(left); // only if the test failed
    }
}

TEST(RunSession, StopKillsWhatIgnoresSigterm) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_sleep"), "--ignore-term", "20000"}));
    ASSERT_TRUE(ReadUntil(run, "ready\n"));
    auto start = std::chrono::steady_clock::now();
    run.Stop(300ms);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(run.Stopped());
    EXPECT_TRUE(run.LauncherExited());
    run.RunToEnd();
    EXPECT_TRUE(run.Finished());
}

TEST(RunSession, DestructorStopsARunningCommand) {
    long parent = -1, child = -1;
    pid_t launcher = -1;
    {
        RunSession run;
        ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_spawnchild"), "20000", "20000"}));
        ASSERT_TRUE(ReadPids(run, parent, child));
        launcher = run.LauncherPid();
    }
    EXPECT_TRUE(ProcessGone(launcher));
    EXPECT_TRUE(ProcessGone(parent));
    EXPECT_TRUE(ProcessGone(child));
}

TEST(RunSession, NoDescriptorLeaksIntoTheCommand) {
    // A descriptor of Kelvane's without close-on-exec would show up in the command.
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {"/bin/ls", "/proc/self/fd"}));
    EXPECT_EQ(run.RunToEnd(), 0);
    // 0, 1, 2, the folder ls lists, and what the test process itself passes on.
    int expected = 4 + InheritableFdCount();
    std::istringstream lines(run.OutBuffer().ToString());
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        ++count;
    EXPECT_EQ(count, expected) << run.OutBuffer().view();
}

TEST(RunSession, SessionCanRunAgainAfterWait) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_writebytes"), "10"}));
    EXPECT_EQ(StartFailure(run, kLauncher, {Helper("th_writebytes"), "10"}), EBUSY);
    EXPECT_EQ(run.RunToEnd(), 0);
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_writebytes"), "20"}));
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_EQ(run.OutTotal(), 20u);
    EXPECT_EQ(run.OutBuffer().size(), 20u);
}

TEST(RunSession, NoDescriptorOfARunOutlivesIt) {
    int before = OpenFdCount();
    {
        RunSession run;
        ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_writebytes"), "10"}));
        EXPECT_GT(OpenFdCount(), before);
        EXPECT_EQ(run.RunToEnd(), 0);
        EXPECT_EQ(OpenFdCount(), before);
    }
    EXPECT_EQ(OpenFdCount(), before);
}

TEST(ByteBuffer, SmallAppendsStayExactAcrossTheMoveToTheLargeMapping) {
    ByteBuffer buffer;
    std::string expected;
    for (int i = 0; expected.size() < 3 * ByteBuffer::kLargeThreshold; ++i) {
        std::string piece(static_cast<size_t>(i % 5000), static_cast<char>(i));
        buffer.append(piece);
        expected += piece;
        ASSERT_EQ(buffer.size(), expected.size());
    }
    EXPECT_TRUE(buffer.view() == expected);
}

TEST(ByteBuffer, GrowsPastItsReservation) {
    // A reservation of 4 MiB forces two moves to larger mappings.
    ByteBuffer buffer(4 * 1024 * 1024);
    std::string expected = Pattern(13 * 1024 * 1024 + 5, Stream::Out, true);
    for (size_t pos = 0; pos < expected.size(); pos += 65536) {
        size_t n = std::min<size_t>(65536, expected.size() - pos);
        char* dst = buffer.PrepareAppend(65536);
        std::memcpy(dst, expected.data() + pos, n);
        buffer.CommitAppend(n);
    }
    EXPECT_EQ(buffer.size(), expected.size());
    EXPECT_TRUE(buffer.view() == expected);
}

TEST(ByteBuffer, MoveAndClear) {
    ByteBuffer a;
    a.append("small");
    ByteBuffer b = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.view(), "small");
    std::string big = Pattern(2 * ByteBuffer::kLargeThreshold, Stream::Err, true);
    b.append(big);
    ByteBuffer c;
    c = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(c.size(), big.size() + 5);
    EXPECT_EQ(c.view().substr(5), big);
    c.clear();
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.view(), "");
    c.append("again");
    EXPECT_EQ(c.ToString(), "again");
}

// Filled and handed on over and over: each round holds exactly its own bytes,
// in the memory of the last round.
TEST(ByteBuffer, ReuseEmptiesAndKeepsTheMemory) {
    for (const size_t size : {size_t(1000), 3 * ByteBuffer::kLargeThreshold}) {
        ByteBuffer buffer;
        buffer.append(Pattern(size, Stream::Out, true));
        const char* memory = buffer.data();
        buffer.Reuse();
        EXPECT_TRUE(buffer.empty());
        const std::string next = Pattern(size / 2, Stream::Err, true);
        char* dst = buffer.PrepareAppend(next.size());
        std::memcpy(dst, next.data(), next.size());
        buffer.CommitAppend(next.size());
        EXPECT_TRUE(buffer.view() == next) << size;
        if (size > ByteBuffer::kLargeThreshold) {
            EXPECT_EQ(buffer.data(), memory) << "the large mapping is kept";
        }
    }
}

TEST(RunSession, CallerMayTakeTheBuffer) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_writebytes"), "3000000"}));
    EXPECT_EQ(run.RunToEnd(), 0);
    ByteBuffer taken = std::move(run.OutBuffer());
    EXPECT_EQ(taken.size(), 3000000u);
    EXPECT_TRUE(run.OutBuffer().empty());
    EXPECT_EQ(run.OutTotal(), 3000000u);
}

TEST(FindLauncher, PrefersTheOwnFolderThenPath) {
    EXPECT_EQ(FindLauncher(kBinDir), kLauncher);
    std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", ("/nonexistent:" + kBinDir).c_str(), 1);
    EXPECT_EQ(FindLauncher("/nonexistent"), kLauncher);
    EXPECT_EQ(FindLauncher(""), kLauncher);
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(FindLauncher("/nonexistent"), "");
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(OwnExecutableDir, IsTheTestProgramsFolder) {
    struct stat a, b;
    ASSERT_EQ(::stat(OwnExecutableDir().c_str(), &a), 0);
    ASSERT_EQ(::stat(kBinDir.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_dev, b.st_dev);
}

} // namespace
} // namespace kelvane

// ---- the order of arrival and input to the command

namespace kelvane {
namespace {

// Pieces that a shell writes in turn, with pauses, are recorded in that order.
TEST(RunSession, RecordsWhichStreamEachPieceCameFrom) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {"/bin/sh", "-c",
                                          "echo a; sleep 0.2; echo bb >&2; sleep 0.2; echo c; "
                                          "sleep 0.2; echo d >&2"}));
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_EQ(run.Arrivals().Pieces(), (std::vector<ArrivalPiece>{{ArrivalStream::Out, 2},
                                                                  {ArrivalStream::Err, 3},
                                                                  {ArrivalStream::Out, 2},
                                                                  {ArrivalStream::Err, 2}}));
    std::string merged;
    WalkArrivals(run.Arrivals(), {run.OutBuffer().view(), run.ErrBuffer().view(), {}},
                 [&](ArrivalStream, std::string_view bytes) { merged += bytes; });
    EXPECT_EQ(merged, "a\nbb\nc\nd\n");
}

// The pieces of one stream add up to what was read, however many reads it took.
TEST(RunSession, ALargeOutputIsOnePieceInTheOrder) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_writebytes"), "--chunk=4096", "3000000"}));
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_EQ(run.Arrivals().Pieces(), (std::vector<ArrivalPiece>{{ArrivalStream::Out, 3000000}}));
}

TEST(RunSession, WithoutKeptInputNothingCanBeWritten) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_readstdin")}));
    EXPECT_FALSE(run.InputOpen());
    EXPECT_EQ(run.WriteInput("x\n"), -1);
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_EQ(run.OutBuffer().view(), "0\n");
}

TEST(RunSession, KeptInputReachesTheCommandUntilItIsClosed) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_readstdin")}, {}, true));
    ASSERT_TRUE(run.InputOpen());
    EXPECT_EQ(run.WriteInput("hello\n"), 6);
    EXPECT_EQ(run.WriteInput("日本\n"), 7);
    // The command reads on until the input ends.
    run.WaitForActivity(300);
    EXPECT_FALSE(run.Finished());
    run.CloseInput();
    EXPECT_FALSE(run.InputOpen());
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_EQ(run.OutBuffer().view(), "13\n");
}

// A command that does not read: the writes take what the pipe holds, then
// nothing, and never block; the end of the run closes the input.
TEST(RunSession, WritingToACommandThatDoesNotReadNeverBlocks) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {Helper("th_sleep"), "1000"}, {}, true));
    const std::string block(64 * 1024, 'x');
    uint64_t taken = 0;
    long long n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 64 && (n = run.WriteInput(block)) > 0; ++i)
        taken += uint64_t(n);
    EXPECT_EQ(n, 0);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, 64u * block.size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(run.RunToEnd(), 0);
    EXPECT_FALSE(run.InputOpen());
}

// Writing after the command's end (nobody reads any more) ends the input; it
// neither raises SIGPIPE in the caller nor leaves one pending.
TEST(RunSession, WritingWhenNobodyReadsEndsTheInputQuietly) {
    RunSession run;
    ASSERT_NO_THROW(run.Start(kLauncher, {"/bin/sh", "-c", "exec 0<&-; echo closed"}, {}, true));
    ASSERT_TRUE(ReadUntil(run, "closed"));
    // The launcher and the shell may still hold the read end for a moment.
    long long n = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((n = run.WriteInput("late\n")) >= 0 && std::chrono::steady_clock::now() < deadline) {
        run.WaitForActivity(20);
        run.ReadOut();
        run.ReadErr();
        run.ReadLauncherReport();
    }
    EXPECT_EQ(n, -1);
    EXPECT_FALSE(run.InputOpen());
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    EXPECT_EQ(run.RunToEnd(), 0);
}

} // namespace
} // namespace kelvane
