#include "PaneSearch.h"

#include "AnsiSgr.h"
#include "ByteBlocks.h"
#include "TextSearch.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Bytes searched between two looks at the cancel request.
constexpr int64_t kChunk = 256 * 1024;
// Lines with hidden bytes up to this length are searched 64 bytes at a time
// (as bytes, or through a copy of their shown bytes); a longer one character
// by character.
constexpr int64_t kLongestCopiedLine = 4 << 20;
// A copy of shown bytes ends at a line break after this many bytes without
// a hidden one: the byte scan goes on over the text itself.
constexpr int64_t kQuietBytes = 4096;
// Lines copied at a time once a match may run across hidden bytes.
constexpr int64_t kCopiedBytes = 16 * 1024;
// Stands between shown bytes in a copy where a character cut by hidden bytes
// must not read on into the next ones; no form of a character holds it.
constexpr char kCopyBreak = 0x1B;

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

#ifdef KELVANE_HAVE_AVX2
// The scans below skip what holds nothing of interest 64 bytes at a time
// with AVX2 where the processor has it, and look closer with SSE2.
__attribute__((target("avx2"), always_inline)) inline __m256i
AnyOf(__m256i v, const unsigned char* bytes, size_t n) {
    __m256i hit = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(bytes[0])));
    for (size_t i = 1; i < n; ++i)
        hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(bytes[i]))));
    return hit;
}

// The candidate starts among the 64 from s: where the bytes at s + offset1
// hold one of one (and those at s + offset2 one of two, when n2 > 0).
__attribute__((target("avx2"), always_inline)) inline __m256i
Candidates(const unsigned char* data, int64_t s, const unsigned char* one, size_t n1,
           int64_t offset1, const unsigned char* two, size_t n2, int64_t offset2) {
    const auto* p = data + s + offset1;
    __m256i lo = AnyOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), one, n1);
    __m256i hi = AnyOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), one, n1);
    if (n2 > 0) {
        const auto* q = data + s + offset2;
        lo = _mm256_and_si256(
            lo, AnyOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), two, n2));
        hi = _mm256_and_si256(
            hi, AnyOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32)), two, n2));
    }
    return _mm256_or_si256(lo, hi);
}

// The first s, from s in steps of 64 while s + 64 <= stop, at which the
// bytes at s + offset1 .. + 63 hold one of one (and the bytes at s + offset2
// .. + 63 one of two, at the same distance, when n2 > 0); stop or short of
// it when none does. The caller keeps s + offset + 64 within the text.
__attribute__((target("avx2"))) int64_t
SkipWithout(const unsigned char* data, int64_t s, int64_t stop, const unsigned char* one, size_t n1,
            int64_t offset1, const unsigned char* two, size_t n2, int64_t offset2) {
    for (; s + 64 <= stop; s += 64) {
        const __m256i c = Candidates(data, s, one, n1, offset1, two, n2, offset2);
        if (!_mm256_testz_si256(c, c))
            return s;
    }
    return s;
}

// Bytes of 32 that may be hidden (see PaneMatcher::FirstHidden).
__attribute__((target("avx2"), always_inline)) inline __m256i Suspects(const unsigned char* at,
                                                                       __m256i c2) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    const __m256i shown =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')),
                                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
    return _mm256_or_si256(
        _mm256_andnot_si256(shown, control),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)), _mm256_cmpeq_epi8(v, c2)));
}

// The first p, from p in steps of 64 while p + 64 <= stop, whose 64 bytes
// may hold a hidden one; stop or short of it when none does.
__attribute__((target("avx2"))) int64_t SkipShown(const unsigned char* data, int64_t p,
                                                  int64_t stop, bool utf8) {
    const __m256i c2 = _mm256_set1_epi8(utf8 ? char(0xC2) : 0x7F);
    for (; p + 64 <= stop; p += 64) {
        const __m256i any = _mm256_or_si256(Suspects(data + p, c2), Suspects(data + p + 32, c2));
        if (!_mm256_testz_si256(any, any))
            return p;
    }
    return p;
}

// Both at once: the first s from s in steps of 64 (while s + 64 <= stop)
// whose 64 bytes may hold a hidden one, or whose 64 candidate starts hold
// the anchors (as SkipWithout); stop or short of it when none does.
__attribute__((target("avx2"))) int64_t
SkipQuiet(const unsigned char* data, int64_t s, int64_t stop, bool utf8, const unsigned char* one,
          size_t n1, int64_t offset1, const unsigned char* two, size_t n2, int64_t offset2) {
    const __m256i c2 = _mm256_set1_epi8(utf8 ? char(0xC2) : 0x7F);
    for (; s + 64 <= stop; s += 64) {
        const __m256i any =
            _mm256_or_si256(Candidates(data, s, one, n1, offset1, two, n2, offset2),
                            _mm256_or_si256(Suspects(data + s, c2), Suspects(data + s + 32, c2)));
        if (!_mm256_testz_si256(any, any))
            return s;
    }
    return s;
}
#endif

#ifdef __SSE2__
// The bits of the 64 bytes at p that may begin a hidden character: control
// characters but the tab and the line breaks, DEL, and c2 (0xC2 in UTF-8,
// which may begin U+009B). NUL among them, though it shows as U+FFFD.
template <typename Blocks> struct HiddenSuspects;

template <> struct HiddenSuspects<Sse2Blocks> {
    static uint64_t Mask(const unsigned char* p, unsigned char c2) {
        uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
            const __m128i shown = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                            _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                               _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
            const __m128i suspects =
                _mm_or_si128(_mm_andnot_si128(shown, control),
                             _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8(char(c2)))));
            mask |= uint64_t(unsigned(_mm_movemask_epi8(suspects))) << (16 * k);
        }
        return mask;
    }
    // The bits of the 64 bytes at p whose byte before, with bit 5 set, is
    // one of set.
    static uint64_t Preceded(const unsigned char* p, const unsigned char* set, size_t n) {
        uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1 + 16 * k)),
                             _mm_set1_epi8(0x20));
            __m128i hit = _mm_setzero_si128();
            for (size_t i = 0; i < n; ++i)
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(set[i]))));
            mask |= uint64_t(unsigned(_mm_movemask_epi8(hit))) << (16 * k);
        }
        return mask;
    }
};

#ifdef KELVANE_HAVE_AVX2
template <> struct HiddenSuspects<Avx2Blocks> {
    [[gnu::target("avx2")]] static uint64_t Mask(const unsigned char* p, unsigned char c2) {
        const __m256i c = _mm256_set1_epi8(char(c2));
        return uint64_t(uint32_t(_mm256_movemask_epi8(Suspects(p, c)))) |
               uint64_t(uint32_t(_mm256_movemask_epi8(Suspects(p + 32, c)))) << 32;
    }
    [[gnu::target("avx2")]] static uint64_t Preceded(const unsigned char* p,
                                                     const unsigned char* set, size_t n) {
        uint64_t mask = 0;
        for (int k = 0; k < 2; ++k) {
            const __m256i v = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1 + 32 * k)),
                _mm256_set1_epi8(0x20));
            __m256i hit = _mm256_setzero_si256();
            for (size_t i = 0; i < n; ++i)
                hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(set[i]))));
            mask |= uint64_t(uint32_t(_mm256_movemask_epi8(hit))) << (32 * k);
        }
        return mask;
    }
};
#endif

// Whether the byte at pos (a character's first) begins a hidden character
// in shown text: not NUL, which shows as U+FFFD.
inline bool BeginsHidden(const unsigned char* data, int64_t size, int64_t pos, bool utf8) {
    const unsigned char b = data[pos];
    if (b == 0xC2)
        return utf8 && pos + 1 < size && data[pos + 1] == 0x9B;
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != 0) || b == 0x7F;
}
#endif

// The first byte in [from, to) that is one of bytes (at most 8), or to.
int64_t FirstOf(std::string_view text, int64_t from, int64_t to,
                const std::vector<unsigned char>& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    int64_t p = from;
#ifdef __SSE2__
    __m128i wanted[8];
    const size_t n = std::min<size_t>(bytes.size(), 8);
    for (size_t i = 0; i < n; ++i)
        wanted[i] = _mm_set1_epi8(char(bytes[i]));
    const auto hits = [&](int64_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        __m128i hit = _mm_cmpeq_epi8(v, wanted[0]);
        for (size_t i = 1; i < n; ++i)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, wanted[i]));
        return hit;
    };
    for (; n == bytes.size() && p + 16 <= to; p += 16) {
#ifdef KELVANE_HAVE_AVX2
        if (HasAvx2() && p + 64 <= to) {
            p = SkipWithout(data, p, to, bytes.data(), n, 0, nullptr, 0, 0);
            if (p + 16 > to)
                break;
        }
#endif
        if (p + 64 <= to) {
            const __m128i any = _mm_or_si128(_mm_or_si128(hits(p), hits(p + 16)),
                                             _mm_or_si128(hits(p + 32), hits(p + 48)));
            if (_mm_movemask_epi8(any) == 0) {
                p += 48;
                continue;
            }
        }
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hits(p))))
            return p + std::countr_zero(mask);
    }
#endif
    for (; p < to; ++p)
        if (std::find(bytes.begin(), bytes.end(), data[p]) != bytes.end())
            return p;
    return to;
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
    if (m_never)
        return;
    m_required = ChooseRequired(m_forms);
    if (m_slowOnly)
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
    for (size_t i = 0; i + 1 < m_forms.size(); ++i)
        for (const std::string& f : m_forms[i])
            m_beforeHidden.push_back(static_cast<unsigned char>(f.back() | 0x20));
    std::sort(m_beforeHidden.begin(), m_beforeHidden.end());
    m_beforeHidden.erase(std::unique(m_beforeHidden.begin(), m_beforeHidden.end()),
                         m_beforeHidden.end());
    m_anyBeforeHidden = m_beforeHidden.size() > 16;
    for (const auto& forms : m_forms) {
        std::vector<unsigned char> single;
        for (const std::string& f : forms)
            if (f.size() == 1)
                single.push_back(static_cast<unsigned char>(f[0]));
        ByteTest test;
        const unsigned char folded = single.empty() ? 0 : single[0] | 0x20;
        if (single.size() == 1) {
            test = {0, single[0], true, false};
        } else if (single.size() == 2 && (single[0] ^ single[1]) == 0x20 && folded >= 'a' &&
                   folded <= 'z') {
            test = {0x20, folded, true, false};
        }
        test.others = !test.any || single.size() < forms.size();
        m_byteTests.push_back(test);
    }
}

// The rarest set of bytes of which every match holds one, wherever escape
// sequences fall between its characters: the bytes at one place in every
// form of one of its characters. Empty when a character has no forms.
std::vector<unsigned char>
PaneMatcher::ChooseRequired(const std::vector<std::vector<std::string>>& all) {
    std::vector<unsigned char> best;
    int bestRank = 0;
    for (const auto& forms : all) {
        if (forms.empty())
            return {};
        size_t shortest = SIZE_MAX;
        for (const std::string& f : forms)
            shortest = std::min(shortest, f.size());
        for (size_t j = 0; j < shortest; ++j) {
            std::vector<unsigned char> bytes;
            for (const std::string& f : forms)
                bytes.push_back(static_cast<unsigned char>(f[j]));
            std::sort(bytes.begin(), bytes.end());
            bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
            const int rank = RankOf(bytes);
            if (bytes.size() <= 8 && (best.empty() || rank < bestRank)) {
                best = std::move(bytes);
                bestRank = rank;
            }
        }
    }
    return best;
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
#ifdef KELVANE_HAVE_AVX2
        if (HasAvx2() && p + 64 <= to) {
            p = SkipShown(data, p, to, utf8);
            if (p + 16 > to)
                break;
        }
#endif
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
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const int64_t size = int64_t(text.size());
    int64_t pos = start;
    for (size_t i = 0; i < m_forms.size(); ++i) {
        const ByteTest& test = m_byteTests[i];
        if (test.any && pos < size && (data[pos] | test.mask) == test.value) {
            ++pos; // no form is the beginning of another: this one is the only one that fits
            continue;
        }
        if (!test.others)
            return std::nullopt;
        const std::string* hit = nullptr;
        for (const std::string& f : m_forms[i]) {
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
                                                int64_t minStart, Boundary& boundary,
                                                std::optional<bool> othersKnown) const {
    // Forms of other lengths near: the anchors that allow for them.
    const int64_t reachEnd = std::min(int64_t(text.size()), to + m_maxBytes);
    const bool others =
        othersKnown
            ? *othersKnown
            : from < reachEnd &&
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
#ifdef KELVANE_HAVE_AVX2
        // Candidates of 64 without the anchors skipped at once.
        if (HasAvx2()) {
            const int64_t stop = std::min(last, size - (reach - 16));
            if (s + 64 <= stop) {
                s = SkipWithout(data, s, stop, anchor1.bytes.data(), n1, p1,
                                anchor2 ? anchor2->bytes.data() : nullptr, n2, p2);
                if (s + 16 > last || s + reach > size)
                    break;
            }
        }
#endif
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

struct PaneMatcher::ShownCopy {
    // A stretch of shown bytes: where it begins in the copy and in the text.
    struct Run {
        int64_t copy;
        int64_t text;
        int64_t length;
    };
    std::string bytes; // size bytes, and room for a block after them
    int64_t size = 0;
    std::vector<Run> runs; // count of them
    int64_t count = 0;

    // Where the copy holds the first shown byte at or after pos in the text.
    int64_t ToCopy(int64_t pos) const {
        const Run* end = runs.data() + count;
        const Run* after = std::upper_bound(runs.data(), end, pos,
                                            [](int64_t p, const Run& r) { return p < r.text; });
        if (after == runs.data())
            return 0;
        const Run& r = after[-1];
        if (pos < r.text + r.length)
            return r.copy + (pos - r.text);
        return after == end ? size : after->copy;
    }
    // A match in the copy (never on a break between runs), in the text.
    ByteMatch ToText(ByteMatch m) const {
        const auto runOf = [&](int64_t at) -> const Run& {
            return std::upper_bound(runs.data(), runs.data() + count, at,
                                    [](int64_t a, const Run& r) { return a < r.copy; })[-1];
        };
        const Run& first = runOf(m.start);
        const Run& last = runOf(m.end - 1);
        return {first.text + (m.start - first.copy), last.text + (m.end - last.copy)};
    }
};

#ifdef __SSE2__
struct PaneMatcher::CopyShownStep {
    // Copies the shown bytes of the lines [from, end) (end just after a line
    // break, or the text's end), finding the hidden bytes 64 at a time; stops
    // early after a line break more than kQuietBytes past the last hidden
    // byte. Where it stopped.
    template <typename Blocks>
    [[gnu::always_inline]] static int64_t Run(const PaneMatcher& matcher, std::string_view text,
                                              int64_t from, int64_t end, ShownCopy& copy) {
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        const int64_t size = int64_t(text.size());
        const bool utf8 = matcher.m_decoder.charset() == Charset::Utf8;
        const unsigned char c2 = utf8 ? 0xC2 : 0x7F;
        if (int64_t(copy.bytes.size()) < end - from + 128)
            copy.bytes.resize(size_t(end - from + 128));
        if (copy.runs.empty())
            copy.runs.resize(1024);
        char* out = copy.bytes.data();
        ShownCopy::Run* runs = copy.runs.data();
        int64_t count = 0;
        int64_t runText = from; // the shown bytes not yet copied begin here
        int64_t runCopy = 0;    // and go here
        // Copies the shown bytes up to pos, 64 at a time (the copy has room
        // for a block past its end); where the copy goes on.
        const auto copyRun = [&](int64_t pos) {
            char* to = out + runCopy;
            for (int64_t at = runText; at < pos; at += 64, to += 64) {
                if (size - at >= 64)
                    std::memcpy(to, data + at, 64);
                else
                    std::memcpy(to, data + at, size_t(size - at));
            }
            if (pos > runText) {
                if (count == int64_t(copy.runs.size())) {
                    copy.runs.resize(copy.runs.size() * 2);
                    runs = copy.runs.data();
                }
                runs[count++] = {runCopy, runText, pos - runText};
            }
            return runCopy + (pos - runText);
        };
        unsigned char last[64];
        for (int64_t q = from; q < end;) {
            const unsigned char* block = data + q;
            if (size - q < 64) {
                std::memset(last, ' ', sizeof last);
                std::memcpy(last, block, size_t(size - q));
                block = last;
            }
            const int64_t n = std::min<int64_t>(64, end - q);
            uint64_t mask = HiddenSuspects<Blocks>::Mask(block, c2);
            if (n < 64)
                mask &= (uint64_t(1) << n) - 1;
            int64_t next = q + n;
            while (mask != 0) {
                const int64_t at = q + std::countr_zero(mask);
                mask &= mask - 1;
                if (at < runText || !BeginsHidden(data, size, at, utf8))
                    continue;
                int64_t copied = copyRun(at);
                if (at > runText && data[at - 1] >= 0x80 && matcher.EndsCut(text, runText, at))
                    out[copied++] = kCopyBreak;
                // Colour sequences here, anything else the long way.
                int64_t pos = at;
                while (pos + 1 < end && data[pos] == 0x1B && data[pos + 1] == '[') {
                    int64_t k = pos + 2;
                    while (k < end && data[k] >= 0x20 && data[k] <= 0x3F)
                        ++k;
                    if (k == end || data[k] < 0x40 || data[k] > 0x7E)
                        break;
                    pos = k + 1;
                }
                if (pos < end && BeginsHidden(data, size, pos, utf8))
                    pos = matcher.SkipHidden(text, pos, end);
                runText = pos;
                runCopy = copied;
                if (pos >= q + n) {
                    next = pos;
                    break;
                }
            }
            if (next - runText > kQuietBytes && next == q + n) {
                if (const void* brk = std::memchr(data + q, '\n', size_t(n))) {
                    end = static_cast<const unsigned char*>(brk) - data + 1;
                    break;
                }
            }
            q = next;
        }
        copy.size = copyRun(end);
        copy.count = count;
        return end;
    }
};
#endif

#ifdef __SSE2__
struct PaneMatcher::StraddleStep {
    // The first byte in [pos, end) that may begin a hidden character and
    // follows a byte of m_beforeHidden (with bit 5 set), or end.
    template <typename Blocks>
    [[gnu::always_inline]] static int64_t Run(const PaneMatcher& matcher, std::string_view text,
                                              int64_t pos, int64_t end) {
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        const int64_t size = int64_t(text.size());
        const bool utf8 = matcher.m_decoder.charset() == Charset::Utf8;
        const unsigned char c2 = utf8 ? 0xC2 : 0x7F;
        const unsigned char* set = matcher.m_beforeHidden.data();
        const size_t n = matcher.m_beforeHidden.size();
        const bool any = matcher.m_anyBeforeHidden;
        int64_t q = std::max<int64_t>(pos, 1); // the text's first byte follows none
        for (; q < end && size - q >= 64; q += 64) {
            uint64_t mask = HiddenSuspects<Blocks>::Mask(data + q, c2);
            if (end - q < 64)
                mask &= (uint64_t(1) << (end - q)) - 1;
            if (mask != 0 && !any)
                mask &= HiddenSuspects<Blocks>::Preceded(data + q, set, n);
            if (mask != 0)
                return q + std::countr_zero(mask);
        }
        for (; q < end; ++q) {
            const unsigned char b = data[q];
            const bool suspect =
                (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == c2 || b == 0x7F;
            if (suspect && (any || std::find(set, set + n, data[q - 1] | 0x20) != set + n))
                return q;
        }
        return end;
    }
};
#endif

bool PaneMatcher::ShownAt(std::string_view text, int64_t& walk, int64_t& hiddenUntil,
                          int64_t pos) const {
    for (int64_t k = pos; k > walk; --k) {
        if (text[size_t(k - 1)] == '\n' || text[size_t(k - 1)] == '\r') {
            walk = hiddenUntil = k; // a line of its own
            break;
        }
    }
    if (pos < hiddenUntil)
        return false;
    for (;;) {
        const int64_t hidden = FirstHidden(text, walk, pos + 1);
        if (hidden > pos) {
            walk = pos;
            return true;
        }
        // NUL is among the bytes that FirstHidden looks at; it shows.
        const int64_t after = std::max(hidden + 1, SkipHidden(text, hidden, int64_t(text.size())));
        walk = hiddenUntil = after;
        if (after > pos)
            return false;
    }
}

int64_t PaneMatcher::SkipHidden(std::string_view text, int64_t pos, int64_t end) const {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const int64_t size = int64_t(text.size());
    const bool utf8 = m_decoder.charset() == Charset::Utf8;
    while (pos < end) {
        // The usual colour and cursor sequences, byte by byte: ESC [, any
        // parameter bytes, one final byte.
        if (data[pos] == 0x1B && pos + 1 < end && data[pos + 1] == '[') {
            int64_t k = pos + 2;
            while (k < end && data[k] >= 0x20 && data[k] <= 0x3F)
                ++k;
            if (k < end && data[k] >= 0x40 && data[k] <= 0x7E) {
                pos = k + 1;
                continue;
            }
        }
        if (!BeginsHidden(data, size, pos, utf8))
            return pos;
        // Any other: character by character to where the pane shows text
        // again, or the line ends.
        EscapeFilter escape;
        TextStyle style;
        do {
            if (data[pos] == '\n' || data[pos] == '\r')
                return pos;
            const Decoded d = m_decoder.Next(text.data() + pos, text.data() + end);
            escape.Feed(d.c, style);
            pos += d.length;
        } while (pos < end && !escape.InText());
    }
    return end;
}

bool PaneMatcher::EndsCut(std::string_view text, int64_t runStart, int64_t end) const {
    const char* data = text.data();
    int64_t at = BoundaryBefore(text, end - 1, runStart);
    for (;;) {
        const int64_t next = at + m_decoder.Next(data + at, data + end).length;
        if (next >= end)
            break;
        at = next;
    }
    return m_decoder.Cut(data + at, data + end);
}

std::optional<ByteMatch> PaneMatcher::ScanCopied(std::string_view text, int64_t lineStart,
                                                 int64_t minStart, ShownCopy& copy,
                                                 int64_t* searched) const {
#ifdef __SSE2__
    // Whole lines from lineStart to about kChunk bytes further, but for a
    // long one there, which is left to the next look.
    const int64_t size = int64_t(text.size());
    int64_t end = std::min(size, lineStart + kChunk);
    if (end < size) {
        const int64_t lineEnd = LineEndFrom(text, end - 1);
        end = lineEnd - lineStart <= kChunk + kLongestCopiedLine ? std::min(size, lineEnd + 1)
                                                                 : LineStartBefore(text, end - 1);
    }
    *searched = end;
    Boundary boundary{lineStart};
    int64_t walk = lineStart;
    int64_t hiddenUntil = lineStart;
    for (int64_t pos = lineStart; pos < end;) {
        // Lines where no match runs across hidden bytes: the matches of
        // their bytes that lie outside escape sequences.
        const int64_t straddle = RunWithWidestBlocks<StraddleStep>(*this, text, pos, end);
        const int64_t plainEnd = straddle < end ? LineStartBefore(text, straddle) : end;
        if (plainEnd > pos) {
            const int64_t reachEnd = std::min(size, plainEnd + m_maxBytes);
            const bool others =
                std::any_of(m_otherLeads.begin(), m_otherLeads.end(), [&](unsigned char b) {
                    return std::memchr(text.data() + pos, b, size_t(reachEnd - pos)) != nullptr;
                });
            for (int64_t from = pos; from < plainEnd;) {
                const auto m = ScanClean(text, from, plainEnd, minStart, boundary, others);
                if (!m)
                    break;
                if (ShownAt(text, walk, hiddenUntil, m->start))
                    return m;
                from = m->start + 1;
            }
        }
        if (plainEnd == end)
            break;
        // The next lines, up to kCopiedBytes of them, through a copy of their
        // shown bytes.
        int64_t copyEnd = std::min(end, plainEnd + kCopiedBytes);
        if (copyEnd < end)
            copyEnd = std::min(end, LineEndFrom(text, std::max(straddle, copyEnd - 1)) + 1);
        copyEnd = RunWithWidestBlocks<CopyShownStep>(*this, text, plainEnd, copyEnd, copy);
        const std::string_view shown(copy.bytes.data(), size_t(copy.size));
        Boundary copyBoundary{0};
        if (const auto m = ScanClean(shown, 0, copy.size, copy.ToCopy(minStart), copyBoundary))
            return copy.ToText(*m);
        pos = walk = hiddenUntil = copyEnd;
        boundary.known = std::max(boundary.known, pos);
    }
    return std::nullopt;
#else
    (void)text, (void)lineStart, (void)minStart, (void)copy, (void)searched;
    return std::nullopt;
#endif
}

std::optional<ByteMatch>
PaneMatcher::ScanShown(std::string_view text, int64_t lineStart, int64_t lineEnd, int64_t minStart,
                       std::vector<ByteMatch>* all, const SearchControl* control, ShownState& st,
                       int64_t origin, bool goesOn, int64_t* stopped) const {
    const size_t m = m_folded.size();
    st.starts.resize(m); // of the last m shown characters
    // A character of up to 4 bytes may be cut at the end of a line that
    // goes on.
    const int64_t stop = goesOn ? std::max(lineStart, lineEnd - 3) : lineEnd;
    const char* data = text.data();
    int64_t pos = lineStart;
    for (int64_t step = 0; pos < stop; ++step) {
        if (control && step % 65536 == 65535 && control->cancel.load(std::memory_order_relaxed))
            return std::nullopt;
        const Decoded d = m_decoder.Next(data + pos, data + lineEnd);
        if (goesOn && pos + 4 > lineEnd && d.c == 0xFFFD)
            break; // perhaps cut: the next window reads it whole
        const bool shown = st.escape.Feed(d.c, st.style) && !IsHiddenChar(d.c);
        if (shown) {
            st.starts[st.count++ % m] = origin + pos;
            const char32_t f = kelvane::FoldCase(d.c);
            while (st.matched > 0 && m_folded[st.matched] != f)
                st.matched = size_t(m_failure[st.matched - 1]);
            if (m_folded[st.matched] == f)
                ++st.matched;
            if (st.matched == m) {
                const ByteMatch match{st.starts[(st.count - m) % m] - origin, pos + d.length};
                st.matched = size_t(m_failure[m - 1]);
                if (match.start >= minStart) {
                    if (!all)
                        return match;
                    all->push_back(match);
                }
            }
        }
        pos += d.length;
    }
    if (stopped)
        *stopped = pos;
    return std::nullopt;
}

int64_t PaneMatcher::StartAfterCaret(std::string_view text, int64_t lineStart, int64_t caret,
                                     const EscapeFilter& escapeAtStart) const {
    const int64_t lineEnd = LineEndFrom(text, std::min<int64_t>(caret, int64_t(text.size())));
    if (caret >= lineEnd)
        return caret;
    const char* data = text.data();
    // Every character is shown up to the caret's: decode from near it.
    const bool shown = escapeAtStart.InText() &&
                       FirstHidden(text, lineStart, std::min(lineEnd, caret + 1)) > caret;
    EscapeFilter escape = shown ? EscapeFilter() : escapeAtStart;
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

// Decodes forward from a sync point: UTF-8 needs no more than that.
int64_t PaneMatcher::BoundaryBefore(std::string_view text, int64_t pos, int64_t known) const {
    int64_t from = SyncPoint(text, pos, known);
    if (m_decoder.charset() == Charset::Utf8)
        return from;
    const char* end = text.data() + text.size();
    for (;;) {
        const int64_t next = from + m_decoder.Next(text.data() + from, end).length;
        if (next > pos)
            return from;
        from = next;
    }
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

int64_t PaneMatcher::CharLength(std::string_view text, int64_t pos) const {
    return m_decoder.Next(text.data() + pos, text.data() + text.size()).length;
}

std::optional<ByteMatch> PaneMatcher::FindFrom(std::string_view text, int64_t lineStart,
                                               int64_t minStart, SearchControl* control,
                                               int64_t doneBase, Carry* carry) const {
    const int64_t size = int64_t(text.size());
    if (m_never)
        return std::nullopt;
    // The window is one piece of a line that goes on: how the search stands
    // at its end is handed on.
    const bool goesOn = carry && carry->goesOn;
    const int64_t origin = carry ? carry->origin : 0;
    const auto cancelled = [&] {
        return control && control->cancel.load(std::memory_order_relaxed);
    };
    Boundary boundary{lineStart};
    ShownCopy copy;
    int64_t pos = lineStart;
    if (carry && carry->shown) {
        // Goes on with a line searched as shown in the window before.
        const int64_t to = goesOn ? size : LineEndFrom(text, lineStart);
        int64_t stopped = to;
        if (const auto m = ScanShown(text, lineStart, to, minStart, nullptr, control, carry->state,
                                     origin, goesOn, &stopped))
            return m;
        if (cancelled())
            return std::nullopt;
        if (goesOn) {
            carry->resume = stopped;
            return std::nullopt;
        }
        carry->shown = false;
        pos = std::min(size, to + 1);
        boundary.known = pos;
    }
    while (pos < size) {
        if (control) {
            control->done.store(std::max<int64_t>(0, doneBase + pos), std::memory_order_relaxed);
            if (cancelled())
                return std::nullopt;
        }
        const int64_t chunkEnd = std::min(size, pos + kChunk);
        int64_t stepEnd = chunkEnd;
#ifdef KELVANE_HAVE_AVX2
        // One pass over what holds neither hidden bytes nor candidates; the
        // passes below over what may.
        if (!m_slowOnly && !m_exact.first.bytes.empty() && m_exact.first.bytes.size() <= 8 &&
            HasAvx2()) {
            const Anchor& a = m_exact.first;
            const auto& b = m_exact.second;
            const int64_t stop =
                std::min(chunkEnd, size - std::max(a.offset, b ? b->offset : 0) - 1);
            const int64_t at = SkipQuiet(reinterpret_cast<const unsigned char*>(text.data()), pos,
                                         stop, m_decoder.charset() == Charset::Utf8, a.bytes.data(),
                                         a.bytes.size(), a.offset, b ? b->bytes.data() : nullptr,
                                         b ? b->bytes.size() : 0, b ? b->offset : 0);
            // Where they are near one another, the passes below to the
            // chunk's end.
            if (at + 64 <= stop && at - pos >= 1024)
                stepEnd = std::min(chunkEnd, at + 256);
            pos = at;
        }
#endif
        const int64_t hidden = FirstHidden(text, pos, stepEnd);
        if (hidden > pos) {
            // Matches that begin before a line's first hidden byte are the
            // same in its bytes and in its shown text.
            if (const auto m = ScanClean(text, pos, hidden, minStart, boundary))
                return m;
        }
        if (hidden == stepEnd) {
            pos = stepEnd;
            continue;
        }
        // The rest of this line as it is shown.
        const int64_t from = LineStartBefore(text, hidden);
        const int64_t to = goesOn ? size : LineEndFrom(text, hidden);
        if (!m_required.empty() && !goesOn) {
            // A line without one of the bytes that every match holds has no
            // match, nor has any line before the next such byte.
            const int64_t limit = std::min(size, std::max(to, pos + kChunk));
            const int64_t next = FirstOf(text, from, limit, m_required);
            if (next >= to) {
                pos = next == size ? size : std::min(size, to + 1);
                if (next < limit)
                    pos = std::max(pos, LineStartBefore(text, next));
                else if (limit < size)
                    pos = std::max(pos, LineStartBefore(text, limit));
                boundary.known = std::max(boundary.known, pos);
                continue;
            }
        }
#ifdef __SSE2__
        if (!goesOn && !m_slowOnly && to - from <= kLongestCopiedLine) {
            int64_t searched = to;
            if (const auto m = ScanCopied(text, from, minStart, copy, &searched))
                return m;
            pos = std::max(searched, std::min(size, to + 1));
            boundary.known = std::max(boundary.known, pos);
            continue;
        }
#endif
        ShownState state;
        int64_t stopped = to;
        if (const auto m = ScanShown(text, from, to, minStart, nullptr, control, state, origin,
                                     goesOn, &stopped))
            return m;
        if (goesOn && !cancelled()) {
            carry->shown = true;
            carry->state = std::move(state);
            carry->resume = stopped;
            return std::nullopt;
        }
        pos = std::min(size, to + 1); // past the line break
        boundary.known = std::max(boundary.known, pos);
    }
    if (goesOn) {
        // Shown as its bytes up to the end: the next window begins far enough
        // back to hold every match that the end cut; in a window too short
        // for that, as shown from its start.
        const int64_t back = std::max<int64_t>(m_maxBytes, 4);
        if (size - back > lineStart) {
            const int64_t known = boundary.known <= size - back ? boundary.known : lineStart;
            carry->resume = BoundaryBefore(text, size - back, std::max(lineStart, known));
        } else {
            carry->shown = true;
            carry->state = ShownState();
            carry->resume = size;
            if (const auto m = ScanShown(text, lineStart, size, minStart, nullptr, control,
                                         carry->state, origin, true, &carry->resume))
                return m;
        }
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
        ShownState state;
        ScanShown(text, line, limit, line, &found, nullptr, state);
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
    m_result = FindInWindows(*m_matcher, m_size, m_caret, ByteWindow::kSpan, m_control,
                             [this](int64_t from, int64_t to) {
                                 if (!m_bytes.Base(from, to))
                                     throw std::bad_alloc();
                                 return m_bytes.Span(from, to);
                             });
}

std::optional<ByteMatch> PaneSearchJob::FindInWindows(const PaneMatcher& matcher, int64_t size,
                                                      int64_t caret, int64_t span,
                                                      SearchControl& control,
                                                      const WindowFn& window) {
    if (caret < 0 || caret >= size || !matcher.CanMatch())
        return std::nullopt;
    const auto cancelled = [&] { return control.cancel.load(std::memory_order_relaxed); };
    // The start of the caret's line.
    int64_t from = caret;
    while (from > 0 && !cancelled()) {
        const int64_t start = std::max<int64_t>(0, from - span);
        const size_t brk = window(start, from).find_last_of("\r\n");
        if (brk != std::string_view::npos) {
            from = start + int64_t(brk) + 1;
            break;
        }
        from = start;
    }
    // Windows from there, each searched up to its last line break and the
    // next begun after it, so that a match (and the escapes between its
    // characters) lies whole in one; within a line longer than a window,
    // the next begins where the search of the one before stood.
    PaneMatcher::Carry carry;
    int64_t after = -1; // where matches may begin, once known
    while (from < size && !cancelled()) {
        const int64_t to = std::min(size, from + span);
        std::string_view text = window(from, to);
        const size_t brk = to < size ? text.find_last_of("\r\n") : std::string_view::npos;
        carry.origin = from;
        carry.goesOn = to < size && brk == std::string_view::npos;
        if (to < size && !carry.goesOn)
            text = text.substr(0, brk + 1);
        // Matches begin after the first shown character at or after the
        // caret: before the caret's window none count (the search only
        // keeps its place); that character may lie in a later window.
        int64_t minStart = after - from;
        if (after < 0 && carry.goesOn && caret >= to - span / 2) {
            minStart = INT64_MAX;
            // Short of the caret: it lies early in the next window.
            if (caret < to)
                text = text.substr(0, size_t(caret - from - span / 4));
        } else if (after < 0) {
            minStart = matcher.StartAfterCaret(text, 0, std::max<int64_t>(0, caret - from),
                                               carry.shown ? carry.state.escape : EscapeFilter());
            if (!carry.goesOn || minStart < int64_t(text.size()))
                after = from + minStart;
        }
        const auto m = matcher.FindFrom(text, 0, minStart, &control, from - caret, &carry);
        if (cancelled())
            return std::nullopt;
        if (m)
            return ByteMatch{from + m->start, from + m->end};
        if (!carry.goesOn)
            from += int64_t(text.size());
        else if (carry.resume > 0)
            from += carry.resume;
        else // a window too short to step back by a match: one character on, never into one
            from += std::max<int64_t>(1, matcher.CharLength(window(from, to), 0));
    }
    control.done.store(size - caret, std::memory_order_relaxed);
    return std::nullopt;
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
