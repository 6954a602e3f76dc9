// The sparse index of lines and rows against a count of every line from its
// start, over texts of many shapes that arrive in pieces.
#include "AppLook.h"
#include "LineIndex.h"
#include "NaiveLines.h"
#include "RowIndex.h"
#include "XorShift.h"

#include <QFont>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

QFont IndexFont() {
    SubstituteWindowsFaceNames();
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setPointSize(10);
    return font;
}

// Texts of the shapes command output takes, each over many stretches.
struct Shape {
    const char* name;
    std::string text;
};

std::vector<Shape> Shapes() {
    XorShift rng{7};
    const auto random = [&](const std::string& alphabet, size_t size) {
        std::string s(size, ' ');
        for (char& c : s)
            c = alphabet[rng() % alphabet.size()];
        return s;
    };
    std::string compiler;
    while (compiler.size() < 60000)
        compiler += "src/file" + std::to_string(compiler.size() % 97) +
                    ".cpp:12:5: warning: unused variable 'x'\n";
    std::string longLines;
    while (longLines.size() < 60000)
        longLines += std::string(4000 + rng() % 200, 'a') + "\n";
    std::string bytes(60000, ' ');
    for (char& c : bytes)
        c = char(rng());
    std::string mixed = random("ab \t\r\n\x1b[31m\xe3\x81\x82", 60000);
    return {
        {"two-byte lines", random("y", 1) +
                               [] {
                                   std::string s;
                                   for (int i = 0; i < 30000; ++i)
                                       s += "y\n";
                                   return s;
                               }()},
        {"compiler lines", compiler},
        {"4 KiB lines", longLines},
        {"one long line", std::string(50000, 'x') + "\xe3\x81\x82 tail"},
        {"random bytes", bytes},
        {"lone CRs", std::string(20000, '\r')},
        {"mixed CR LF", random("a\r\n", 60000)},
        {"escapes, tabs and UTF-8", mixed},
        {"CR LF pairs",
         [] {
             std::string s;
             for (int i = 0; i < 8000; ++i)
                 s += (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "ab\r\n" : "cd\r");
             return s;
         }()},
    };
}

// Where line's text ends (before its line break, CR LF being one).
int64_t NaiveEnd(const std::string& s, const std::vector<int64_t>& starts, size_t line) {
    if (line + 1 >= starts.size())
        return int64_t(s.size());
    int64_t end = starts[line + 1] - 1;
    if (end > starts[line] && s[size_t(end)] == '\n' && s[size_t(end - 1)] == '\r')
        --end;
    return end;
}

// Rows of every line, each scanned from its own start.
std::vector<int64_t> NaiveRows(const WrapContext& ctx, const std::string& s,
                               const std::vector<int64_t>& starts) {
    std::vector<int64_t> rows;
    for (size_t line = 0; line < starts.size(); ++line) {
        const bool complete = line + 1 < starts.size();
        const int64_t end = NaiveEnd(s, starts, line);
        ScanState st;
        st.pos = starts[line];
        ScanLine(ctx, st, end, complete, NoCell,
                 [](int64_t, const TextStyle&, int64_t) { return true; });
        rows.push_back(complete ? st.rows : RowsAsDrawnNow(ctx, st, end));
    }
    return rows;
}

// Pieces of 1 to `largest` bytes that make up size.
std::vector<int64_t> PieceEnds(XorShift& rng, int64_t size, int64_t largest) {
    std::vector<int64_t> ends;
    for (int64_t at = 0; at < size;) {
        at = std::min(size, at + 1 + int64_t(rng() % uint32_t(largest)));
        ends.push_back(at);
    }
    return ends;
}

class RowIndexTest : public ::testing::Test {
protected:
    QFont font = IndexFont();
    CharAdvances advances{font};
    CharDecoder decoder{Charset::Utf8};
    WrapContext Context(const std::string& text, int columns) {
        return {text.data(), &decoder, &advances, columns * advances.Advance(u'x')};
    }
};

TEST_F(RowIndexTest, LinesAgreeWithAByteByByteReadingInEveryShape) {
    XorShift rng{3};
    for (const Shape& shape : Shapes()) {
        const std::vector<int64_t> starts = NaiveStarts(shape.text);
        LineIndex index;
        for (int64_t end : PieceEnds(rng, int64_t(shape.text.size()), 9000))
            index.Append(std::string_view(shape.text).substr(0, size_t(end)));
        ASSERT_EQ(index.Count(), int64_t(starts.size())) << shape.name;
        // In order (as saving and editing walk them) and then at random.
        for (int64_t line = 0; line < index.Count(); ++line)
            ASSERT_EQ(index.Start(line), starts[size_t(line)]) << shape.name << " line " << line;
        for (int i = 0; i < 2000; ++i) {
            const int64_t line = int64_t(rng() % starts.size());
            ASSERT_EQ(index.Start(line), starts[size_t(line)]) << shape.name << " line " << line;
            const int64_t offset = int64_t(rng() % (shape.text.size() + 1));
            const auto holder = std::upper_bound(starts.begin(), starts.end(), offset);
            ASSERT_EQ(index.LineOf(offset), int64_t(holder - starts.begin()) - 1)
                << shape.name << " offset " << offset;
        }
    }
}

TEST_F(RowIndexTest, RowsAgreeWithACountOfEveryLineInEveryShape) {
    XorShift rng{5};
    for (const Shape& shape : Shapes()) {
        for (int columns : {1, 7, 80}) {
            const WrapContext ctx = Context(shape.text, columns);
            const std::vector<int64_t> starts = NaiveStarts(shape.text);
            const std::vector<int64_t> rows = NaiveRows(ctx, shape.text, starts);
            std::vector<int64_t> before{0};
            for (int64_t r : rows)
                before.push_back(before.back() + r);
            RowIndex index;
            for (int64_t end : PieceEnds(rng, int64_t(shape.text.size()), 20000))
                index.Append(ctx, end);
            const std::string where =
                std::string(shape.name) + ", " + std::to_string(columns) + " columns";
            ASSERT_EQ(index.Rows(), before.back()) << where;
            ASSERT_EQ(index.Tail().line, int64_t(starts.size()) - 1) << where;
            const int64_t size = int64_t(shape.text.size());
            for (int i = 0; i < 300; ++i) {
                const int64_t line = int64_t(rng() % starts.size());
                ASSERT_EQ(index.RowOfLine(ctx, size, line), before[size_t(line)])
                    << where << " line " << line;
                const int64_t row = int64_t(rng() % uint64_t(before.back()));
                const auto holder = std::upper_bound(before.begin(), before.end(), row) - 1;
                const int64_t l = int64_t(holder - before.begin());
                const RowIndex::Place place = index.Locate(ctx, size, row);
                ASSERT_EQ(place.line, l) << where << " row " << row;
                ASSERT_EQ(place.lineStart, starts[size_t(l)]) << where << " row " << row;
                ASSERT_EQ(place.row, row - *holder) << where << " row " << row;
                // Taken up from the notes, the scan finds that row where a scan
                // from the line start does.
                const auto rowStart = [&](ScanState st) {
                    int64_t found = st.rows - 1 == place.row ? st.pos : -1;
                    ScanLine(ctx, st, size, true, NoCell,
                             [&](int64_t at, const TextStyle&, int64_t r) {
                                 if (r == place.row)
                                     found = at;
                                 return r < place.row;
                             });
                    return found;
                };
                ScanState fromStart;
                fromStart.pos = place.lineStart;
                const ScanState resumed =
                    index.ResumeBeforeRow(place.line, place.lineStart, place.row);
                ASSERT_TRUE(resumed.pos == place.lineStart || resumed.rows - 1 < place.row);
                if (place.line + 1 < int64_t(starts.size())) {
                    ASSERT_EQ(rowStart(resumed), rowStart(fromStart)) << where << " row " << row;
                }
            }
        }
    }
}

// Two workers count a text in halves split at a line start; the second's
// rows follow the first's.
TEST_F(RowIndexTest, HalvesCountedApartJoinIntoTheWhole) {
    for (const Shape& shape : Shapes()) {
        const WrapContext ctx = Context(shape.text, 7);
        const int64_t size = int64_t(shape.text.size());
        const std::vector<int64_t> starts = NaiveStarts(shape.text);
        if (starts.size() < 3)
            continue;
        const size_t splitLine = starts.size() / 2;
        RowIndex whole;
        whole.Append(ctx, size);
        RowIndex first;
        first.Append(ctx, starts[splitLine]);
        RowPoint at;
        at.line = int64_t(splitLine);
        at.lineStart = at.st.pos = starts[splitLine];
        RowIndex second;
        second.Continue(at);
        second.Append(ctx, size);
        first.Adopt(std::move(second));
        ASSERT_EQ(first.Rows(), whole.Rows()) << shape.name;
        for (int64_t row = 0; row < whole.Rows(); row += 1 + whole.Rows() / 200) {
            const RowIndex::Place a = first.Locate(ctx, size, row);
            const RowIndex::Place b = whole.Locate(ctx, size, row);
            ASSERT_EQ(a.line, b.line) << shape.name << " row " << row;
            ASSERT_EQ(a.row, b.row) << shape.name << " row " << row;
        }
    }
}

TEST(CountShortAsciiLines, StopsAtTheFirstLineThatIsNotShortAscii) {
    struct Case {
        std::string text;
        int64_t maxColumns, lines, stopsAt;
    };
    const Case cases[] = {
        {"ab\ncd\n", 2, 2, 6},
        {"ab\ncde\nf\n", 2, 1, 3},               // too long
        {"ab\r\ncd\rx", 2, 2, 7},                // CR LF, lone CR; the last has no break
        {std::string(20, 'a') + "\n", 19, 0, 0}, // too long across blocks
        {std::string(20, 'a') + "\n", 20, 1, 21},
        {"a\nb\tc\nd\n", 5, 1, 2},                         // a tab stops it
        {"a\nb\xe3\x81\x82\n", 5, 1, 2},                   // so does UTF-8
        {std::string(18, '\n') + "x\x1b[0m\n", 5, 18, 18}, // and an escape
    };
    for (const Case& c : cases) {
        int64_t pos = 0;
        EXPECT_EQ(CountShortAsciiLines(c.text.data(), pos, int64_t(c.text.size()), c.maxColumns),
                  c.lines)
            << c.text;
        EXPECT_EQ(pos, c.stopsAt) << c.text;
    }
}

// Short lines ended by LF, CR and CR LF in any order, a CR LF split across
// blocks of sixteen bytes included: the count sixteen bytes at a time against
// one line at a time.
TEST(CountShortAsciiLines, CountsEveryKindOfLineBreakAsALineByLineReading) {
    XorShift rng{11};
    const auto random = [&](const std::string& alphabet, size_t size) {
        std::string s(size, ' ');
        for (char& c : s)
            c = alphabet[rng() % alphabet.size()];
        return s;
    };
    const std::string texts[] = {
        random("ab\r\n", 20000) + "\n",
        random("\r\n", 20000) + "\r",
        random("abcdefgh\r\n", 20000) + "\r\n",
        std::string(15, 'a') + "\r\n" + std::string(14, 'b') + "\r\r\n\n" + std::string(31, '\r'),
        // Lines around a row's width, read 64 bytes at a time: some fit,
        // some cross a block and do not, one is cut by a tab.
        random(std::string(60, 'x') + "\n\r", 20000) + "\n",
        random(std::string(150, 'y') + "\r\n\n", 30000) + "\t" + random("z\n", 200),
    };
    for (const std::string& text : texts) {
        const std::vector<int64_t> starts = NaiveStarts(text);
        for (int64_t maxColumns : {16, 20, 64, 100, 1000}) {
            // Lines until the first that is too long.
            int64_t lines = 0;
            for (size_t k = 0; k + 1 < starts.size(); ++k) {
                const int64_t end = NaiveEnd(text, starts, k);
                const auto shown = [](char c) { return c >= 0x20 && c <= 0x7E; };
                if (end - starts[k] > maxColumns ||
                    !std::all_of(text.begin() + starts[k], text.begin() + end, shown))
                    break;
                ++lines;
            }
            int64_t pos = 0;
            EXPECT_EQ(CountShortAsciiLines(text.data(), pos, int64_t(text.size()), maxColumns),
                      lines)
                << maxColumns;
            EXPECT_EQ(pos, starts[size_t(lines)]) << maxColumns;
        }
    }
}

} // namespace

namespace {

// Rows of every line as the paint code places its cells (a scan with a cell
// callback, which never takes the shortcuts of a count).
int64_t DrawnRows(const WrapContext& ctx, const std::string& s) {
    const std::vector<int64_t> starts = NaiveStarts(s);
    int64_t rows = 0;
    for (size_t line = 0; line < starts.size(); ++line) {
        const bool complete = line + 1 < starts.size();
        const int64_t end = NaiveEnd(s, starts, line);
        ScanState st;
        st.pos = starts[line];
        ScanLine(
            ctx, st, end, true, [](const Cell&) { return true; },
            [](int64_t, const TextStyle&, int64_t) { return true; });
        rows += st.rows;
    }
    return rows;
}

// Text far from ASCII: random bytes, and runs of characters of each charset
// among escape sequences, tabs, control characters and pairs of ASCII.
std::vector<std::string> TextsBeyondAscii(Charset charset, XorShift& rng) {
    std::string bytes(40000, ' ');
    for (char& c : bytes)
        c = char(rng());
    const std::vector<std::string> pieces =
        charset == Charset::ShiftJis ? std::vector<std::string>{"\x88\x9f", "\x82\xa0", "\xb1",
                                                                "\xdf",     "\x81\x40", "\xf0\x40"}
        : charset == Charset::EucJp  ? std::vector<std::string>{"\xb0\xa1", "\xa4\xa2", "\x8e\xb1",
                                                                "\x8f\xb0\xa1", "\xa1\xa1"}
                                     : std::vector<std::string>{"\xe6\xbc\xa2",
                                                                "\xe3\x81\x82",
                                                                "\xef\xbd\xb1",
                                                                "\xf0\x9f\x98\x80",
                                                                "\xc2\x9b"
                                                                 "1m",
                                                                "\xc3\xa9"};
    const std::vector<std::string> others = {"ab",   "x",  "\t",   "\x1b[31m",     "\x1b[0m",
                                             "\x01", "\n", "\r\n", "\x1b]0;t\x07", "\xff"};
    std::string mixed;
    while (mixed.size() < 40000) {
        const uint32_t r = rng();
        mixed += r % 4 != 0 ? pieces[r / 4 % pieces.size()] : others[r / 4 % others.size()];
    }
    return {bytes, mixed};
}

} // namespace

// Characters beyond ASCII are counted a run at a time without the escape
// filter: the count agrees with the cells the paint code places, in each
// charset, at several widths, over pieces that cut characters.
TEST_F(RowIndexTest, TextBeyondAsciiCountsAsItIsDrawnInEveryCharset) {
    XorShift rng{11};
    for (const Charset charset : {Charset::ShiftJis, Charset::EucJp, Charset::Utf8}) {
        const CharDecoder decoderOf(charset);
        for (const std::string& text : TextsBeyondAscii(charset, rng)) {
            for (int columns : {1, 7, 80}) {
                WrapContext ctx = Context(text, columns);
                ctx.decoder = &decoderOf;
                const int64_t size = int64_t(text.size());
                const int64_t drawn = DrawnRows(ctx, text);
                // Shift_JIS and EUC-JP are counted by pairs of bytes too.
                PairAdvances pairs(charset);
                for (PairAdvances* byPairs : {(PairAdvances*)nullptr, &pairs}) {
                    if (byPairs && charset == Charset::Utf8)
                        continue;
                    ctx.pairs = byPairs;
                    RowIndex index;
                    for (int64_t end : PieceEnds(rng, size, 5000))
                        index.Append(ctx, end);
                    ASSERT_EQ(index.Rows(), drawn) << CharsetName(charset) << ", " << columns
                                                   << " columns" << (byPairs ? ", by pairs" : "");
                }
            }
        }
    }
}

// One table of advances per font for all threads: what a worker measured is
// known on the window's thread without measuring it again. Past a deadline a
// character nobody measured is not measured but reported, and a count stops
// before it; counted on with measuring allowed, the rows are all there.
TEST(CharAdvancesTest, SharedByThreadsAndMeasuredOnlyUntilTheDeadline) {
    SubstituteWindowsFaceNames();
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setPointSize(17);       // a size no other test measures in
    CharAdvances advances(font); // the table lives while an object for the font does
    int64_t onWorker = 0;
    std::thread([&] { onWorker = CharAdvances(font).Advance(U'亜'); }).join();
    ASSERT_GT(onWorker, 0);

    const auto past = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    advances.MeasureUntil(past);
    EXPECT_EQ(advances.Advance(U'亜'), onWorker);
    EXPECT_FALSE(advances.Missed());
    EXPECT_EQ(advances.Advance(U'\uF8F0'), CharAdvances::kUnknown);
    EXPECT_TRUE(advances.Missed());

    const std::string text = "ab\n" + std::string(300, 'c') + "\n\xe6\xbc\xa2\xe5\xad\x97 x\n";
    const CharDecoder utf8(Charset::Utf8);
    const WrapContext ctx{text.data(), &utf8, &advances, 7 * advances.Advance(u'x')};
    advances.MeasureUntil(past);
    RowIndex index;
    index.Append(ctx, int64_t(text.size()));
    EXPECT_TRUE(advances.Missed());
    EXPECT_EQ(index.Tail().line, 2);
    EXPECT_EQ(index.Tail().st.pos, int64_t(text.find('\xe6'))); // stopped before 漢
    advances.MeasureUntil(std::chrono::steady_clock::time_point::max());
    index.Append(ctx, int64_t(text.size()));
    EXPECT_FALSE(advances.Missed());
    EXPECT_EQ(index.Tail().line, 3);
    EXPECT_EQ(index.Rows(), DrawnRows(ctx, text));
}
