// Find over a pane's bytes (PaneMatcher) against a slow reference: each
// line's shown characters (escape sequences and control characters left
// out), compared one by one with letter case folded. Random bytes, a random
// needle and caret, each charset.
#include "AnsiSgr.h"
#include "PaneCodec.h"
#include "PaneSearch.h"
#include "TextSearch.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct ShownChar {
    int64_t offset;
    int length;
    char32_t folded;
};
struct ShownLine {
    int64_t start;
    int64_t end;
    std::vector<ShownChar> chars;
};

// Every match, in order of its start: [start, end) in bytes.
std::vector<ByteMatch> ReferenceMatches(std::string_view text, const CharDecoder& decoder,
                                        const std::u32string& needle,
                                        std::vector<ShownLine>& lines) {
    std::vector<ByteMatch> all;
    int64_t start = 0;
    const int64_t size = int64_t(text.size());
    while (start <= size) {
        int64_t end = start;
        while (end < size && text[size_t(end)] != '\n' && text[size_t(end)] != '\r')
            ++end;
        std::vector<ShownChar> shown;
        EscapeFilter escape;
        TextStyle style;
        for (int64_t pos = start; pos < end;) {
            const Decoded d = decoder.Next(text.data() + pos, text.data() + end);
            if (escape.Feed(d.c, style) && (d.c == u'\t' || (d.c >= 0x20 && d.c != 0x7F)))
                shown.push_back({pos, d.length, kelvane::FoldCase(d.c)});
            pos += d.length;
        }
        for (size_t i = 0; i + needle.size() <= shown.size(); ++i) {
            bool same = true;
            for (size_t k = 0; same && k < needle.size(); ++k)
                same = shown[i + k].folded == kelvane::FoldCase(needle[k]);
            if (same) {
                const ShownChar& last = shown[i + needle.size() - 1];
                all.push_back({shown[i].offset, last.offset + last.length});
            }
        }
        lines.push_back({start, end, std::move(shown)});
        if (end >= size)
            break;
        start =
            end +
            (text[size_t(end)] == '\r' && end + 1 < size && text[size_t(end + 1)] == '\n' ? 2 : 1);
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static const Charset charsets[] = {Charset::Utf8, Charset::ShiftJis, Charset::EucJp};
    const Charset charset = charsets[data[0] % 3];
    const size_t needleBytes = 1 + data[1] % 8;
    if (size < 3 + needleBytes)
        return 0;
    const CharDecoder decoder(charset);
    // The needle: bytes read in the charset (so that it may be found), with
    // invalid sequences and control characters left in now and then.
    const char* n = reinterpret_cast<const char*>(data + 3);
    std::u32string needle;
    for (size_t i = 0; i < needleBytes;) {
        const Decoded d = decoder.Next(n + i, n + needleBytes);
        needle += d.c;
        i += size_t(d.length);
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 3 + needleBytes),
                                size - 3 - needleBytes);
    const int64_t caret = text.empty() ? 0 : int64_t(data[2]) * 7 % int64_t(text.size());

    std::vector<ShownLine> lines;
    const std::vector<ByteMatch> all = ReferenceMatches(text, decoder, needle, lines);
    const PaneMatcher matcher(needle, charset);

    // Find next: the first match that begins after the first shown character
    // at or after the caret in the caret's line (after the caret when there
    // is none), no wrap.
    int64_t minStart = caret + 1;
    for (const ShownLine& line : lines) {
        if (caret < line.start || caret > line.end)
            continue;
        for (const ShownChar& c : line.chars) {
            if (c.offset >= caret) {
                minStart = c.offset + 1;
                break;
            }
        }
        break;
    }
    std::optional<int64_t> expected;
    for (const ByteMatch& m : all) {
        if (m.start >= minStart) {
            expected = m.start;
            break;
        }
    }
    // U+FFFD stands for invalid bytes too: only the shown text knows; the
    // matcher searches that way then, and its result is the reference's.
    const bool known = needle.find(0xFFFD) == std::u32string::npos;
    const auto got = matcher.FindNext(text, caret);
    if (!text.empty() && (got ? std::optional<int64_t>(got->start) : std::nullopt) != expected)
        std::abort();
    // The same a few bytes at a time, as bytes in a file are searched a
    // window at a time: lines longer than a window go on in the next.
    if (!text.empty()) {
        const int64_t span = 32 + int64_t(data[1] >> 3) * 3;
        SearchControl control;
        const auto windowed = PaneSearchJob::FindInWindows(
            matcher, int64_t(text.size()), caret, span, control, [&](int64_t from, int64_t to) {
                if (from < 0 || to > int64_t(text.size()) || to - from > span)
                    std::abort();
                return text.substr(size_t(from), size_t(to - from));
            });
        if ((windowed ? std::optional<int64_t>(windowed->start) : std::nullopt) != expected)
            std::abort();
    }
    if (known) {
        const auto found = matcher.FindAll(text, 0, int64_t(text.size()));
        if (found.size() != all.size())
            std::abort();
        for (size_t i = 0; i < found.size(); ++i)
            if (found[i].start != all[i].start)
                std::abort();
    }
    return 0;
}
