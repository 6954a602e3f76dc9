#include "ArgSplit.h"

#include <clocale>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Args expected;
};

// Names the case by its line when a test fails.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << '[' << c.line << ']';
}

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsByTheWindowsRunTimeRules) {
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    ::testing::Values(
        // blanks and tabs
        SplitCase{"", {}}, SplitCase{"   \t ", {}},
        SplitCase{"ruvek data.bin", {"ruvek", "data.bin"}},
        SplitCase{"ruvek   data.bin", {"ruvek", "data.bin"}},
        SplitCase{"  ruvek\tdata.bin\t", {"ruvek", "data.bin"}},
        // other control characters do not separate
        SplitCase{"a\nb c\rd", {"a\nb", "c\rd"}},
        // quotes group and are removed
        SplitCase{"ruvek \"my data.bin\"", {"ruvek", "my data.bin"}},
        SplitCase{"ruvek \"data.bin\"", {"ruvek", "data.bin"}},
        SplitCase{"\"a\tb\" c", {"a\tb", "c"}}, SplitCase{"ab\"c d\"ef g", {"abc def", "g"}},
        SplitCase{"\"unterminated arg", {"unterminated arg"}},
        // an empty quoted pair is an empty argument
        SplitCase{"a \"\" b", {"a", "", "b"}}, SplitCase{"\"\"", {""}},
        SplitCase{"a \"\"", {"a", ""}}, SplitCase{"a\"\"b", {"ab"}},
        // "" inside a quoted stretch: a literal quote that ends the stretch
        SplitCase{"\"a\"\"b c\"", {"a\"b", "c"}}, SplitCase{"\"a\"\" b\"", {"a\"", "b"}},
        // ... so a third quote opens a new stretch
        SplitCase{"\"a\"\"\" b", {"a\" b"}}, SplitCase{"\"\"\"\" x", {"\" x"}},
        // backslashes: literal unless before a quote
        SplitCase{"a\\b c\\\\d", {"a\\b", "c\\\\d"}}, SplitCase{"a\\ b", {"a\\", "b"}},
        SplitCase{"C:\\dir\\ x\\", {"C:\\dir\\", "x\\"}},
        // 2n backslashes + quote: n backslashes, the quote toggles
        SplitCase{"a\\\\\"b c\"", {"a\\b c"}}, SplitCase{"\"dir\\\\\" x", {"dir\\", "x"}},
        SplitCase{"a\\\\\\\\\"b c\"", {"a\\\\b c"}},
        // 2n+1 backslashes + quote: n backslashes and a literal quote
        SplitCase{"a\\\"b c", {"a\"b", "c"}}, SplitCase{"a\\\\\\\"b c", {"a\\\"b", "c"}},
        SplitCase{"\"a \\\" b\"", {"a \" b"}}, SplitCase{"\\\"", {"\""}},
        // placeholders and non-ASCII bytes pass unchanged
        SplitCase{"tool $1 \xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF",
                  {"tool", "$1", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF"}}));

// In Shift-JIS the trailing byte of 表 (0x95 0x5C) is the backslash byte: it
// must not escape the quote that follows the character.
TEST(SplitCommandLine, TrailingByteOfADoubleByteCharacterIsNoBackslash) {
    std::string old = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "ja_JP.SJIS") && !std::setlocale(LC_CTYPE, "ja_JP.sjis"))
        GTEST_SKIP() << "no ja_JP.SJIS locale on this machine";
    auto args = SplitCommandLine("ruvek \"\x95\x5C\" \"a b\" c\x95\x5C");
    std::setlocale(LC_CTYPE, old.c_str());
    EXPECT_EQ(args, (Args{"ruvek", "\x95\x5C", "a b", "c\x95\x5C"}));
}

// The command line that the Windows C run time splits into exactly the given
// arguments, and back.
TEST(JoinCommandLine, QuotesWhatTheRunTimeWouldSplitOrUnquote) {
    const struct {
        Args args;
        const char* line;
    } cases[] = {
        {{}, ""},
        {{"ed", "a.c", "-J3"}, "ed a.c -J3"},
        {{"C:\\ED.EXE", "C:\\dir\\", "a\\b"}, "C:\\ED.EXE C:\\dir\\ a\\b"},
        {{"ed", ""}, "ed \"\""},
        {{"ed", "my file.c"}, "ed \"my file.c\""},
        {{"a\tb", "a\nb", "a\vb"}, "\"a\tb\" \"a\nb\" \"a\vb\""},
        // a literal quote, and the backslashes before it
        {{"a\"b"}, "\"a\\\"b\""},
        {{"a\\\"b"}, "\"a\\\\\\\"b\""},
        {{"\""}, "\"\\\"\""},
        // backslashes at the end of a quoted argument are doubled before the closing quote
        {{"my dir\\"}, "\"my dir\\\\\""},
        {{"a b\\\\"}, "\"a b\\\\\\\\\""},
        {{"x \"+!touch p\""}, "\"x \\\"+!touch p\\\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinCommandLine(c.args), c.line);
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
    }
}

// A multi-byte character whose trailing byte is the backslash byte stays whole
// and escapes nothing.
TEST(JoinCommandLine, TrailingByteOfADoubleByteCharacterIsNoBackslash) {
    std::string old = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "ja_JP.SJIS") && !std::setlocale(LC_CTYPE, "ja_JP.sjis"))
        GTEST_SKIP() << "no ja_JP.SJIS locale on this machine";
    const Args args{"ed", "a \x95\x5C", "\x95\x5C\"b"};
    const std::string line = JoinCommandLine(args);
    const Args back = SplitCommandLine(line);
    std::setlocale(LC_CTYPE, old.c_str());
    EXPECT_EQ(line, "ed \"a \x95\x5C\" \"\x95\x5C\\\"b\"");
    EXPECT_EQ(back, args);
}

TEST(TrimCommandLine, RemovesControlCharactersAndBlanksAtBothEnds) {
    EXPECT_EQ(TrimCommandLine(""), "");
    EXPECT_EQ(TrimCommandLine(" \t\r\n "), "");
    EXPECT_EQ(TrimCommandLine("  ruvek  data.bin\t\r\n"), "ruvek  data.bin");
    EXPECT_EQ(TrimCommandLine(std::string_view("\0\x01\x1F x \x20", 7)), "x");
    EXPECT_EQ(TrimCommandLine("a"), "a");
    // bytes above 127 are not trimmed
    EXPECT_EQ(TrimCommandLine("\xA0x\xA0"), "\xA0x\xA0");
    EXPECT_EQ(TrimCommandLine("\x7F"), "\x7F");
}

} // namespace
} // namespace kelvane
