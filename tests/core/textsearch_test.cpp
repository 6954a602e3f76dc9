/*
 * Checks the search and the search history, which both compare text without regard to letter case.
 * FindNext looks for a match that starts after the caret and gives its position in units of the
 * string type, or nothing when the end is reached. FoldCase is checked one character at a time,
 * with care for those next to the letter ranges. AddToHistory puts new text in front and refuses
 * text that differs from an entry only in case, and EqualsIgnoreCase must also cope with bytes
 * that are not valid UTF-8.
 */
#include "TextSearch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using kelvane::AddToHistory;
using kelvane::EqualsIgnoreCase;
using kelvane::FindNext;
using kelvane::FoldCase;

namespace {

TEST(FindNextTest, WalksOverlappingMatchesAndDoesNotWrap) {
    const std::u32string text = U"aaaa";
    // The search starts one past the caret, not one past the match, so 0 leads to 1 and 1 to 2.
    // From 2 only one letter is left after the caret.
    EXPECT_EQ(FindNext(text, 0, U"aa"), 1u);
    EXPECT_EQ(FindNext(text, 1, U"aa"), 2u);
    EXPECT_EQ(FindNext(text, 2, U"aa"), std::nullopt);

    // A match at the caret is skipped; the last one gives nothing and no wrap to the top.
    const std::u32string words = U"abc x abc";
    EXPECT_EQ(FindNext(words, 0, U"abc"), 6u);
    EXPECT_EQ(FindNext(words, 6, U"abc"), std::nullopt);
    EXPECT_EQ(FindNext(words, words.size(), U"abc"), std::nullopt);
    // A caret beyond the end is allowed and finds nothing.
    EXPECT_EQ(FindNext(words, words.size() + 5, U"abc"), std::nullopt);
}

TEST(FindNextTest, IgnoresLetterCase) {
    const std::u32string text = U"Hello WORLD world";
    EXPECT_EQ(FindNext(text, 0, U"world"), 6u);
    EXPECT_EQ(FindNext(text, 6, U"WORLD"), 12u);
    EXPECT_EQ(FindNext(U"xＡＢＣ", 0, U"ａｂｃ"), 1u);      // full-width letters
    EXPECT_EQ(FindNext(U"- Привет", 0, U"ПРИВЕТ"), 2u);     // Cyrillic
    EXPECT_EQ(FindNext(U"x Ärger", 0, U"äRGER"), 2u);       // Latin-1
    EXPECT_EQ(FindNext(U"x a_b", 0, U"A-B"), std::nullopt); // only letters fold
}

TEST(FindNextTest, CaretOnAMultiByteCharacterSkipsTheWholeCharacter) {
    EXPECT_EQ(FindNext(U"日本日本", 0, U"日本"), 2u);
    EXPECT_EQ(FindNext(U"日本日本", 2, U"日本"), std::nullopt);

    // UTF-16 positions, as a text editor's cursor counts them.
    const std::u16string pairs = u"😀x😀";
    // Each emoji takes two UTF-16 units, so 2 + 1 + 2 makes 5 and the second one starts at 3.
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(FindNext(pairs, 0, u"😀"), 3u);
    EXPECT_EQ(FindNext(pairs, 3, u"😀"), std::nullopt);
    EXPECT_EQ(FindNext(u"日日", 0, u"日"), 1u);
    EXPECT_EQ(FindNext(u"aA", 0, u"a"), 1u);
    // The second half of a pair is never taken for the start of a match.
    EXPECT_EQ(FindNext(pairs, 0, std::u16string(1, pairs[1])), std::nullopt);
}

TEST(FindNextTest, EmptyNeedleFindsNothing) {
    EXPECT_EQ(FindNext(U"abc", 0, U""), std::nullopt);
    EXPECT_EQ(FindNext(u"abc", 0, u""), std::nullopt);
    EXPECT_EQ(FindNext(U"", 0, U"a"), std::nullopt);
}

TEST(FoldCaseTest, FoldsCapitalsAndLeavesOtherCharacters) {
    EXPECT_EQ(FoldCase(U'A'), U'a');
    EXPECT_EQ(FoldCase(U'a'), U'a');
    EXPECT_EQ(FoldCase(U'Ω'), U'ω');
    EXPECT_EQ(FoldCase(U'Ё'), U'ё');
    // Ł and ł are neighbours, U+0141 and U+0142, not 32 apart as in ASCII; the small letter must
    // not move on to U+0143.
    EXPECT_EQ(FoldCase(U'Ł'), U'ł');
    EXPECT_EQ(FoldCase(U'ł'), U'ł');
    // × is U+00D7, in the midst of the Latin-1 capitals; adding 32 as for its neighbours would
    // turn it into ÷.
    EXPECT_EQ(FoldCase(U'×'), U'×');
    EXPECT_EQ(FoldCase(U'@'), U'@');
    EXPECT_EQ(FoldCase(U'日'), U'日');
}

TEST(FindHistoryTest, NewTextGoesFirstAndKnownTextStaysWhereItIs) {
    std::vector<std::string> history;
    EXPECT_TRUE(AddToHistory(history, "error"));
    EXPECT_TRUE(AddToHistory(history, "warning"));
    // Known text is refused and not moved to the front, so "warning" stays first.
    EXPECT_FALSE(AddToHistory(history, "ERROR"));
    EXPECT_FALSE(AddToHistory(history, "error"));
    EXPECT_EQ(history, (std::vector<std::string>{"warning", "error"}));
    EXPECT_TRUE(AddToHistory(history, "Ärger"));
    EXPECT_FALSE(AddToHistory(history, "äRGER"));
    EXPECT_EQ(history, (std::vector<std::string>{"Ärger", "warning", "error"}));
}

TEST(FindHistoryTest, CompareToleratesBytesThatAreNotText) {
    EXPECT_TRUE(EqualsIgnoreCase("A\xff", "a\xff"));
    // Two different invalid bytes must stay different; turning both into one replacement character
    // would make them equal.
    EXPECT_FALSE(EqualsIgnoreCase("\xff", "\xfe"));
    EXPECT_FALSE(EqualsIgnoreCase("\xc3", "\xc3\xa4"));
    EXPECT_FALSE(EqualsIgnoreCase("ab", "abc"));
    EXPECT_TRUE(EqualsIgnoreCase("", ""));
}

} // namespace
