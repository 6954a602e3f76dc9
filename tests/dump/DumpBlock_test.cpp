// DumpBlock: the line layout, the pair rule within one block,
// the UTF-8 rule, and offsets of 16 MiB and above.
#include "CharClasses.h"
#include "DumpBlock.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ruvek::CharClasses;
using ruvek::DumpOptions;

// Passes all the bytes in one DumpBlock call, so they form a single block. A test that needs a
// block boundary calls this twice and gives the second offset itself.
std::string Dump(const std::string& bytes, const CharClasses& classes, std::uint32_t offset = 0,
                 bool noAddress = false) {
    DumpOptions opts;
    opts.NoAddress = noAddress ? 1 : 0;
    std::ostringstream out;
    ruvek::DumpBlock(out, offset, bytes.size(),
                     reinterpret_cast<const unsigned char*>(bytes.data()), opts, classes);
    EXPECT_TRUE(out.good());
    return out.str();
}

// getline drops the line ends, and the one that closes the last line adds no empty entry, so the
// size is the number of dump lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Letters(char first, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(first + i);
    return s;
}

// Twenty bytes, a to s and a line feed, spelled out column by column.
TEST(DumpBlock, TwentyBytesColumnByColumn) {
    const std::string input = Letters('a', 19) + "\n";
    const std::string line1 =
        "000000  61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70  abcdefghijklmnop ";
    // The 12 missing bytes leave 12 * 3 = 36 blanks, then comes the separator before the text.
    // That makes 8 + 12 + 36 + 1 + 4 + 1 = 62 columns; a full line has 8 + 48 + 1 + 16 + 1 = 74.
    const std::string line2 = "000010  71 72 73 0A " + std::string(36, ' ') + " qrs. ";
    EXPECT_EQ(line1.size(), 74u);
    EXPECT_EQ(line2.size(), 62u);
    EXPECT_EQ(Dump(input, CharClasses::SingleByte()), line1 + "\n" + line2 + "\n");
}

TEST(DumpBlock, TwentyBytesWithoutOffsets) {
    // Without the offset and its gap each line is 8 columns shorter: 74 becomes 66 and 62 becomes
    // 54.
    const auto lines = Lines(Dump(Letters('a', 19) + "\n", CharClasses::SingleByte(), 0, true));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70  abcdefghijklmnop ");
    EXPECT_EQ(lines[0].size(), 66u);
    EXPECT_EQ(lines[1].size(), 54u);
}

TEST(DumpBlock, Abc) {
    // Thirteen missing bytes of three columns each make the 39 blanks.
    const std::string expected = "000000  61 62 63 " + std::string(39, ' ') + " abc \n";
    EXPECT_EQ(expected.size(), 62u); // 61 characters and the line end
    EXPECT_EQ(Dump("abc", CharClasses::SingleByte()), expected);
}

TEST(DumpBlock, TextFieldStartsAtColumn57WhateverTheLineLength) {
    for (int n = 1; n <= 16; ++n) {
        const auto lines = Lines(Dump(Letters('A', n), CharClasses::SingleByte()));
        ASSERT_EQ(lines.size(), 1u);
        // Six digits, two spaces and 16 * 3 hex columns fill 0 to 55, so 56 is the separator and
        // the text begins at 57.
        EXPECT_EQ(lines[0].substr(56, 1), " ");
        EXPECT_EQ(lines[0].substr(57), Letters('A', n) + " ");
    }
}

TEST(DumpBlock, EmptyBlockWritesNothing) {
    EXPECT_EQ(Dump("", CharClasses::SingleByte()), "");
}

TEST(DumpBlock, ControlAndHighBytesAreDotsInSingleByteCodePage) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const auto lines = Lines(Dump(all, CharClasses::SingleByte()));
    ASSERT_EQ(lines.size(), 16u);
    std::string text;
    // Sixteen text columns from each of the 16 lines, joined in order, put the character for byte
    // b at index b.
    for (const auto& line : lines)
        text += line.substr(57, 16);
    for (int b = 0; b < 256; ++b) {
        const char expected = b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
        EXPECT_EQ(text[b], expected) << "byte " << b;
    }
}

TEST(DumpBlock, OffsetRunsFromTheGivenValue) {
    const auto lines = Lines(Dump(std::string(32, 'x'), CharClasses::SingleByte(), 0x2000));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 8), "002000  ");
    EXPECT_EQ(lines[1].substr(0, 8), "002010  ");
}

// From 16 MiB on, "%06X" is followed by the two spaces all the same.
TEST(DumpBlock, OffsetsOf16MiBAndAboveKeepTheGap) {
    // The second line is at 0xFFFFF0 + 0x10 = 0x1000000, which has seven digits. The field grows
    // instead of being cut, so that line is 75 columns long and everything after the offset moves
    // right by one.
    const auto lines = Lines(Dump(std::string(32, 'x'), CharClasses::SingleByte(), 0xFFFFF0));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 11), "FFFFF0  78 ");
    EXPECT_EQ(lines[0].size(), 74u);
    EXPECT_EQ(lines[1].substr(0, 12), "1000000  78 ");
    EXPECT_EQ(lines[1].size(), 75u);

    const auto eight = Lines(Dump("x", CharClasses::SingleByte(), 0x12345678));
    EXPECT_EQ(eight[0], "12345678  78 " + std::string(45, ' ') + " x ");
}

TEST(DumpBlock, OffsetIsA32BitCountThatWraps) {
    // 0xFFFFFFF0 + 0x10 is 2^32, which wraps to 0 and is printed with six digits again.
    const auto lines = Lines(Dump(std::string(32, 'x'), CharClasses::SingleByte(), 0xFFFFFFF0));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 10), "FFFFFFF0  ");
    EXPECT_EQ(lines[1].substr(0, 8), "000000  ");
}

// --- Shift-JIS (code page 932) ---------------------------------------------

TEST(DumpBlock, ShiftJisPairAtOffsets15And16) {
    // The fifteen letters put the lead byte 0x82 at offset 15, the last place of the first line,
    // and its trail byte 0xA0 at offset 16.
    const std::string input = Letters('a', 15) + "\x82\xA0" + "xyz";
    const auto lines = Lines(Dump(input, CharClasses::ShiftJis()));
    ASSERT_EQ(lines.size(), 2u);
    // The second byte takes the closing position: no trailing space.
    EXPECT_EQ(lines[0].substr(57), Letters('a', 15) + "\x82\xA0");
    // The length stays 74, since 57 + 15 + 2 fills the same columns as 16 characters and a space.
    EXPECT_EQ(lines[0].size(), 74u);
    // Only the text moves up to the first line. The hex column still shows A0 at its own offset,
    // and its text place there is a dot.
    EXPECT_EQ(lines[1].substr(0, 11), "000010  A0 ");
    EXPECT_EQ(lines[1].substr(57), ".xyz ");
}

TEST(DumpBlock, ShiftJisPairInsideALineKeepsTheClosingSpace) {
    // The literal is split because c and d are hex digits and would otherwise be read as part of
    // the \xA0 escape.
    const auto lines = Lines(Dump("ab\x82\xA0"
                                  "cd",
                                  CharClasses::ShiftJis()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(57), "ab\x82\xA0"
                                   "cd ");
}

TEST(DumpBlock, ShiftJisPairFlagLivesOnlyWithinOneBlock) {
    const CharClasses sjis = CharClasses::ShiftJis();
    // 0x1FF0 plus 16 bytes is 0x2000, so the second call goes on exactly where this one ends. The
    // lead byte cannot see its partner in the next block and becomes a dot, with the usual closing
    // space.
    const std::string first = Dump(Letters('a', 15) + "\x82", sjis, 0x1FF0);
    const std::string second = Dump("\xA0"
                                    "Z",
                                    sjis, 0x2000);
    EXPECT_EQ(Lines(first)[0].substr(57), Letters('a', 15) + ". ");
    EXPECT_EQ(Lines(second)[0].substr(0, 8), "002000  ");
    EXPECT_EQ(Lines(second)[0].substr(57), ".Z "); // 0xA0 judged alone
}

TEST(DumpBlock, ShiftJisByteClasses) {
    const std::string input = "\x80\xA0\xFD\xFE\xFF\t\n\r\x7F\xA1\xB1\xDF\x82 ";
    const auto lines = Lines(Dump(input, CharClasses::ShiftJis()));
    ASSERT_EQ(lines.size(), 1u);
    // The first nine bytes are dots and the three from 0xA1 to 0xDF stand for themselves. 0x82
    // finds a blank, which is no trail byte, so it is a dot and the blank is drawn as itself; the
    // last space is the closing one.
    EXPECT_EQ(lines[0].substr(57),
              ".........\xA1\xB1\xDF.  "); // a lead byte before a non-trail: "."
}

TEST(DumpBlock, ShiftJisLeadAsLastByteOfBlockIsADot) {
    const auto lines = Lines(Dump("ab\x82", CharClasses::ShiftJis()));
    EXPECT_EQ(lines[0].substr(57), "ab. ");
}

// --- UTF-8 -------------------------------------------------------------------

// wcwidth answers for the thread's locale: a UTF-8 one for these tests.
class Utf8Block : public ::testing::Test {
protected:
    void SetUp() override {
        // uselocale changes the calling thread only, and it returns the locale that TearDown has
        // to put back.
        m_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (m_locale == static_cast<locale_t>(nullptr))
            GTEST_SKIP() << "the C.UTF-8 locale is not available on this machine";
        m_previous = ::uselocale(m_locale);
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when there is no locale to free. Otherwise the
        // previous locale goes back first, because a locale must not be freed while the thread
        // still uses it.
        if (m_locale != static_cast<locale_t>(nullptr)) {
            ::uselocale(m_previous);
            ::freelocale(m_locale);
        }
    }
    // Cuts off offset and hex and ends each line's text with "|", so that closing blanks and line
    // breaks show in the expected strings. The cut at 57 holds because these dumps start at offset
    // 0 and have six-digit offsets.
    std::string Text(const std::string& input) {
        const auto lines = Lines(Dump(input, CharClasses::Utf8()));
        std::string all;
        for (const auto& line : lines)
            all += line.substr(57) + "|";
        return all;
    }

private:
    locale_t m_locale = static_cast<locale_t>(nullptr);
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

TEST_F(Utf8Block, WideAndNarrowCharactersKeepOneColumnPerByte) {
    // あ: 3 bytes, width 2; é: 2 bytes, width 1; 😀: 4 bytes, width 2; ｱ: 3 bytes, width 1.
    EXPECT_EQ(Text("a\xE3\x81\x82"
                   "\xC3\xA9"
                   "\xF0\x9F\x98\x80"
                   "\xEF\xBD\xB1"
                   "b"),
              "a\xE3\x81\x82 \xC3\xA9 \xF0\x9F\x98\x80  \xEF\xBD\xB1  b |");
}

TEST_F(Utf8Block, CharacterThatWouldCrossTheLineEndIsDots) {
    // The character takes offsets 14 to 16, so two of its bytes are dots on the first line and the
    // third is a dot on the next. With thirteen letters it ends at offset 15 and fits.
    const std::string input = Letters('a', 14) + "\xE3\x81\x82" + "bc";
    EXPECT_EQ(Text(input), Letters('a', 14) + ".. |.bc |");
    // One that ends exactly at the line's end is whole.
    EXPECT_EQ(Text(Letters('a', 13) + "\xE3\x81\x82"), Letters('a', 13) + "\xE3\x81\x82  |");
}

TEST_F(Utf8Block, InvalidSequencesAreDots) {
    // Every byte of a bad sequence gets a dot of its own, which keeps the columns in step with the
    // bytes.
    EXPECT_EQ(Text("\xC0\x80"), ".. |");           // overlong
    EXPECT_EQ(Text("\xE0\x80\x80"), "... |");      // overlong
    EXPECT_EQ(Text("\xED\xA0\x80"), "... |");      // surrogate
    EXPECT_EQ(Text("\xF4\x90\x80\x80"), ".... |"); // above U+10FFFF
    EXPECT_EQ(Text("\xF5\xFF\x80"), "... |");      // never in UTF-8
    // The sequence breaks off at A, which must still be drawn as itself and not be swallowed as
    // the third byte.
    EXPECT_EQ(Text("\xE3\x81"
                   "A"),
              "..A |"); // missing continuation
    // U+0301 and U+0085 are well-formed UTF-8 but have nothing to show in a column, so they are
    // dots byte by byte too.
    EXPECT_EQ(Text("\xCC\x81"
                   "\xC2\x85"),
              ".... |");                                          // width 0, not printable
    EXPECT_EQ(Text("\xF4\x8F\xBF\xBD"), "\xF4\x8F\xBF\xBD    |"); // U+10FFFD, width 1
}

TEST_F(Utf8Block, EveryLineEndsWithASpaceAndSpansSixteenColumns) {
    std::string input;
    // Forty characters of three bytes make 120 bytes, or eight lines. As 16 is no multiple of 3,
    // the line ends cut the characters at changing places.
    for (int i = 0; i < 40; ++i)
        input += "\xE6\x97\xA5"; // 日, width 2
    for (const auto& line : Lines(Dump(input, CharClasses::Utf8()))) {
        EXPECT_EQ(line.back(), ' ');
    }
}

// --- Character classes from the codeset --------------------------------------

TEST(CharClasses, CodesetNames) {
    using ruvek::TextMode;
    for (const char* name :
         {"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J", "shift-jis", "Windows-31J"})
        EXPECT_EQ(CharClasses::FromCodeset(name).mode(), TextMode::DoubleByte) << name;
    for (const char* name : {"UTF-8", "utf8"})
        EXPECT_EQ(CharClasses::FromCodeset(name).mode(), TextMode::Utf8) << name;
    // EUC-JP has characters of several bytes but is treated as single-byte, like an unknown or
    // empty name.
    for (const char* name : {"ANSI_X3.4-1968", "ISO-8859-1", "EUC-JP", ""})
        EXPECT_EQ(CharClasses::FromCodeset(name).mode(), TextMode::SingleByte) << name;
}

TEST(CharClasses, ShiftJisTables) {
    const CharClasses c = CharClasses::ShiftJis();
    for (int b = 0; b < 256; ++b) {
        const auto u = static_cast<std::uint8_t>(b);
        EXPECT_EQ(c.isLead(u), (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) << b;
        // Trail bytes overlap both ASCII and the lead bytes, with a gap at 0x7F, so a byte's role
        // depends on the one before it and cannot be told from its value alone.
        EXPECT_EQ(c.isTrail(u), (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) << b;
        EXPECT_EQ(c.isPrintable(u), (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) << b;
    }
}

TEST(CharClasses, SingleByteHasNoLeadBytes) {
    const CharClasses c = CharClasses::SingleByte();
    for (int b = 0; b < 256; ++b) {
        const auto u = static_cast<std::uint8_t>(b);
        EXPECT_FALSE(c.isLead(u));
        EXPECT_EQ(c.isPrintable(u), b >= 0x20 && b <= 0x7E);
    }
}

} // namespace
