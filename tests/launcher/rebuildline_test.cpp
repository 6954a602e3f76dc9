// The command line tessaly rebuilds from its arguments on Windows.
#include "RebuildLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a program name in front of args and returns the rebuilt line, or no value when it would be
// too long. The expected lines below leave that name out, so argv[0] must not reach the result.
std::optional<std::string> Rebuild(std::vector<std::string> args) {
    // Must come before the pointers are taken, since inserting moves the strings and can
    // reallocate the vector.
    args.insert(args.begin(), "tessaly.exe");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return tessaly::RebuildCommandLine(static_cast<int>(argv.size()), argv.data());
}

// An empty argument adds only its space, so x, "", y, "" gives "x  y  ". Inner quotes stay
// unescaped, and no arguments give an empty line, not a missing one.
TEST(RebuildLine, QuotesArgumentsWithASpaceAndEndsEachWithASpace) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"ruvek", "data.bin"}, "ruvek data.bin "},
        {{"ruvek", "my data.bin"}, "ruvek \"my data.bin\" "},
        {{"x", "tab\there"}, "x tab\there "},
        {{"x", "tab\tand space"}, "x \"tab\tand space\" "},
        {{"x", "", "y", ""}, "x  y  "},
        {{"x", "say \"hi\""}, "x \"say \"hi\"\" "},
        {{"x", "quote\"inside"}, "x quote\"inside "},
        {{"C:\\My Tools\\ed.exe", "C:\\dir\\"}, "\"C:\\My Tools\\ed.exe\" C:\\dir\\ "},
        {{" "}, "\" \" "},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const auto line = Rebuild(c.args);
        // Ends the test on a missing value, before the dereference below.
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line);
    }
}

TEST(RebuildLine, GrowsUpToTheLongestLineCreateProcessTakes) {
    // Each argument of 99 letters adds 100 characters with its space.
    const std::string word(99, 'w');
    std::vector<std::string> args(327, word); // 32,700 characters
    args.push_back(std::string(65, 'x'));     // 32,766: the longest
    const auto longest = Rebuild(args);
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->size(), tessaly::kMaxCommandLine);
    // Pins the constant's value, which the line above alone would let change.
    EXPECT_EQ(longest->size(), 32766u);

    args.back() += 'x';
    EXPECT_FALSE(Rebuild(args).has_value()) << "one character more is refused";
    args.back() = "a b"; // quotes count too: 32,700 + 6
    EXPECT_TRUE(Rebuild(args).has_value());
    // Without its four quote characters the line would be 32,765 long and fit.
    args.push_back(std::string(59, 'y') + " "); // + 63 = 32,769
    EXPECT_FALSE(Rebuild(args).has_value());
}

TEST(RebuildLine, HasSpaceLooksForCode32Only) {
    EXPECT_TRUE(tessaly::HasSpace("a b"));
    EXPECT_TRUE(tessaly::HasSpace(" "));
    EXPECT_FALSE(tessaly::HasSpace("a\tb"));
    EXPECT_FALSE(tessaly::HasSpace("a\r\nb\v\f"));
    EXPECT_FALSE(tessaly::HasSpace(""));
}

} // namespace
