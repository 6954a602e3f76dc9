// tessaly on POSIX: argv[1..] started as it stands, exit code 0 or the errno of the failed start.
#include "KelvaneVersion.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the built tessaly as a child process and checks what a caller sees of it: its exit code and
// the bytes on its standard output. Each test hands an argument list to RunTessaly, which gathers
// both into a Result, while helper programs from the same build folder often play the started
// command. Failed starts are compared with errno values. Standard error is not captured.
extern char** environ;

namespace {

const std::string kBinDir = KELVANE_TEST_BIN_DIR;
const std::string kTessaly = kBinDir + "/tessaly";

std::string Helper(const std::string& name) {
    return kBinDir + "/" + name;
}

// WEXITSTATUS gives 0 to 255, so the initial -1 can't be mistaken for a real exit code when the
// pipe or the spawn fails.
struct Result {
    int exitCode = -1; // -1: did not exit normally
    std::string out;
};

// Starts tessaly with args, stdout on a pipe, and an optional extra environment entry.
Result RunTessaly(const std::vector<std::string>& args, const std::string& extraEnv = {}) {
    Result result;
    int fds[2];
    // Close-on-exec keeps both original pipe ends out of the child; the copy that the dup2 action
    // puts on descriptor 1 does not carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv{const_cast<char*>(kTessaly.c_str())};
    // Bind by reference: a by-value copy would die at each turn and leave its c_str() pointer
    // dangling in argv.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    // An extra entry replaces the inherited PATH, so the child does not get two. rfind at position
    // 0 is a prefix test: PATH=/bin is dropped, MANPATH=/x stays.
    for (char** e = environ; *e; ++e)
        if (extraEnv.empty() || std::string(*e).rfind("PATH=", 0) != 0)
            env.push_back(*e);
    if (!extraEnv.empty())
        env.push_back(const_cast<char*>(extraEnv.c_str()));
    env.push_back(nullptr);
    pid_t pid;
    int err = ::posix_spawn(&pid, kTessaly.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (err == 0) {
        char buf[4096];
        ssize_t n;
        // Read before waiting: a child with more output than the pipe holds would block, and
        // waitpid would never return. End of file can come only because the parent closed its own
        // write end above.
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            result.out.append(buf, static_cast<size_t>(n));
        int status;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
    }
    ::close(fds[0]);
    return result;
}

// A temporary file with the given content and mode, removed at the end.
class TempFile {
public:
    TempFile(const std::string& content, mode_t mode) {
        char name[] = "/tmp/tessaly_testXXXXXX";
        int fd = ::mkstemp(name);
        m_path = name;
        if (fd >= 0) {
            // mkstemp creates the file with mode 0600; fchmod then sets exactly the mode asked
            // for, since the umask does not apply to it.
            [[maybe_unused]] auto n = ::write(fd, content.data(), content.size());
            ::fchmod(fd, mode);
            ::close(fd);
        }
    }
    ~TempFile() { ::unlink(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(Tessaly, ArgumentsArriveIntact) {
    Result r = RunTessaly({Helper("th_echoargs"), "plain", "with space", "  lead and trail  ",
                           "quote\"inside", "\"quoted\"", "tab\there", "back\\slash\\", "",
                           "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "plain\nwith space\n  lead and trail  \nquote\"inside\n\"quoted\"\n"
                     "tab\there\nback\\slash\\\n\n\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\n");
}

TEST(Tessaly, ProgramIsFoundThroughPath) {
    Result r = RunTessaly({"th_echoargs", "x y"}, "PATH=/nonexistent:" + kBinDir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "x y\n");
}

TEST(Tessaly, OwnExitCodeOfTheCommandGivesZero) {
    EXPECT_EQ(RunTessaly({Helper("th_exitcode"), "3"}).exitCode, 0);
    EXPECT_EQ(RunTessaly({Helper("th_exitcode"), "255"}).exitCode, 0);
    EXPECT_EQ(RunTessaly({Helper("th_exitcode"), "0"}).exitCode, 0);
}

TEST(Tessaly, CommandEndedBySignalGivesZero) {
    EXPECT_EQ(RunTessaly({"/bin/sh", "-c", "kill -TERM $$"}).exitCode, 0);
}

TEST(Tessaly, WaitsForTheCommand) {
    Result r = RunTessaly({Helper("th_writebytes"), "--delay-ms=200", "10"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.size(), 10u);
}

// A bare name, a missing folder, a missing file in the build folder and an empty name must all end
// alike.
TEST(Tessaly, MissingProgramGivesTwo) {
    EXPECT_EQ(RunTessaly({"kelvane-no-such-program"}).exitCode, ENOENT);
    EXPECT_EQ(RunTessaly({"/nonexistent/dir/program"}).exitCode, ENOENT);
    EXPECT_EQ(RunTessaly({Helper("no-such-helper"), "arg"}).exitCode, ENOENT);
    EXPECT_EQ(RunTessaly({""}).exitCode, ENOENT);
}

TEST(Tessaly, FileThatIsNotExecutableGivesThirteen) {
    // Even for root, exec needs at least one execute bit.
    TempFile file("#!/bin/sh\necho should not run\n", 0644);
    Result r = RunTessaly({file.Path()});
    EXPECT_EQ(r.exitCode, EACCES);
    EXPECT_EQ(r.out, "");
}

TEST(Tessaly, NonExecutableFileFoundThroughPathGivesThirteen) {
    TempFile file("#!/bin/sh\necho should not run\n", 0644);
    // /tmp/tessaly_testAb12Cd splits into /tmp and tessaly_testAb12Cd; without a slash the name
    // has to be looked up in PATH.
    std::string dir = file.Path().substr(0, file.Path().rfind('/'));
    std::string name = file.Path().substr(dir.size() + 1);
    EXPECT_EQ(RunTessaly({name}, "PATH=" + dir).exitCode, EACCES);
}

// A folder's execute bits only permit searching it, so exec refuses it with EACCES whatever its
// mode.
TEST(Tessaly, FolderGivesThirteen) {
    EXPECT_EQ(RunTessaly({"/tmp"}).exitCode, EACCES);
}

TEST(Tessaly, NoArgumentsGivesNonzero) {
    Result r = RunTessaly({});
    EXPECT_NE(r.exitCode, 0);
    // Rules out the -1 of a run that did not exit normally, which the check above lets through.
    EXPECT_GT(r.exitCode, 0);
}

TEST(Tessaly, PrintsNothingOfItsOwn) {
    Result r = RunTessaly({Helper("th_exitcode"), "1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
}

// Only a first argument that is exactly --help or --version is tessaly's own;
// anywhere else, or spelt otherwise, it belongs to the command.
TEST(Tessaly, HelpAndVersionOnlyAsTheFirstArgument) {
    Result help = RunTessaly({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: tessaly <command> [<argument>...]\n", 0), 0u) << help.out;
    Result version = RunTessaly({"--version", Helper("th_echoargs")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("tessaly (Kelvane) ") + KELVANE_VERSION + "\n");

    Result passedOn = RunTessaly({Helper("th_echoargs"), "--help", "--version"});
    EXPECT_EQ(passedOn.exitCode, 0);
    EXPECT_EQ(passedOn.out, "--help\n--version\n");
    // Each lookalike is tried as a program name, and the only PATH folder holds no such program.
    for (const char* lookalike : {"--hel", "--help=1", "--HELP", "-help", "--"}) {
        Result r = RunTessaly({lookalike}, "PATH=" + kBinDir);
        EXPECT_EQ(r.exitCode, ENOENT) << lookalike;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
