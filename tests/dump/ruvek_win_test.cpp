// ruvek.exe in its Windows form: options begin with "-" or "/", the text
// column follows the run time's multi-byte tables of the ANSI code page, and
// both streams are in text mode, so every line ends with CR LF.
//
// The code page is the system's: the suites named Cp932... and Cp1252... expect
// that code page (under Wine it follows the locale: LC_ALL=ja_JP.UTF-8 gives
// 932, C.UTF-8 gives 1252), the AnyCodePage... suites run under either.
#include "CharClasses.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using wintest::LfToCrLf;
using wintest::ProcessResult;
using wintest::ReadFileBytes;

namespace {

// Joins the test program's folder, RUVEK_GOLDEN_REL and the case name. Names are written with
// forward slashes, so "sjis/pair15.in" ends up as "sjis\pair15.in"; the loop covers the whole
// joined path, not just the name.
std::string GoldenPath(const std::string& name) {
    std::string path = wintest::ExeDir() + "\\" + RUVEK_GOLDEN_REL + "\\" + name;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The golden files hold LF line ends; ruvek's text-mode streams write CR LF.
std::string Expected(const std::string& name) {
    // The expected text is converted, not the program's output: a line that ruvek.exe ended with a
    // bare LF would therefore still fail the comparison.
    return LfToCrLf(ReadFileBytes(GoldenPath(name)));
}

// Each argument is quoted on its own before joining, so a path with spaces stays one argument. An
// empty list runs the bare program name, which the NoFileName test relies on.
ProcessResult Ruvek(const std::vector<std::string>& args) {
    std::string line = "ruvek.exe";
    for (const std::string& a : args)
        line += " " + wintest::QuoteArgument(a);
    return wintest::RunProcess(line);
}

// One run: the options come first on the command line, then the input path built from the golden
// name.
struct GoldenCase {
    // Becomes the last part of the test's name through CaseName, so it must be unique within its
    // suite and hold only letters, digits and underscores.
    std::string test;
    std::string golden; // group/name: input .in, expected .out
    std::vector<std::string> options;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in GoldenCase's namespace;
// a failing case is then reported as, for example, sjis/pair15.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.golden;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {
protected:
    void checkGolden(UINT codePage) {
        // A wrong code page is a failure, not a skip, so a run has to select the suites that match
        // the system it runs on.
        ASSERT_EQ(GetACP(), codePage) << "this group needs the ANSI code page " << codePage;
        const GoldenCase& c = GetParam();
        std::vector<std::string> args = c.options;
        args.push_back(GoldenPath(c.golden + ".in"));
        const ProcessResult r = Ruvek(args);
        // Stops here when the process did not start, since the exit code and streams checked below
        // would mean nothing.
        ASSERT_TRUE(r.started) << r.startError;
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, Expected(c.golden + ".out"));
    }
};

// The two empty classes give each code page its own suite name to filter by and its own list of
// cases, with the check itself shared.
class Cp932Golden : public Golden {};
class Cp1252Golden : public Golden {};

TEST_P(Cp932Golden, StdoutMatches) {
    checkGolden(932);
}

TEST_P(Cp1252Golden, StdoutMatches) {
    checkGolden(1252);
}

// Yields names such as Dump/Cp932Golden.StdoutMatches/PairAt15And16.
auto CaseName = [](const auto& info) { return info.param.test; };

// Shift-JIS: the pair rule across a line end and a block end, the byte classes.
INSTANTIATE_TEST_SUITE_P(Dump, Cp932Golden,
                         ::testing::ValuesIn(std::vector<GoldenCase>{
                             {"PairAt15And16", "sjis/pair15", {}},
                             {"LeadAt8191TrailAt8192", "sjis/lead8191", {}},
                             {"ByteClasses", "sjis/classes", {}},
                             {"WithoutOffsets", "sjis/noaddr", {"/A"}},
                             {"Mixture", "sjis/mixed", {}},
                             {"RandomBytes", "sjis/random", {}},
                             {"TwentyBytes", "plain/example20", {}},
                             {"EmptyFile", "plain/empty", {}},
                         }),
                         CaseName);

// A single-byte code page: nothing above 0x7E is shown as itself.
INSTANTIATE_TEST_SUITE_P(Dump, Cp1252Golden,
                         ::testing::ValuesIn(std::vector<GoldenCase>{
                             {"TwentyBytes", "plain/example20", {}},
                             {"ThreeBytesAbc", "plain/abc", {}},
                             {"EmptyFile", "plain/empty", {}},
                             {"Exactly16Bytes", "plain/16", {}},
                             {"Exactly17Bytes", "plain/17", {}},
                             {"Block8191Bytes", "plain/8191", {}},
                             {"Block8192Bytes", "plain/8192", {}},
                             {"Block8193Bytes", "plain/8193", {}},
                             {"AllByteValues", "plain/allbytes", {}},
                             {"Utf8TextAsBytes", "utf8/in_c", {}},
                             {"BlocksWithoutOffsets", "noaddr/8193", {"/a"}},
                         }),
                         CaseName);

// Reads the tables inside the test process, without running ruvek.exe, so a failure here points at
// the classes rather than at the dump's layout.
TEST(Cp932Tables, AreTheShiftJisTables) {
    ASSERT_EQ(GetACP(), 932u);
    const ruvek::CharClasses classes = ruvek::CharClasses::FromLocale();
    EXPECT_EQ(classes.mode(), ruvek::TextMode::DoubleByte);
    EXPECT_TRUE(classes.isShiftJis());
    EXPECT_TRUE(classes.isLead(0x82));
    // 0x5C is the ASCII backslash but also a valid second byte; 0x7F is the gap between the two
    // trail ranges, 0x40 to 0x7E and 0x80 to 0xFC.
    EXPECT_TRUE(classes.isTrail(0x5C));
    EXPECT_FALSE(classes.isTrail(0x7F));
    // Single-byte katakana occupy 0xA1 to 0xDF, so 0xB1 is shown as itself while 0xA0, just below
    // the range, turns into a dot.
    EXPECT_EQ(classes.shown(0xB1), '\xB1') << "half-width katakana is shown";
    EXPECT_EQ(classes.shown(0xA0), '.');
}

TEST(Cp1252Tables, HaveNoLeadBytesAndOnlyAsciiPrintable) {
    ASSERT_EQ(GetACP(), 1252u);
    const ruvek::CharClasses classes = ruvek::CharClasses::FromLocale();
    EXPECT_EQ(classes.mode(), ruvek::TextMode::SingleByte);
    EXPECT_TRUE(classes.asciiOnlyPrintable());
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b)
        EXPECT_FALSE(classes.isLead(static_cast<std::uint8_t>(b))) << b;
}

TEST(AnyCodePageOptions, SlashOrDashWithA) {
    const std::string file = GoldenPath("noaddr/example20.in");
    const std::string expected = Expected("noaddr/example20.out");
    // "/Axyz" pins that characters after the letter are ignored, and the last list that an option
    // may follow the file name.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"/A", file}, {"/a", file}, {"-A", file}, {"/Axyz", file}, {file, "/A"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const ProcessResult r = Ruvek(args);
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, expected);
    }
}

TEST(AnyCodePageOptions, InvalidOptionShowsBannerAndUsage) {
    const std::string file = GoldenPath("plain/abc.in");
    // A lone "/" counts as invalid, and a valid "/A" before the bad option does not help. With the
    // file named first, standard output must still be empty, so nothing may be dumped before the
    // arguments are checked.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"/x", file}, {"/", file}, {file, "-x"}, {"/A", "/?", file}}) {
        const ProcessResult r = Ruvek(args);
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, Expected("errors/usage.err"));
    }
}

TEST(AnyCodePageOptions, NoFileName) {
    // Options alone, even the same one given twice in both styles, end in the same message as an
    // empty command line.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"/A"}, {"-a", "/a"}}) {
        const ProcessResult r = Ruvek(args);
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, Expected("errors/nofile.err"));
    }
}

TEST(AnyCodePageFiles, LastFileNameWinsAndNamesWithSpacesWork) {
    wintest::TempDir dir;
    const std::string spaced = dir.file("my data.bin");
    wintest::WriteFileBytes(spaced, ReadFileBytes(GoldenPath("plain/example20.in")));
    // The whole output is compared, so it would also fail if abc.in were dumped ahead of the
    // second file.
    const ProcessResult r = Ruvek({GoldenPath("plain/abc.in"), spaced});
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.out, Expected("plain/example20.out"));
}

TEST(AnyCodePageFiles, FilesThatCannotBeOpened) {
    wintest::TempDir dir;
    // The second name is an existing folder, which must be reported in the same way as a missing
    // file.
    for (const std::string& name : {dir.file("no such file"), dir.path()}) {
        SCOPED_TRACE(name);
        const ProcessResult r = Ruvek({name});
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_EQ(r.out, "");
        // The message repeats the name exactly as it was passed, without quotes.
        EXPECT_EQ(r.err, "Can't open file : " + name + "\r\n");
    }
}

} // namespace
