// The ruvek program against the golden files of golden/ (grouped by option and
// locale), with its exit status and standard error.
#include "KelvaneVersion.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ruvek_test::GoldenPath;
using ruvek_test::ReadFile;
using ruvek_test::RunProgram;
using ruvek_test::RunResult;

namespace {

enum class Locale { C, ShiftJis, Utf8 };

// The environment of one run: only the locale, so that nothing of the
// caller's (LANG, LC_CTYPE...) leaks in.
std::vector<std::string> Env(Locale locale) {
    switch (locale) {
    case Locale::C:
        return {"LC_ALL=C"};
    case Locale::ShiftJis:
        return {"LC_ALL=ja_JP.SJIS", "LOCPATH=" + ruvek_test::LocaleDir()};
    case Locale::Utf8:
        return {"LC_ALL=ja_JP.UTF-8", "LOCPATH=" + ruvek_test::LocaleDir()};
    }
    return {};
}

RunResult Ruvek(const std::vector<std::string>& args, Locale locale = Locale::C,
                const std::string& stdoutPath = {}) {
    return RunProgram(RUVEK_BIN, args, Env(locale), stdoutPath);
}

struct GoldenCase {
    std::string test;                // test name
    std::string golden;              // group/name: input .in, expected .out
    std::vector<std::string> before; // arguments before the file name
    std::vector<std::string> after;  // arguments after it
    Locale locale = Locale::C;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.golden;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, StdoutMatchesAndStatusIsZero) {
    const GoldenCase& c = GetParam();
    std::string why;
    if (c.locale == Locale::ShiftJis && !ruvek_test::EnsureLocale("ja_JP.SJIS", "SHIFT_JIS", why))
        GTEST_SKIP() << "no Shift-JIS locale: " << why;
    if (c.locale == Locale::Utf8 && !ruvek_test::EnsureLocale("ja_JP.UTF-8", "UTF-8", why))
        GTEST_SKIP() << "no ja_JP.UTF-8 locale: " << why;

    std::vector<std::string> args = c.before;
    args.push_back(GoldenPath(c.golden + ".in")); // an absolute path: a file name, not an option
    args.insert(args.end(), c.after.begin(), c.after.end());
    const RunResult r = Ruvek(args, c.locale);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, ReadFile(GoldenPath(c.golden + ".out")));
}

const std::vector<GoldenCase> kCases = {
    // Two short inputs spelled out in DumpBlock_test, and the sizes around a line and a block.
    {"TwentyBytes", "plain/example20", {}, {}},
    {"ThreeBytesAbc", "plain/abc", {}, {}},
    {"EmptyFileGivesNoOutput", "plain/empty", {}, {}},
    {"Exactly16Bytes", "plain/16", {}, {}},
    {"Exactly17Bytes", "plain/17", {}, {}},
    {"Block8191Bytes", "plain/8191", {}, {}},
    {"Block8192Bytes", "plain/8192", {}, {}},
    {"Block8193Bytes", "plain/8193", {}, {}},
    {"AllByteValuesInC", "plain/allbytes", {}, {}},
    {"AllByteValuesInUtf8", "plain/allbytes", {}, {}, Locale::Utf8},
    {"Utf8TextInC", "utf8/in_c", {}, {}},
    // -A in its spellings, before or after the file name.
    {"OptionUpperA", "noaddr/example20", {"-A"}, {}},
    {"OptionLowerA", "noaddr/example20", {"-a"}, {}},
    {"OptionAWithTrailingLetters", "noaddr/example20", {"-Axyz"}, {}},
    {"OptionAAfterFileName", "noaddr/example20", {}, {"-A"}},
    {"OptionABlocks", "noaddr/8193", {"-a"}, {}},
    // Shift-JIS locale: the double-byte tables and the pair rule.
    {"ShiftJisPairAt15And16", "sjis/pair15", {}, {}, Locale::ShiftJis},
    {"ShiftJisLeadAt8191TrailAt8192", "sjis/lead8191", {}, {}, Locale::ShiftJis},
    {"ShiftJisByteClasses", "sjis/classes", {}, {}, Locale::ShiftJis},
    {"ShiftJisWithoutOffsets", "sjis/noaddr", {"-A"}, {}, Locale::ShiftJis},
    // UTF-8 locale: whole characters, one column per byte.
    {"Utf8CharacterCrossingLineEnd", "utf8/cross", {}, {}, Locale::Utf8},
    {"Utf8WideAndNarrow", "utf8/widths", {}, {}, Locale::Utf8},
    {"Utf8InvalidSequences", "utf8/invalid", {}, {}, Locale::Utf8},
    // Random bytes and mixtures over a block end, against the independent
    // transcription of make_golden.py.
    {"ShiftJisRandomBytes", "sjis/random", {}, {}, Locale::ShiftJis},
    {"ShiftJisMixture", "sjis/mixed", {}, {}, Locale::ShiftJis},
    {"Utf8RandomBytes", "utf8/random", {}, {}, Locale::Utf8},
    {"Utf8Mixture", "utf8/mixed", {}, {}, Locale::Utf8},
};

INSTANTIATE_TEST_SUITE_P(Ruvek, Golden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.test; });

// --- Arguments --------------------------------------------------------------

TEST(RuvekArgs, TwoFileNamesDumpOnlyTheLast) {
    const RunResult r = Ruvek({GoldenPath("plain/abc.in"), GoldenPath("plain/example20.in")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ReadFile(GoldenPath("plain/example20.out")));
}

TEST(RuvekArgs, InvalidOptionShowsBannerAndUsageEvenWithAFile) {
    const std::string file = GoldenPath("plain/abc.in");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-x", file}, {file, "-x"}, {"-", file}, {"-"}, {"-x"}, {"-A", "-?", file}}) {
        const RunResult r = Ruvek(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, ""); // nothing on standard output before the file is open
        EXPECT_EQ(r.err, ReadFile(GoldenPath("errors/usage.err")));
    }
}

TEST(RuvekArgs, NoFileNameOrOnlyA) {
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-A"}, {"-a", "-A"}}) {
        const RunResult r = Ruvek(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, ReadFile(GoldenPath("errors/nofile.err")));
    }
}

TEST(RuvekArgs, SlashAIsAFileNameHere) {
    // Options begin with "-" only here, so /A names the file /A.
    if (fs::exists("/A"))
        GTEST_SKIP() << "this machine has a file /A";
    const RunResult r = Ruvek({"/A"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't open file : /A\n");
}

// --help and --version answer on standard output, wherever they stand and
// whatever else is given; anything that only looks like them stays an invalid
// option.
TEST(RuvekArgs, HelpAndVersion) {
    const std::string file = GoldenPath("plain/abc.in");
    const std::string version = std::string("ruvek (Kelvane) ") + KELVANE_VERSION + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string out; // the first line of standard output
    };
    for (const Case& c : std::vector<Case>{{{"--help"}, "Usage: ruvek [-A] <file>\n"},
                                           {{"-x", file, "--help"}, "Usage: ruvek [-A] <file>\n"},
                                           {{"--help", "--version"}, "Usage: ruvek [-A] <file>\n"},
                                           {{"--version"}, version},
                                           {{"-A", "--version", file, "--help"}, version}}) {
        const RunResult r = Ruvek(c.args);
        EXPECT_EQ(r.status, 0) << c.args.front();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.out);
    }
    EXPECT_NE(Ruvek({"--help"}).out.find("  -A "), std::string::npos);
    for (const auto& args : std::vector<std::vector<std::string>>{{"--hel", file},
                                                                  {"--help=x", file},
                                                                  {"--HELP", file},
                                                                  {"-help", file},
                                                                  {"--", file}}) {
        const RunResult r = Ruvek(args);
        EXPECT_EQ(r.status, 1) << args.front();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, ReadFile(GoldenPath("errors/usage.err")));
    }
}

// --- Files without a length ---------------------------------------------------

// Runs a shell line; ruvek is reached as $RUVEK.
RunResult Shell(const std::string& line) {
    return RunProgram("/bin/sh", {"-c", line},
                      {"LC_ALL=C", "PATH=/usr/bin:/bin", std::string("RUVEK=") + RUVEK_BIN});
}

TEST(RuvekFiles, PipeOnStandardInputIsReadToItsEnd) {
    const std::string golden = GoldenPath("plain/8193");
    const RunResult r = Shell("\"$RUVEK\" /dev/stdin < /dev/null; "
                              "cat < '" +
                              golden + ".in' | \"$RUVEK\" /dev/stdin");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, ReadFile(golden + ".out"));
}

TEST(RuvekFiles, FifoIsReadToItsEnd) {
    ruvek_test::TempDir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string golden = GoldenPath("plain/example20");
    const RunResult r =
        Shell("cat < '" + golden + ".in' > '" + fifo + "' & \"$RUVEK\" -A '" + fifo + "'; wait");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, ReadFile(GoldenPath("noaddr/example20.out")));
}

// /proc files report a length of 0 and have content.
TEST(RuvekFiles, ProcFileOfLengthZeroIsDumped) {
    if (!fs::exists("/proc/self/status"))
        GTEST_SKIP() << "no /proc on this machine";
    const RunResult r = Ruvek({"/proc/self/status"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // "Name:\truvek\n..." as the kernel writes it for the ruvek process.
    EXPECT_EQ(r.out.rfind("000000  4E 61 6D 65 3A 09 72 75 76 65 6B 0A ", 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), 10u * 75);
}

// --- Files that cannot be dumped ----------------------------------------------

TEST(RuvekFiles, MissingFile) {
    ruvek_test::TempDir dir;
    const std::string name = (dir.path() / "no such file").string();
    const RunResult r = Ruvek({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't open file : " + name + "\n");
}

// A folder cannot be opened as a file for reading on Windows (the original
// platform); here open() would succeed, so ruvek refuses it at the same point.
// It is the unreadable file that works when the tests run as root.
TEST(RuvekFiles, DirectoryCannotBeOpened) {
    ruvek_test::TempDir dir;
    const RunResult r = Ruvek({dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't open file : " + dir.path().string() + "\n");
}

TEST(RuvekFiles, FileWithoutReadPermission) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads a file whatever its mode bits; "
                        "DirectoryCannotBeOpened covers \"Can't open file\"";
    ruvek_test::TempDir dir;
    const auto file = dir.write("secret", "abc");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    const RunResult r = Ruvek({file.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't open file : " + file.string() + "\n");
}

TEST(RuvekFiles, FailedWriteGivesStatus1) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available";
    const RunResult r = Ruvek({GoldenPath("plain/8193.in")}, Locale::C, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't write the dump : No space left on device\n");
}

TEST(RuvekFiles, UnknownLocaleFallsBackToSingleByte) {
    const RunResult r = RunProgram(RUVEK_BIN, {GoldenPath("utf8/in_c.in")},
                                   {"LC_ALL=xx_XX.UTF-8", "LOCPATH=" + ruvek_test::LocaleDir()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ReadFile(GoldenPath("utf8/in_c.out")));
}

} // namespace
