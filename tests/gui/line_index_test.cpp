// The pane's byte store, line index and line-break count, below the widget.
#include "AddressSpace.h"
#include "LineIndex.h"
#include "NaiveLines.h"
#include "XorShift.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

int64_t NaiveBreaks(const std::string& s) {
    int64_t n = 0;
    for (char c : s)
        n += c == '\n' || c == '\r';
    return n;
}

TEST(CountLineBreaks, CountsEveryLfAndCr) {
    struct Case {
        std::string text;
        int64_t breaks;
    };
    const Case cases[] = {
        {"", 0},
        {"no break at all", 0},
        {"a\nb\r\nc\rd", 4},
        {std::string(15, 'x') + "\n", 1},                      // in the tail after whole blocks
        {std::string(16, '\n'), 16},                           // exactly one block
        {std::string(17, '\r'), 17},                           // a block and a tail
        {std::string(255 * 16, '\n'), 255 * 16},               // every lane at its limit
        {std::string(255 * 16 + 1000, '\n'), 255 * 16 + 1000}, // past the limit
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountLineBreaks(c.text), c.breaks) << c.text.size() << " bytes";
}

TEST(CountLineBreaks, AgreesWithAByteByByteCountOnMixedText) {
    XorShift rng{7};
    const char alphabet[] = {'a', '\n', '\r', '\0', char(0xFF), ' '};
    for (size_t size : {size_t(1), size_t(31), size_t(4097), size_t(70001)}) {
        std::string text(size, ' ');
        for (char& c : text)
            c = alphabet[rng() % sizeof alphabet];
        for (size_t skip : {size_t(0), size_t(3)}) // unaligned starts too
            EXPECT_EQ(CountLineBreaks(std::string_view(text).substr(std::min(skip, size))),
                      NaiveBreaks(text.substr(std::min(skip, size))))
                << size;
    }
}

// The index built from pieces of the given sizes (the rest in one piece).
std::vector<int64_t> IndexInPieces(const std::string& s, const std::vector<size_t>& pieces) {
    LineIndex index;
    size_t at = 0;
    for (size_t n : pieces) {
        n = std::min(n, s.size() - at);
        index.Append(std::string_view(s).substr(0, at + n));
        at += n;
    }
    index.Append(s);
    std::vector<int64_t> starts;
    for (int64_t line = 0; line < index.Count(); ++line)
        starts.push_back(index.Start(line));
    return starts;
}

TEST(LineIndex, FindsLineStartsAcrossPieces) {
    struct Case {
        std::string text;
        std::vector<size_t> pieces;
        std::vector<int64_t> starts;
    };
    const std::string block(16, 'x');
    const Case cases[] = {
        {"", {}, {0}},
        {"abc", {}, {0}},
        {"a\nb\r\nc\rd", {}, {0, 2, 5, 7}},
        {"a\r\n", {2}, {0, 3}},                        // the LF comes after the CR's piece
        {"a\r\r\n\n", {}, {0, 2, 4, 5}},               // lone CR, CR LF, LF
        {block + "\r\n" + block, {}, {0, 18}},         // a CR LF in the block after
        {std::string(15, 'x') + "\r\ny", {}, {0, 17}}, // CR and LF in two blocks
        {std::string(15, 'x') + "\r\ny", {16}, {0, 17}},
        {std::string(32, '\n'), {5, 16}, {}}, // filled in below
    };
    for (const Case& c : cases) {
        const std::vector<int64_t> expected = c.starts.empty() ? NaiveStarts(c.text) : c.starts;
        EXPECT_EQ(IndexInPieces(c.text, c.pieces), expected) << c.text.size() << " bytes";
    }
}

TEST(LineIndex, AgreesWithAByteByByteReadingOnMixedTextInAnyPieces) {
    XorShift rng{11};
    const char alphabet[] = {'a', '\n', '\r', '\r', ' ', char(0xE3)};
    std::string text(70001, ' ');
    for (char& c : text)
        c = alphabet[rng() % sizeof alphabet];
    for (size_t largest : {size_t(1), size_t(17), size_t(4096), size_t(65536)}) {
        std::vector<size_t> pieces;
        for (size_t at = 0; at < text.size();) {
            pieces.push_back(1 + rng() % largest);
            at += pieces.back();
        }
        EXPECT_EQ(IndexInPieces(text, pieces), NaiveStarts(text)) << "pieces up to " << largest;
    }
}

// Memory is made usable a growing step ahead: a quarter of what is usable,
// 2 to 8 MiB, in whole 2 MiB units, never short of what is needed nor past
// the reservation.
TEST(AddressSpace, MakesUsableAGrowingStepAhead) {
    constexpr size_t MiB = size_t(1) << 20;
    struct Case {
        size_t usable, need, limit, end;
    };
    const Case cases[] = {
        {0, 1, 64 * MiB, 2 * MiB},                      // the first step
        {4 * MiB, 4 * MiB + 1, 64 * MiB, 6 * MiB},      // a quarter is less than a unit
        {24 * MiB, 24 * MiB + 1, 64 * MiB, 30 * MiB},   // a quarter, 6 MiB
        {64 * MiB, 64 * MiB + 1, 1024 * MiB, 72 * MiB}, // at most 8 MiB
        {4 * MiB, 15 * MiB, 64 * MiB, 16 * MiB},        // a large need, rounded up
        {60 * MiB, 61 * MiB, 63 * MiB, 63 * MiB},       // the reservation ends first
    };
    for (const Case& c : cases)
        EXPECT_EQ(kelvane::NextUsableEnd(c.usable, c.need, c.limit), c.end)
            << c.usable / MiB << " MiB usable, " << c.need << " needed";
}

// Workers read the store while it grows: the bytes never move and stay exact.
TEST(ByteStore, GrowsInPlaceAndKeepsEveryByte) {
    ByteStore store(int64_t(64) << 20);
    std::string expected;
    const char* first = nullptr;
    for (int i = 0; expected.size() < (40u << 20); ++i) {
        const std::string piece(size_t(1 + (i * 7919) % 300000), char('a' + i % 26));
        ASSERT_TRUE(store.Append(piece));
        expected += piece;
        if (!first)
            first = store.Window().Base(0, 1);
        ASSERT_EQ(store.Window().Base(0, 1), first) << "moved at " << expected.size();
    }
    EXPECT_EQ(store.size(), int64_t(expected.size()));
    EXPECT_FALSE(store.InFile());
    EXPECT_TRUE(store.ToString() == expected);
    store.Clear();
    EXPECT_EQ(store.size(), 0);
    ASSERT_TRUE(store.Append("again"));
    EXPECT_EQ(store.ToString(), "again");
}

} // namespace
