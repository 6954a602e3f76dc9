#include "PaneSearch.h"

#include "AnsiSgr.h"
#include "TextSearch.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Bytes searched between two looks at the cancel request.
constexpr int64_t kChunk = 256 * 1024;

// A character the pane never shows (so no shown text holds it): control
// characters but the tab, DEL, and the two that begin escape sequences.
bool IsHiddenChar(char32_t c) {
    return (c < 0x20 && c != u'\t') || c == 0x7F || c == 0x9B;
}

// The byte forms of every character of a double-byte charset: each sequence
// its decoder reads as one character, found by decoding them all once.
struct ReverseTable {
    std::unordered_map<char32_t, std::vector<std::string>> forms;
    // Some sequence of more than one byte decodes to a hidden character.
    bool hiddenMultiByte = false;
};

ReverseTable BuildReverse(Charset charset) {
    ReverseTable table;
    const CharDecoder decoder(charset);
    unsigned char buf[3];
    const auto add = [&](int length) {
        const char* p = reinterpret_cast<const char*>(buf);
        const Decoded d = decoder.Next(p, p + length);
        if (d.length != length || d.c == 0xFFFD)
            return;
        if (length > 1 && IsHiddenChar(d.c))
            table.hiddenMultiByte = true;
        table.forms[d.c].emplace_back(p, size_t(length));
    };
    for (int b = 1; b < 256; ++b) {
        buf[0] = static_cast<unsigned char>(b);
        add(1);
    }
    for (int lead = 0x80; lead < 256; ++lead) {
        for (int trail = 0x40; trail < 256; ++trail) {
            buf[0] = static_cast<unsigned char>(lead);
            buf[1] = static_cast<unsigned char>(trail);
            add(2);
        }
    }
    if (charset == Charset::EucJp) {
        buf[0] = 0x8F;
        for (int b1 = 0xA1; b1 <= 0xFE; ++b1) {
            for (int b2 = 0xA1; b2 <= 0xFE; ++b2) {
                buf[1] = static_cast<unsigned char>(b1);
                buf[2] = static_cast<unsigned char>(b2);
                add(3);
            }
        }
    }
    return table;
}

const ReverseTable& Reverse(Charset charset) {
    static std::once_flag sjisOnce, eucOnce;
    static ReverseTable sjis, euc;
    if (charset == Charset::ShiftJis) {
        std::call_once(sjisOnce, [] { sjis = BuildReverse(Charset::ShiftJis); });
        return sjis;
    }
    std::call_once(eucOnce, [] { euc = BuildReverse(Charset::EucJp); });
    return euc;
}

std::string Utf8Form(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

// The characters that fold to the same as c (c among them): find matches
// each character of the needle with any of them.
std::vector<char32_t> CaseVariants(char32_t c) {
    static std::once_flag once;
    static std::unordered_map<char32_t, std::vector<char32_t>> folding; // fold -> others
    std::call_once(once, [] {
        for (char32_t t = 0; t < 0x10000; ++t) {
            const char32_t f = kelvane::FoldCase(t);
            if (f != t)
                folding[f].push_back(t);
        }
    });
    const char32_t f = kelvane::FoldCase(c);
    std::vector<char32_t> out{c};
    if (f != c && kelvane::FoldCase(f) == f)
        out.push_back(f);
    if (const auto it = folding.find(f); it != folding.end())
        for (char32_t t : it->second)
            if (t != c)
                out.push_back(t);
    return out;
}

// How common a byte is in command output, roughly: the rarest byte of the
// needle is the one to scan for.
int ByteRank(unsigned char b) {
    static const char* const kCommon = "etaoinsrhldcumfpgwybvkxjqz";
    if (b == ' ')
        return 255;
    if (b >= 'a' && b <= 'z')
        return 240 - int(std::strchr(kCommon, b) - kCommon) * 3;
    if (b >= 'A' && b <= 'Z')
        return 140;
    if (b >= '0' && b <= '9')
        return 170;
    if (b == '.' || b == '/' || b == ',' || b == ':' || b == '-' || b == '_' || b == '=' ||
        b == '(' || b == ')' || b == '\'' || b == '"' || b == '\t')
        return 160;
    if (b < 0x80)
        return 100;
    if (b == 0xE3 || (b >= 0x81 && b <= 0x83)) // Japanese text's most common leads
        return 200;
    if (b < 0xC0)
        return 130; // UTF-8 continuation bytes, Shift_JIS leads and trails
    return 90;
}

int RankOf(const std::vector<unsigned char>& bytes) {
    int rank = 0;
    for (unsigned char b : bytes)
        rank += ByteRank(b);
    return rank;
}

// Where line's text begins: just after the last line break before pos.
int64_t LineStartBefore(std::string_view text, int64_t pos) {
    while (pos > 0 && text[size_t(pos - 1)] != '\n' && text[size_t(pos - 1)] != '\r')
        --pos;
    return pos;
}

// The first line break at or after pos, or the end.
int64_t LineEndFrom(std::string_view text, int64_t pos) {
    const char* p = text.data() + pos;
    const size_t n = text.size() - size_t(pos);
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    const size_t upTo = lf ? size_t(lf - p) : n;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', upTo));
    return pos + int64_t(cr ? size_t(cr - p) : upTo);
}

} // namespace

PaneMatcher::PaneMatcher(std::u32string_view needle, Charset charset) : m_decoder(charset) {
    const Charset shown = m_decoder.charset();
    m_never = needle.empty();
    if (shown != Charset::Utf8 && Reverse(shown).hiddenMultiByte)
        m_slowOnly = true;
    for (char32_t c : needle) {
        if (IsHiddenChar(c) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            m_never = true;
        m_folded += kelvane::FoldCase(c);
        std::vector<std::string> forms;
        if (c == 0xFFFD) {
            // Stands for invalid bytes and NUL too: only the shown text knows.
            m_slowOnly = true;
            m_maxBytes += 4;
            m_forms.push_back(forms);
            continue;
        }
        for (char32_t v : CaseVariants(c)) {
            if (shown == Charset::Utf8) {
                forms.push_back(Utf8Form(v));
            } else if (const auto& table = Reverse(shown).forms; table.count(v)) {
                const auto& f = table.at(v);
                forms.insert(forms.end(), f.begin(), f.end());
            }
        }
        if (forms.empty())
            m_never = true; // the charset cannot hold it
        size_t longest = 0;
        for (const std::string& f : forms)
            longest = std::max(longest, f.size());
        m_maxBytes += int64_t(longest);
        m_forms.push_back(std::move(forms));
    }
    // The prefix function of the folded needle.
    m_failure.assign(m_folded.size(), 0);
    for (size_t i = 1, k = 0; i < m_folded.size(); ++i) {
        while (k > 0 && m_folded[i] != m_folded[k])
            k = size_t(m_failure[k - 1]);
        if (m_folded[i] == m_folded[k])
            ++k;
        m_failure[i] = int(k);
    }
    if (m_never || m_slowOnly)
        return;
    m_exact = ChooseAnchors(m_forms);
    // Forms of another length than the character's own are rare in text
    // (the Kelvin sign for k, the long s): where none of them is near, the
    // forms of one length each fix every byte's distance from the start.
    std::vector<std::vector<std::string>> usual;
    for (const auto& forms : m_forms) {
        usual.emplace_back();
        for (const std::string& f : forms) {
            if (f.size() == forms.front().size())
                usual.back().push_back(f);
            else
                m_otherLeads.push_back(static_cast<unsigned char>(f[0]));
        }
    }
    std::sort(m_otherLeads.begin(), m_otherLeads.end());
    m_otherLeads.erase(std::unique(m_otherLeads.begin(), m_otherLeads.end()), m_otherLeads.end());
    m_usual = m_otherLeads.empty() ? m_exact : ChooseAnchors(usual);
}

// The one or two rarest sets of bytes at a fixed distance from the match
// start: every byte of the characters up to the first whose forms differ in
// length, and that one's first byte.
PaneMatcher::Anchors PaneMatcher::ChooseAnchors(const std::vector<std::vector<std::string>>& all) {
    std::vector<Anchor> anchors;
    int64_t offset = 0;
    for (const auto& forms : all) {
        const size_t length = forms.front().size();
        const bool fixed = std::all_of(forms.begin(), forms.end(),
                                       [&](const std::string& f) { return f.size() == length; });
        for (size_t j = 0; j < (fixed ? length : 1); ++j) {
            Anchor a;
            a.offset = offset + int64_t(j);
            for (const std::string& f : forms)
                a.bytes.push_back(static_cast<unsigned char>(f[j]));
            std::sort(a.bytes.begin(), a.bytes.end());
            a.bytes.erase(std::unique(a.bytes.begin(), a.bytes.end()), a.bytes.end());
            if (a.bytes.size() <= 8)
                anchors.push_back(std::move(a));
        }
        if (!fixed)
            break;
        offset += int64_t(length);
    }
    if (anchors.empty()) { // a character with very many forms: scan for its first bytes
        Anchor a;
        for (const std::string& f : all.front())
            a.bytes.push_back(static_cast<unsigned char>(f[0]));
        std::sort(a.bytes.begin(), a.bytes.end());
        a.bytes.erase(std::unique(a.bytes.begin(), a.bytes.end()), a.bytes.end());
        anchors.push_back(std::move(a));
    }
    std::stable_sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) {
        return RankOf(a.bytes) < RankOf(b.bytes);
    });
    Anchors chosen;
    chosen.first = anchors[0];
    for (size_t i = 1; i < anchors.size(); ++i) {
        if (anchors[i].offset != chosen.first.offset) {
            chosen.second = anchors[i];
            break;
        }
    }
    return chosen;
}

int64_t PaneMatcher::FirstHidden(std::string_view text, int64_t from, int64_t to) const {
    if (m_slowOnly)
        return from;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const bool utf8 = m_decoder.charset() == Charset::Utf8;
    // 0xC2 may begin U+009B in UTF-8; the byte after it tells.
    const auto hidden = [&](int64_t p) {
        const unsigned char b = data[p];
        if (b == 0xC2)
            return utf8 && p + 1 < int64_t(text.size()) && data[p + 1] == 0x9B;
        return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
    };
    int64_t p = from;
#ifdef __SSE2__
    const __m128i top = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i c2 = _mm_set1_epi8(utf8 ? char(0xC2) : 0x7F);
    // Bytes of 16 that may be hidden: control characters but tab and the
    // line breaks, DEL, and 0xC2.
    const auto suspects = [&](int64_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, top), v);
        const __m128i shown = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, cr));
        return _mm_or_si128(_mm_andnot_si128(shown, control),
                            _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, c2)));
    };
    while (p + 16 <= to) {
        // Four at a time while there is nothing to look at.
        if (p + 64 <= to) {
            const __m128i any = _mm_or_si128(_mm_or_si128(suspects(p), suspects(p + 16)),
                                             _mm_or_si128(suspects(p + 32), suspects(p + 48)));
            if (_mm_movemask_epi8(any) == 0) {
                p += 64;
                continue;
            }
        }
        unsigned mask = unsigned(_mm_movemask_epi8(suspects(p)));
        while (mask != 0) {
            const int64_t at = p + std::countr_zero(mask);
            if (hidden(at))
                return at;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    for (; p < to; ++p)
        if (hidden(p))
            return p;
    return to;
}

std::optional<ByteMatch> PaneMatcher::MatchAt(std::string_view text, int64_t start) const {
    int64_t pos = start;
    for (const auto& forms : m_forms) {
        const std::string* hit = nullptr;
        for (const std::string& f : forms) {
            if (pos + int64_t(f.size()) <= int64_t(text.size()) &&
                std::memcmp(text.data() + pos, f.data(), f.size()) == 0) {
                hit = &f; // no form is the beginning of another: at most one fits
                break;
            }
        }
        if (!hit)
            return std::nullopt;
        pos += int64_t(hit->size());
    }
    return ByteMatch{start, pos};
}

// A character boundary at or before pos and not before known (a boundary):
// the position after a byte that ends every character it is part of. UTF-8:
// a byte that does not continue a character, or one after three that do.
int64_t PaneMatcher::SyncPoint(std::string_view text, int64_t pos, int64_t known) const {
    const Charset charset = m_decoder.charset();
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    if (charset == Charset::Utf8) {
        const auto continues = [&](int64_t k) { return (data[k] & 0xC0) == 0x80; };
        int64_t k = pos;
        while (k > known && pos - k < 3 && continues(k))
            --k;
        return k > known && continues(k) ? pos : k;
    }
    // Bytes that may be the second byte of a character begun before them.
    const auto mayContinue = [&](unsigned char b) {
        return charset == Charset::ShiftJis ? ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
                                            : (b >= 0xA1 && b <= 0xFE);
    };
    int64_t k = pos;
    while (k > known && mayContinue(data[k - 1]))
        --k;
    // In EUC-JP the byte before the run begins a character, and 0x8E and
    // 0x8F take the bytes after them.
    if (k > known && charset == Charset::EucJp && (data[k - 1] == 0x8E || data[k - 1] == 0x8F))
        return k - 1;
    return k;
}

// Whether a character begins at pos, judged by decoding forward from a sync
// point. UTF-8 needs no look: a match begins with a byte that never
// continues a character.
bool PaneMatcher::IsBoundary(std::string_view text, int64_t pos, Boundary& boundary) const {
    if (m_decoder.charset() == Charset::Utf8)
        return true;
    // Inside the character that the last look decoded past.
    if (pos < boundary.known)
        return false;
    int64_t from = SyncPoint(text, pos, boundary.known);
    const char* end = text.data() + text.size();
    while (from < pos)
        from += m_decoder.Next(text.data() + from, end).length;
    boundary.known = from;
    return from == pos;
}

std::optional<ByteMatch> PaneMatcher::ScanClean(std::string_view text, int64_t from, int64_t to,
                                                int64_t minStart, Boundary& boundary) const {
    // Forms of other lengths near: the anchors that allow for them.
    const int64_t reachEnd = std::min(int64_t(text.size()), to + m_maxBytes);
    const bool others =
        from < reachEnd &&
        std::any_of(m_otherLeads.begin(), m_otherLeads.end(), [&](unsigned char b) {
            return std::memchr(text.data() + from, b, size_t(reachEnd - from)) != nullptr;
        });
    const Anchor& anchor1 = others ? m_exact.first : m_usual.first;
    const std::optional<Anchor>& anchor2 = others ? m_exact.second : m_usual.second;
    const int64_t size = int64_t(text.size());
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const int64_t lo = std::max(from, minStart);
    if (lo >= to)
        return std::nullopt;
    const auto tryAt = [&](int64_t s) -> std::optional<ByteMatch> {
        const auto m = MatchAt(text, s);
        if (m && IsBoundary(text, s, boundary))
            return m;
        return std::nullopt;
    };
    const int64_t p1 = anchor1.offset;
    // Candidate starts s in [lo, to): the first anchor at s + p1.
    int64_t s = lo;
    const int64_t last = std::min(to, size - p1); // starts past it leave no room
#ifdef __SSE2__
    __m128i first[8], second[8];
    const size_t n1 = anchor1.bytes.size();
    const size_t n2 = anchor2 ? anchor2->bytes.size() : 0;
    for (size_t i = 0; i < std::min<size_t>(n1, 8); ++i)
        first[i] = _mm_set1_epi8(char(anchor1.bytes[i]));
    for (size_t i = 0; i < n2; ++i)
        second[i] = _mm_set1_epi8(char(anchor2->bytes[i]));
    const int64_t p2 = anchor2 ? anchor2->offset : 0;
    const int64_t reach = std::max(p1, p2) + 16;
    for (; n1 <= 8 && s + 16 <= last && s + reach <= size; s += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + s + p1));
        __m128i hit = _mm_cmpeq_epi8(v, first[0]);
        for (size_t i = 1; i < n1; ++i)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, first[i]));
        if (n2 > 0) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + s + p2));
            __m128i hit2 = _mm_cmpeq_epi8(w, second[0]);
            for (size_t i = 1; i < n2; ++i)
                hit2 = _mm_or_si128(hit2, _mm_cmpeq_epi8(w, second[i]));
            hit = _mm_and_si128(hit, hit2);
        }
        unsigned mask = unsigned(_mm_movemask_epi8(hit));
        while (mask != 0) {
            if (const auto m = tryAt(s + std::countr_zero(mask)))
                return m;
            mask &= mask - 1;
        }
    }
#endif
    for (; s < last; ++s) {
        const unsigned char b = data[s + p1];
        if (std::find(anchor1.bytes.begin(), anchor1.bytes.end(), b) == anchor1.bytes.end())
            continue;
        if (const auto m = tryAt(s))
            return m;
    }
    return std::nullopt;
}

std::optional<ByteMatch> PaneMatcher::ScanShown(std::string_view text, int64_t lineStart,
                                                int64_t lineEnd, int64_t minStart,
                                                std::vector<ByteMatch>* all,
                                                const SearchControl* control) const {
    const size_t m = m_folded.size();
    std::vector<int64_t> starts(m); // of the last m shown characters
    EscapeFilter escape;
    TextStyle style;
    size_t state = 0;
    uint64_t count = 0;
    const char* data = text.data();
    for (int64_t pos = lineStart, step = 0; pos < lineEnd; ++step) {
        if (control && step % 65536 == 65535 && control->cancel.load(std::memory_order_relaxed))
            return std::nullopt;
        const Decoded d = m_decoder.Next(data + pos, data + lineEnd);
        const bool shown = escape.Feed(d.c, style) && !IsHiddenChar(d.c);
        if (shown) {
            starts[count++ % m] = pos;
            const char32_t f = kelvane::FoldCase(d.c);
            while (state > 0 && m_folded[state] != f)
                state = size_t(m_failure[state - 1]);
            if (m_folded[state] == f)
                ++state;
            if (state == m) {
                const ByteMatch match{starts[(count - m) % m], pos + d.length};
                if (match.start >= minStart) {
                    if (!all)
                        return match;
                    all->push_back(match);
                }
                state = size_t(m_failure[m - 1]);
            }
        }
        pos += d.length;
    }
    return std::nullopt;
}

int64_t PaneMatcher::StartAfterCaret(std::string_view text, int64_t lineStart,
                                     int64_t caret) const {
    const int64_t lineEnd = LineEndFrom(text, std::min<int64_t>(caret, int64_t(text.size())));
    if (caret >= lineEnd)
        return caret;
    const char* data = text.data();
    // Every character is shown up to the caret's: decode from near it.
    const bool shown = FirstHidden(text, lineStart, std::min(lineEnd, caret + 1)) > caret;
    EscapeFilter escape;
    TextStyle style;
    for (int64_t pos = shown ? SyncPoint(text, caret, lineStart) : lineStart; pos < lineEnd;) {
        const Decoded d = m_decoder.Next(data + pos, data + lineEnd);
        const bool shown = escape.Feed(d.c, style) && !IsHiddenChar(d.c);
        if (shown && pos >= caret)
            return pos + d.length;
        pos += d.length;
    }
    return lineEnd;
}

std::optional<ByteMatch> PaneMatcher::FindNext(std::string_view text, int64_t caret,
                                               SearchControl* control) const {
    const int64_t size = int64_t(text.size());
    if (m_never || caret < 0 || caret >= size)
        return std::nullopt;
    const int64_t lineStart = LineStartBefore(text, caret);
    const int64_t minStart = StartAfterCaret(text, lineStart, caret);
    return FindFrom(text, lineStart, minStart, control, -caret);
}

std::optional<ByteMatch> PaneMatcher::FindFrom(std::string_view text, int64_t lineStart,
                                               int64_t minStart, SearchControl* control,
                                               int64_t doneBase) const {
    const int64_t size = int64_t(text.size());
    if (m_never)
        return std::nullopt;
    Boundary boundary{lineStart};
    int64_t pos = lineStart;
    while (pos < size) {
        if (control) {
            control->done.store(std::max<int64_t>(0, doneBase + pos), std::memory_order_relaxed);
            if (control->cancel.load(std::memory_order_relaxed))
                return std::nullopt;
        }
        const int64_t chunkEnd = std::min(size, pos + kChunk);
        const int64_t hidden = FirstHidden(text, pos, chunkEnd);
        if (hidden > pos) {
            // Matches that begin before a line's first hidden byte are the
            // same in its bytes and in its shown text.
            if (const auto m = ScanClean(text, pos, hidden, minStart, boundary))
                return m;
        }
        if (hidden == chunkEnd) {
            pos = chunkEnd;
            continue;
        }
        // The rest of this line as it is shown.
        const int64_t from = LineStartBefore(text, hidden);
        const int64_t to = LineEndFrom(text, hidden);
        if (const auto m = ScanShown(text, from, to, minStart, nullptr, control))
            return m;
        pos = std::min(size, to + 1); // past the line break
        boundary.known = std::max(boundary.known, pos);
    }
    if (control)
        control->done.store(std::max<int64_t>(0, doneBase + size), std::memory_order_relaxed);
    return std::nullopt;
}

std::vector<ByteMatch> PaneMatcher::FindAll(std::string_view text, int64_t from, int64_t to) const {
    std::vector<ByteMatch> all;
    if (m_never)
        return all;
    const int64_t size = int64_t(text.size());
    to = std::min(to, size);
    for (int64_t line = from; line < to;) {
        const int64_t end = LineEndFrom(text, line);
        const int64_t limit = std::min(end, to + m_maxBytes);
        std::vector<ByteMatch> found;
        ScanShown(text, line, limit, line, &found);
        for (const ByteMatch& m : found)
            if (m.start < to)
                all.push_back(m);
        line = end;
        while (line < size && (text[size_t(line)] == '\n' || text[size_t(line)] == '\r'))
            ++line;
    }
    return all;
}

// ---- the worker ---------------------------------------------------------------

PaneSearchJob::PaneSearchJob(std::shared_ptr<const PaneMatcher> matcher, const ByteWindow& bytes,
                             int64_t size, int64_t caret)
    : m_matcher(std::move(matcher)), m_bytes(bytes), m_size(size), m_caret(caret) {
    m_worker = std::thread([this] {
        try {
            Run();
        } catch (const std::bad_alloc&) {
            m_result.reset(); // no window to be mapped: taken as no match
        }
        m_finished.store(true, std::memory_order_release);
    });
}

void PaneSearchJob::Run() {
    if (!m_bytes.InFile()) {
        m_result = m_matcher->FindNext({m_bytes.Base(0, 0), size_t(m_size)}, m_caret, &m_control);
        return;
    }
    if (m_caret < 0 || m_caret >= m_size)
        return;
    // Windows of the file from a line start; each next one begins at the
    // last line start before its predecessor's end less the overlap, so a
    // match (and the escapes between its characters) lies whole in one.
    constexpr int64_t kOverlap = 64 << 10;
    const int64_t span = ByteWindow::kSpan;
    int64_t from = std::max<int64_t>(0, m_caret - span / 4);
    {
        const std::string_view before = m_bytes.Span(from, m_caret);
        const size_t brk = before.find_last_of("\r\n");
        if (brk != std::string_view::npos)
            from += int64_t(brk) + 1;
    }
    for (bool first = true; from < m_size; first = false) {
        const int64_t to = std::min(m_size, from + span);
        const char* base = m_bytes.Base(from, to);
        if (!base)
            throw std::bad_alloc();
        const std::string_view text(base + from, size_t(to - from));
        int64_t next = m_size;
        if (to < m_size) {
            const size_t brk = text.substr(0, size_t(to - kOverlap - from)).find_last_of("\r\n");
            next = brk != std::string_view::npos && int64_t(brk) > 0 ? from + int64_t(brk) + 1
                                                                     : to - kOverlap;
        }
        const auto m = first ? m_matcher->FindNext(text, m_caret - from, &m_control)
                             : m_matcher->FindFrom(text, 0, 0, &m_control, from - m_caret);
        if (m_control.cancel.load(std::memory_order_relaxed))
            return;
        if (m && from + m->start < next) {
            m_result = ByteMatch{from + m->start, from + m->end};
            return;
        }
        from = next;
    }
    m_control.done.store(m_size - m_caret, std::memory_order_relaxed);
}

PaneSearchJob::~PaneSearchJob() {
    Cancel();
}

bool PaneSearchJob::WaitFor(int milliseconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!Finished()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void PaneSearchJob::Cancel() {
    m_control.cancel.store(true, std::memory_order_relaxed);
    if (m_worker.joinable())
        m_worker.join();
}

int PaneSearchJob::Percent() const {
    const int64_t total = std::max<int64_t>(1, m_size - m_caret);
    const int64_t done = m_control.done.load(std::memory_order_relaxed);
    return int(std::clamp<int64_t>(done * 100 / total, 0, 100));
}
