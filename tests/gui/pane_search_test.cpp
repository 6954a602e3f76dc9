// Find over a pane's bytes (PaneMatcher) against find over its shown text,
// line by line, as the pane searched before: the shown text of each line
// (escape sequences and control characters left out) searched with
// kelvane::FindNext from one character after the caret.
#include "AnsiSgr.h"
#include "PaneCodec.h"
#include "PaneSearch.h"
#include "TextSearch.h"
#include "XorShift.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct Line {
    int64_t start;
    int64_t end; // before its line break
};

// LF, CR LF and a lone CR each end a line.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    int64_t start = 0;
    for (int64_t i = 0; i < int64_t(text.size()); ++i) {
        if (text[size_t(i)] != '\n' && text[size_t(i)] != '\r')
            continue;
        lines.push_back({start, i});
        if (text[size_t(i)] == '\r' && i + 1 < int64_t(text.size()) && text[size_t(i + 1)] == '\n')
            ++i;
        start = i + 1;
    }
    lines.push_back({start, int64_t(text.size())});
    return lines;
}

// A line's shown text in UTF-16 and the byte offset of each of its units.
struct Shown {
    std::u16string text;
    std::vector<int64_t> offsets;
};

Shown ShownText(std::string_view text, const Line& line, const CharDecoder& decoder) {
    Shown shown;
    EscapeFilter escape;
    TextStyle style;
    for (int64_t pos = line.start; pos < line.end;) {
        const Decoded d = decoder.Next(text.data() + pos, text.data() + line.end);
        if (escape.Feed(d.c, style) && (d.c == u'\t' || (d.c >= 0x20 && d.c != 0x7F))) {
            QString s;
            AppendChar(s, d.c);
            for (QChar u : s) {
                shown.text += char16_t(u.unicode());
                shown.offsets.push_back(pos);
            }
        }
        pos += d.length;
    }
    return shown;
}

// The pane's find next as it was: where the match begins, or nothing.
std::optional<int64_t> ReferenceFindNext(std::string_view text, Charset charset, int64_t caret,
                                         const QString& needle) {
    const CharDecoder decoder(charset);
    const std::u16string_view pattern(reinterpret_cast<const char16_t*>(needle.utf16()),
                                      size_t(needle.size()));
    const std::vector<Line> lines = SplitLines(text);
    size_t first = 0;
    while (first + 1 < lines.size() && lines[first + 1].start <= caret)
        ++first;
    for (size_t i = first; i < lines.size(); ++i) {
        const Shown shown = ShownText(text, lines[i], decoder);
        std::optional<size_t> match;
        if (i == first) {
            size_t units = 0;
            while (units < shown.offsets.size() && shown.offsets[units] < caret)
                ++units;
            match = kelvane::FindNext(shown.text, units, pattern);
        } else {
            match = kelvane::FindNext(u'\n' + shown.text, 0, pattern);
            if (match)
                *match -= 1;
        }
        if (match)
            return shown.offsets[*match];
    }
    return std::nullopt;
}

std::optional<int64_t> NewFindNext(std::string_view text, Charset charset, int64_t caret,
                                   const QString& needle) {
    const PaneMatcher matcher(needle.toStdU32String(), charset);
    const auto m = matcher.FindNext(text, caret);
    return m ? std::optional<int64_t>(m->start) : std::nullopt;
}

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// What bytes of a charset decode to.
QString Decode(Charset charset, const std::string& bytes) {
    const CharDecoder decoder(charset);
    QString s;
    for (size_t i = 0; i < bytes.size();) {
        const Decoded d = decoder.Next(bytes.data() + i, bytes.data() + bytes.size());
        AppendChar(s, d.c);
        i += size_t(d.length);
    }
    return s;
}

TEST(PaneSearch, FindsAsTheShownTextIsSearched) {
    struct Case {
        const char* what;
        Charset charset;
        std::string text;
        QString needle;
        int64_t caret;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"a match at the caret is skipped", Charset::Utf8, "aaaa", Q("aa"), 0, 1},
        {"from one after the caret", Charset::Utf8, "aaaa", Q("aa"), 1, 2},
        {"none past the last", Charset::Utf8, "aaaa", Q("aa"), 2, std::nullopt},
        {"capitals find small letters", Charset::Utf8, "x needle", Q("NEEDLE"), 0, 2},
        {"no wrap to the top", Charset::Utf8, "needle x", Q("needle"), 3, std::nullopt},
        {"next line", Charset::Utf8, "ab\r\nab\rab\nab", Q("ab"), 0, 4},
        {"not across a line break", Charset::Utf8, "xa\nb", Q("ab"), 0, std::nullopt},
        {"Greek", Charset::Utf8, "x \u03a3\u039f\u03a6\u0399\u0391", Q("\u03c3\u03bf\u03c6"), 0, 2},
        {"final sigma", Charset::Utf8, "x \u03c2", Q("\u03a3"), 0, 2},
        {"Kelvin sign of another length", Charset::Utf8, "x \u212a=1", Q("k=1"), 0, 2},
        {"long s", Charset::Utf8, "x \u017Fun", Q("SUN"), 0, 2},
        {"Cyrillic", Charset::Utf8, "x \u0416\u0443\u043a", Q("\u0436\u0423\u041a"), 0, 2},
        {"full-width letters", Charset::Utf8, "x \uff21\uff22", Q("\uff41\uff42"), 0, 2},
        {"full-width is not ASCII", Charset::Utf8, "x \uff21\uff22", Q("ab"), 0, std::nullopt},
        {"across a colour escape", Charset::Utf8, "x ab\x1b[31mcd", Q("abcd"), 0, 2},
        {"not inside an escape", Charset::Utf8, "x \x1b[31mfoo", Q("31m"), 0, std::nullopt},
        {"title string hidden", Charset::Utf8, "\x1b]0;title\x07 title", Q("title"), 0, 11},
        {"8-bit CSI hidden", Charset::Utf8,
         "x \xc2\x9b"
         "1mab",
         Q("1mab"), 0, std::nullopt},
        {"control characters are left out", Charset::Utf8,
         "x a\x01\x7f"
         "b",
         Q("ab"), 0, 2},
        {"tab is shown", Charset::Utf8, "x a\tb", Q("a\tb"), 0, 2},
        {"NUL shows as a replacement", Charset::Utf8, "x a\0b"s, Q("a\ufffdb"), 0, 2},
        {"invalid bytes show as one", Charset::Utf8,
         "x a\xe3\x81"
         "b",
         Q("a\ufffdb"), 0, 2},
        {"after an invalid sequence", Charset::Utf8,
         "\xe3\x81"
         "ab",
         Q("ab"), 0, 2},
        {"after an invalid sequence, from its start", Charset::Utf8,
         "x\xe3\x81"
         "ab",
         Q("ab"), 0, 3},
        {"caret on a hidden byte", Charset::Utf8, "\x1b[1mab ab", Q("ab"), 1, 7},
        {"Japanese in UTF-8", Charset::Utf8, "\u30a8\u30e9\u30fc: \u30a8\u30e9\u30fc",
         Q("\u30a8\u30e9\u30fc"), 0, 11},
        {"Shift_JIS trail byte is no letter", Charset::ShiftJis, "\x83\x41\x83\x41 A", Q("a"), 0,
         5},
        {"Shift_JIS caret on a double-byte character", Charset::ShiftJis,
         "\x82\xa0\x82\xa0\x82\xa0", Decode(Charset::ShiftJis, "\x82\xa0"), 0, 2},
        {"Shift_JIS pattern", Charset::ShiftJis, "x \x83\x47\x83\x89\x81\x5b",
         Decode(Charset::ShiftJis, "\x83\x47\x83\x89\x81\x5b"), 0, 2},
        {"Shift_JIS match not inside a pair", Charset::ShiftJis, "\x88\x9f\x88\x41",
         Decode(Charset::ShiftJis, "\x9f\x88"), 0, std::nullopt},
        {"Shift_JIS half-width kana", Charset::ShiftJis, "x \xb1\xb2",
         Decode(Charset::ShiftJis, "\xb1\xb2"), 0, 2},
        {"Shift_JIS full-width capitals", Charset::ShiftJis, "x \x82\x60",
         Decode(Charset::ShiftJis, "\x82\x81"), 0, 2},
        {"EUC-JP", Charset::EucJp, "\xa4\xa2\xa4\xa2 \xa2\xa4", Q("\u3042"), 0, 2},
        {"EUC-JP not inside a pair", Charset::EucJp, "\xa1\xa4\xa2\xa4", Q("\u3042"), 0,
         std::nullopt},
        {"EUC-JP three bytes", Charset::EucJp, "x\x8f\xa2\xaf\xa2\xaf",
         Decode(Charset::EucJp, "\x8f\xa2\xaf"), 0, 1},
        {"a line break in the needle", Charset::Utf8, "a\nb", Q("a\nb"), 0, std::nullopt},
        {"a character Shift_JIS cannot hold", Charset::ShiftJis, "x \x3f", Q("\u0416\u00e9"), 0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReferenceFindNext(c.text, c.charset, c.caret, c.needle), c.expected);
        EXPECT_EQ(NewFindNext(c.text, c.charset, c.caret, c.needle), c.expected);
    }
}

// Pieces that make searches hard: case variants of other lengths, escape
// sequences, control bytes, invalid sequences and double-byte characters
// whose bytes look like ASCII letters.
std::string RandomText(XorShift& rng, Charset charset, int pieces) {
    static const char* const common[] = {
        "a",
        "A",
        "b",
        "B",
        "k",
        "K",
        "s",
        "S",
        " ",
        "ab",
        "\t",
        "\n",
        "\r\n",
        "\r",
        "\x1b[31m",
        "\x1b[0m",
        "\x1b]0;ab\x07",
        "\x1b",
        "\x01",
        "\x7f",
        "\0",
    };
    static const char* const utf8[] = {"\u212a",   "\u017f",   "\u00e9", "\u00c9",
                                       "\u03a3",   "\u03c2",   "\u03c3", "\u30a8",
                                       "\xc2\x9b", "\xe3\x81", "\xff",   "\xc2"};
    static const char* const sjis[] = {"\x83\x41", "\x83\x61", "\x82\x60", "\x82\x81", "\x88\x9f",
                                       "\x9f\x88", "\xb1",     "\x81",     "\x82\xa0", "\xe0\x41"};
    static const char* const euc[] = {"\xa4\xa2", "\xa2\xa4", "\x8e\xb1", "\x8f\xa2\xaf",
                                      "\xa3\xc1", "\xa3\xe1", "\xa1",     "\x8f\xa2"};
    std::string text;
    for (int i = 0; i < pieces; ++i) {
        const uint32_t r = rng();
        if (r % 2 == 0) {
            const size_t n = std::size(common);
            const size_t k = r / 2 % n;
            text += k == n - 1 ? std::string(1, '\0') : std::string(common[k]);
        } else if (charset == Charset::Utf8) {
            text += utf8[r / 2 % std::size(utf8)];
        } else if (charset == Charset::ShiftJis) {
            text += sjis[r / 2 % std::size(sjis)];
        } else {
            text += euc[r / 2 % std::size(euc)];
        }
    }
    return text;
}

TEST(PaneSearch, AgreesWithTheShownTextSearchOnRandomText) {
    XorShift rng{12345};
    int found = 0;
    int compared = 0;
    for (Charset charset : {Charset::Utf8, Charset::ShiftJis, Charset::EucJp}) {
        const CharDecoder decoder(charset);
        for (int round = 0; round < 400; ++round) {
            const std::string text = RandomText(rng, charset, 4 + int(rng() % 60));
            // A needle taken from the shown text (so that it is often found),
            // with its case changed.
            const std::string source = RandomText(rng, charset, 1 + int(rng() % 4));
            QString needle;
            const Shown shown = ShownText(source, {0, int64_t(source.size())}, decoder);
            needle = QString::fromStdU16String(shown.text);
            if (rng() % 2)
                needle = needle.toUpper();
            if (needle.isEmpty())
                continue;
            for (int64_t caret = 0; caret < int64_t(text.size()); caret += 1 + int64_t(rng() % 3)) {
                const auto expected = ReferenceFindNext(text, charset, caret, needle);
                ASSERT_EQ(NewFindNext(text, charset, caret, needle), expected)
                    << "charset " << int(charset) << " caret " << caret << " text "
                    << QByteArray::fromStdString(text).toHex().toStdString() << " needle "
                    << needle.toStdString();
                found += expected.has_value();
                ++compared;
            }
        }
    }
    EXPECT_GT(found, compared / 10); // the cases are not all misses
}

TEST(PaneSearch, LongTextCrossesChunksAndLines) {
    // Beyond the worker's step, with the match at the end, after a line that
    // holds an escape sequence, and in a line of 1 MB.
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "line " + std::to_string(i) + " of a compiler message\n";
    text += "\x1b[1mbold\x1b[0m line\n";
    text += std::string(1 << 20, 'x') + "NeedLE" + std::string(100, 'y') + "\n";
    const PaneMatcher matcher(U"needle", Charset::Utf8);
    SearchControl control;
    const auto m = matcher.FindNext(text, 0, &control);
    ASSERT_TRUE(m);
    EXPECT_EQ(text.substr(size_t(m->start), size_t(m->end - m->start)), "NeedLE");
    EXPECT_FALSE(matcher.FindNext(text, m->start));
    // Across the escape sequence, found as shown.
    const auto bold = PaneMatcher(U"boldline", Charset::Utf8).FindNext(text, 0);
    EXPECT_FALSE(bold);
    const auto spaced = PaneMatcher(U"bold line", Charset::Utf8).FindNext(text, 0);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(text.substr(size_t(spaced->start), 4), "bold");

    control.cancel = true;
    EXPECT_FALSE(matcher.FindNext(text, 0, &control));
}

TEST(PaneSearch, FindAllMarksEveryShownMatchInAStretch) {
    const std::string text = "ab AB\x1b[31m"
                             "aB\nxab\rab";
    const PaneMatcher matcher(U"ab", Charset::Utf8);
    const std::vector<ByteMatch> expected = {{0, 2}, {3, 5}, {10, 12}, {14, 16}, {17, 19}};
    EXPECT_EQ(matcher.FindAll(text, 0, int64_t(text.size())), expected);
    // A stretch that stops short of the end: matches that begin in it.
    const std::vector<ByteMatch> part = {{0, 2}, {3, 5}};
    EXPECT_EQ(matcher.FindAll(text, 0, 4), part);
}

TEST(PaneSearch, JobRunsOnAWorkerAndCanBeCancelled) {
    std::string text(64 << 20, 'x');
    text += "needle";
    PaneSearchJob job(std::make_shared<PaneMatcher>(U"needle", Charset::Utf8), ByteWindow(text),
                      int64_t(text.size()), 0);
    ASSERT_TRUE(job.WaitFor(10000));
    ASSERT_TRUE(job.Result());
    EXPECT_EQ(job.Result()->start, int64_t(64 << 20));

    // A miss over text with an escape in every line is slow enough to stop.
    std::string slow;
    for (int i = 0; i < 2000000; ++i)
        slow += "\x1b[1mab\n";
    PaneSearchJob stopped(std::make_shared<PaneMatcher>(U"abc", Charset::Utf8), ByteWindow(slow),
                          int64_t(slow.size()), 0);
    stopped.Cancel();
    EXPECT_TRUE(stopped.Finished());
    EXPECT_FALSE(stopped.Result());
    EXPECT_LT(stopped.Percent(), 100);
}

} // namespace

namespace {

// One line longer than two windows of span bytes (after a short one): a
// title sequence that hides the needle, from before the first window's end
// to past it; a needle split by colours; needles split by colours every few
// bytes about the second window's edge; and a title begun before it that
// hides one after it.
std::string LongLineText(int64_t span) {
    std::string text = "first line with a needle\n";
    const auto fillTo = [&](int64_t at) { text.append(size_t(at - int64_t(text.size())), 'a'); };
    fillTo(span - span / 8);
    text += "\x1b]2;title ";
    fillTo(span - span / 32);
    text += "needle hidden in the title";
    fillTo(span + span / 32);
    text += "needle hidden past the window";
    fillTo(span + span / 16);
    text += "\x07 nee\x1b[1mdle shown\x1b[0m ";
    fillTo(2 * span - 60);
    while (int64_t(text.size()) < 2 * span + 60)
        text += "ne\x1b[31me\x1b[0mdle ";
    text += "\x1b]0;";
    fillTo(2 * span + span / 16);
    text += "needle hidden\x1b\\ needle at the end\r\nlast line needle\n";
    return text;
}

// Every match after caret, one find next after another.
template <typename Find> std::vector<ByteMatch> EveryMatch(int64_t caret, Find&& find) {
    std::vector<ByteMatch> found;
    while (const std::optional<ByteMatch> m = find(caret)) {
        found.push_back(*m);
        caret = m->start;
    }
    return found;
}

} // namespace

// Bytes in a file are searched a window at a time. In a line longer than a
// window the next window begins inside the line: the search goes on as it
// stood, inside a title sequence that hides the needle, and across colours
// that split it at the window's edge; from a caret deep in such a line too.
// The whole text searched at once is the reference; windows of a few KiB
// here, and of their real size through a store in a file.
TEST(PaneSearch, FindInAFileGoesOnAcrossTheWindowsOfALongLine) {
    const auto matcher = std::make_shared<const PaneMatcher>(U"NEEDLE", Charset::Utf8);
    {
        const int64_t span = 4096;
        const std::string text = LongLineText(span);
        const auto inWindows = [&](int64_t caret) {
            SearchControl control;
            return PaneSearchJob::FindInWindows(*matcher, int64_t(text.size()), caret, span,
                                                control, [&](int64_t from, int64_t to) {
                                                    EXPECT_LE(to - from, span);
                                                    return std::string_view(text).substr(
                                                        size_t(from), size_t(to - from));
                                                });
        };
        const auto inMemory = [&](int64_t caret) { return matcher->FindNext(text, caret); };
        const std::vector<ByteMatch> expected = EveryMatch(0, inMemory);
        ASSERT_GE(expected.size(), 10u);
        EXPECT_EQ(EveryMatch(0, inWindows), expected);
        // From carets inside the long line: in the title, in it past the
        // first window, after it, past half a window from the line's start.
        for (int64_t caret = 100; caret < int64_t(text.size()); caret += 997)
            ASSERT_EQ(inWindows(caret), inMemory(caret)) << caret;
    }
    // Through a store in a file: from the first match, past the needles
    // that the title hides, to the one shown after it.
    const int64_t span = ByteWindow::kSpan;
    const std::string text = LongLineText(span);
    ByteStore store(1 << 20);
    for (size_t at = 0; at < text.size(); at += 1 << 20)
        ASSERT_TRUE(store.Append(std::string_view(text).substr(at, 1 << 20)));
    ASSERT_TRUE(store.InFile());
    const int64_t first = int64_t(text.find("needle"));
    PaneSearchJob job(matcher, store.Window(), int64_t(text.size()), first);
    ASSERT_TRUE(job.WaitFor(120000));
    ASSERT_TRUE(job.Result());
    EXPECT_EQ(job.Result()->start, int64_t(text.find("nee\x1b[1mdle shown")));
    EXPECT_EQ(job.Result(), matcher->FindNext(text, first));
}

// A window too short to step back by a whole match goes on a character at a
// time, never into one: a byte on would read EUC-JP's two-byte characters
// out of step and miss the word (a case the fuzz harness found).
TEST(PaneSearch, AShortWindowGoesOnByWholeCharacters) {
    const std::string filler = "\xB4\xC1";                       // 漢
    const std::string word = "\xBB\xFA\xBB\xFA\xBB\xFA\xBB\xFA"; // 字字字字
    std::string text;
    for (int i = 0; i < 32; ++i)
        text += filler;
    text += word + filler + filler;
    const std::u32string needle = U"字字字字";
    const PaneMatcher matcher(needle, Charset::EucJp);
    const int64_t caret = 21;
    const auto whole = matcher.FindNext(text, caret);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->start, 64);
    SearchControl control;
    const auto windowed = PaneSearchJob::FindInWindows(
        matcher, int64_t(text.size()), caret, 32, control, [&](int64_t from, int64_t to) {
            return std::string_view(text).substr(size_t(from), size_t(to - from));
        });
    EXPECT_EQ(windowed, whole);
}

// Lines with hidden bytes are scanned as bytes where no match may run across
// them, else through a copy of their shown bytes; the bytes are read 64 at a
// time. Each line here holds, at every distance from a block's edge, a match
// split by hidden bytes, a cut character before hidden bytes (which must not
// join the bytes after them), and the needle inside an escape sequence;
// every caret is compared with the shown text's search.
TEST(PaneSearch, HiddenBytesAtEveryPlaceOfABlock) {
    struct Case {
        const char* what;
        Charset charset;
        std::string filler; // one character
        std::string line;   // @ stands for the filler repeated
        QString needle;
    };
    const Case cases[] = {
        {"colour inside the word", Charset::Utf8, "x",
         "@ne\x1b[31medle ne\x1b[0m\x1b[1medle needle", Q("NEEDLE")},
        {"control byte inside the word", Charset::Utf8, "x",
         "@nee\x01\x7f"
         "dle needle",
         Q("needle")},
        {"the word in a title and in colour", Charset::Utf8, "\u00e9",
         "@\x1b]0;needle\x07 \x1b[1mneedle\x1b[0m", Q("needle")},
        {"a cut character before a colour", Charset::Utf8, "x",
         "@a\xe3\x81\x1b[0m\x82"
         "a \xe3\x81\x82\x1b[1ma",
         Q("\u3042a")},
        {"Shift_JIS lead byte cut by a colour", Charset::ShiftJis, "\x82\xa0",
         "@b\x83\x1b[0m"
         "ab a\x1b[1m"
         "b",
         Q("ab")},
        {"Shift_JIS word split by a colour", Charset::ShiftJis, "\x82\xa0",
         "@\x8e\x9a\x1b[31m\x8e\x9a \x8e\x9a\x8e\x9a",
         Decode(Charset::ShiftJis, "\x8e\x9a\x8e\x9a")},
        {"EUC-JP three-byte character cut by a colour", Charset::EucJp, "\xb4\xc1",
         "@x\x8f\xbb\x1b[0m\xfa\xbb\xfa z\xbb\xfa\x1b[1m\xbb\xfa",
         Decode(Charset::EucJp, "\xbb\xfa\xbb\xfa")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int count = 0; count < 70; ++count) {
            std::string text;
            for (int line = 0; line < 3; ++line) {
                std::string filled;
                for (char ch : c.line) {
                    if (ch != '@') {
                        filled += ch;
                        continue;
                    }
                    for (int i = 0; i < count + line * 21; ++i)
                        filled += c.filler;
                }
                text += filled + "\n";
            }
            const PaneMatcher matcher(c.needle.toStdU32String(), c.charset);
            int found = 0;
            for (int64_t caret = 0; caret < int64_t(text.size()); ++caret) {
                const auto expected = ReferenceFindNext(text, c.charset, caret, c.needle);
                const auto m = matcher.FindNext(text, caret);
                ASSERT_EQ(m ? std::optional<int64_t>(m->start) : std::nullopt, expected)
                    << "filler " << count << " caret " << caret;
                found += expected.has_value();
            }
            EXPECT_GT(found, 0);
        }
    }
}
