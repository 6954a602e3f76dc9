// tessaly.exe started as Kelvane starts it: "tessaly.exe", one space and the
// user's command line, with its standard handles given. th_cmdline shows the
// command line tessaly rebuilt, exactly as the started program received it.
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using wintest::ProcessResult;
using wintest::RunProcess;

namespace {

ProcessResult Tessaly(const std::string& userLine) {
    return RunProcess("tessaly.exe " + userLine);
}

// The double quote, spelled out so that the tables read as the lines stand.
const std::string Q = "\"";

TEST(TessalyWin, RebuildsTheCommandLine) {
    struct Case {
        std::string user;    // what follows "tessaly.exe " on the launcher's line
        std::string rebuilt; // the line the command was started with
    } cases[] = {
        {"th_cmdline data.bin", "th_cmdline data.bin "},
        {"th_cmdline " + Q + "my data.bin" + Q, "th_cmdline " + Q + "my data.bin" + Q + " "},
        {"th_cmdline " + Q + "data.bin" + Q, "th_cmdline data.bin "},
        {"th_cmdline   data.bin", "th_cmdline data.bin "},
        {Q + "th_cmdline" + Q + " x", "th_cmdline x "},
        // A tab is no space: the argument is passed unquoted and splits again.
        {"th_cmdline " + Q + "a\tb" + Q, "th_cmdline a\tb "},
        {"th_cmdline \t x\ty", "th_cmdline x y "},
        {"th_cmdline " + Q + "a\tb c" + Q, "th_cmdline " + Q + "a\tb c" + Q + " "},
        // An empty quoted argument adds only its space.
        {"th_cmdline " + Q + Q + " x " + Q + Q, "th_cmdline  x  "},
        // Quotes written with a backslash reach the command unescaped.
        {"th_cmdline a\\" + Q + "b", "th_cmdline a" + Q + "b "},
        {"th_cmdline " + Q + "say \\" + Q + "hi there\\" + Q + Q,
         "th_cmdline " + Q + "say " + Q + "hi there" + Q + Q + " "},
        // 2n backslashes before a quote give n and the quote keeps its role;
        // backslashes elsewhere are literal.
        {"th_cmdline a\\\\" + Q + "b c" + Q, "th_cmdline " + Q + "a\\b c" + Q + " "},
        {"th_cmdline a\\\\\\" + Q + "b", "th_cmdline a\\" + Q + "b "},
        {"th_cmdline C:\\dir\\ x\\\\y", "th_cmdline C:\\dir\\ x\\\\y "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const ProcessResult r = Tessaly(c.user);
        ASSERT_TRUE(r.started) << r.startError;
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_EQ(r.out, c.rebuilt);
    }
}

TEST(TessalyWin, DoubleByteCharactersEndingInABackslashByteStayWhole) {
    ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale (LC_ALL=ja_JP.UTF-8)";
    // 0x95 0x5C is one character whose second byte is the code of "\": it must
    // not escape the closing quote.
    const std::string name = "C:\\\x95\x5c";
    const ProcessResult r = Tessaly("th_cmdline " + Q + name + Q + " " + Q + "\x95\x5c b" + Q);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.out, "th_cmdline " + name + " " + Q + "\x95\x5c b" + Q + " ");
}

TEST(TessalyWin, ExitCodeTellsOnlyWhetherTheCommandStarted) {
    struct Case {
        std::string user;
        DWORD exitCode;
    } cases[] = {
        {"th_exitcode 3", 0},
        {"th_exitcode 259", 0},
        {"th_exitcode 0", 0},
        {"kelvane-no-such-program x", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const ProcessResult r = Tessaly(c.user);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, "") << "tessaly prints nothing of its own";
        EXPECT_EQ(r.err, "");
    }
}

TEST(TessalyWin, FileThatIsNoProgramGivesTheSystemsCode) {
    wintest::TempDir dir;
    const std::string file = dir.file("notes.exe");
    wintest::WriteFileBytes(file, "not a program\r\n");
    const ProcessResult r = Tessaly(wintest::QuoteArgument(file) + " x");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_EQ(r.out, "");
}

TEST(TessalyWin, NoArgumentsIsAFailedStart) {
    const ProcessResult r = RunProcess("tessaly.exe");
    ASSERT_TRUE(r.started);
    EXPECT_NE(r.exitCode, 0u);
}

TEST(TessalyWin, LongLinesGoThroughWhole) {
    // Far beyond a fixed buffer of 255 characters.
    const std::string arg(30000, 'x');
    const ProcessResult r = Tessaly("th_cmdline " + arg + " " + Q + "a b" + Q);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.out, "th_cmdline " + arg + " " + Q + "a b" + Q + " ");
}

TEST(TessalyWin, CommandUsesTheLaunchersHandlesAndIsWaitedFor) {
    // th_writebytes writes after a pause; once tessaly has ended, the bytes are
    // in the files, so it waited for the command.
    const ProcessResult r = Tessaly("th_writebytes --delay-ms=300 --err=7 100");
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.out.size(), 100u);
    EXPECT_EQ(r.err.size(), 7u);
}

} // namespace
