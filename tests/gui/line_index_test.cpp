// The pane's byte store and line-break count, below the widget.
#include "LineIndex.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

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

// A small generator of our own: the static Windows build links Qt's copy of
// std::mt19937, and a second copy compiled with other options (this file's)
// replaced Qt's at link time and crashed it under Wine.
struct XorShift {
    uint32_t state;
    uint32_t operator()() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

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

// Workers read the store while it grows: the bytes never move and stay exact.
TEST(ByteStore, GrowsInPlaceAndKeepsEveryByte) {
    ByteStore store;
    std::string expected;
    const char* first = nullptr;
    for (int i = 0; expected.size() < (40u << 20); ++i) {
        const std::string piece(size_t(1 + (i * 7919) % 300000), char('a' + i % 26));
        ASSERT_TRUE(store.Append(piece));
        expected += piece;
        if (!first)
            first = store.data();
        ASSERT_EQ(store.data(), first) << "moved at " << expected.size();
    }
    EXPECT_EQ(store.size(), int64_t(expected.size()));
    EXPECT_TRUE(store.view() == expected);
    store.Clear();
    EXPECT_EQ(store.size(), 0);
    ASSERT_TRUE(store.Append("again"));
    EXPECT_EQ(store.view(), "again");
}

} // namespace
