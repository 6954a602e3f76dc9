#include "DumpBlock.h"

#include <array>
#include <cstring>
#include <ostream>
#include <streambuf>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define RUVEK_SIMD 1
#endif

namespace ruvek {

namespace {

// Line layout: the offset "%06X" and two spaces (more digits from 16 MiB
// on, the gap stays), the hex field of 48 columns, one space, the text field
// of one column per byte, the closing position, the line end. The text of a
// UTF-8 line may take up to two bytes per column; the fast paths below also
// write up to 16 bytes past what they keep.
constexpr std::size_t kHexField = 3 * kBytesPerLine;
constexpr std::size_t kMaxLine = 8 + 2 + kHexField + 1 + 2 * kBytesPerLine + 1 + 1 + 16;

constexpr char kDigits[] = "0123456789ABCDEF";

// "XX  " for every byte: a 4-byte store puts the byte's column and the space
// after it, and the following store overwrites the extra space.
constexpr auto kHex4 = [] {
    std::array<std::array<char, 4>, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = {kDigits[b >> 4], kDigits[b & 15], ' ', ' '};
    return t;
}();

inline char* putHexPair(char* p, unsigned b) {
    std::memcpy(p, kHex4[b & 0xFF].data(), 2);
    return p + 2;
}

// "%06X" and the two-space gap; an offset of 16 MiB and above keeps the gap.
inline char* putOffset(char* p, std::uint32_t off) {
    if (off >= 0x1000000) {
        if (off >= 0x10000000)
            p = putHexPair(p, off >> 24);
        else
            *p++ = kDigits[off >> 24];
    }
    p = putHexPair(p, off >> 16);
    p = putHexPair(p, off >> 8);
    p = putHexPair(p, off);
    std::memcpy(p, "  ", 2);
    return p + 2;
}

// The hex field and the space after it: 49 columns.
inline char* putHex(char* p, const unsigned char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(p + 3 * i, kHex4[b[i]].data(), 4);
    if (n < kBytesPerLine)
        std::memset(p + 3 * n, ' ', kHexField + 1 - 3 * n);
    return p + kHexField + 1;
}

// Length of the well-formed UTF-8 sequence at b (at most avail bytes), with
// its code point; 0 when b[0] does not begin one (no overlong form,
// no surrogate, at most U+10FFFF).
inline unsigned decodeUtf8(const unsigned char* b, std::size_t avail, char32_t& cp) {
    const unsigned c = b[0];
    unsigned k;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        k = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        k = 3;
        cp = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0; // overlong
        else if (c == 0xED)
            hi = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        k = 4;
        cp = c & 0x07;
        if (c == 0xF0)
            lo = 0x90; // overlong
        else if (c == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    if (k > avail || b[1] < lo || b[1] > hi)
        return 0;
    cp = (cp << 6) | (b[1] & 0x3F);
    for (unsigned j = 2; j < k; ++j) {
        if ((b[j] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b[j] & 0x3F);
    }
    return k;
}

// --- The general path: any line, any tables -----------------------------------

inline char* putSingle(char* t, const unsigned char* b, std::size_t n, const char* shown) {
    for (std::size_t i = 0; i < n; ++i)
        t[i] = shown[b[i]];
    return t + n;
}

// UTF-8 text: a whole character of width w stands for its k bytes and is
// padded with k - w spaces, so the field keeps one column per byte.
char* putUtf8(char* t, const unsigned char* b, std::size_t n, const CharClasses& classes) {
    std::size_t i = 0;
    while (i < n) {
        char32_t cp;
        const unsigned k = b[i] >= 0xC2 ? decodeUtf8(b + i, n - i, cp) : 0;
        const int w = k != 0 ? classes.utf8Width(cp) : 0;
        if (w < 1) {
            *t++ = classes.shown(b[i]);
            ++i;
            continue;
        }
        std::memcpy(t, b + i, k);
        t += k;
        for (unsigned j = static_cast<unsigned>(w); j < k; ++j)
            *t++ = ' ';
        i += k;
    }
    return t;
}

// Double-byte text with the pair rule; pair is the pair flag of the block.
// The line is the n bytes at block + start; count is the block's length.
char* putDoubleByte(char* t, const unsigned char* block, std::size_t start, std::size_t n,
                    std::size_t count, const CharClasses& classes, bool& pair) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = start + i;
        if (pair) {
            pair = false;
            if (i == 0)
                *t++ = '.'; // the character began at the end of the previous line
            continue;
        }
        const unsigned char c = block[at];
        if (classes.isLead(c) && at + 1 < count && classes.isTrail(block[at + 1])) {
            *t++ = static_cast<char>(c);
            *t++ = static_cast<char>(block[at + 1]);
            pair = true;
        } else {
            *t++ = classes.shown(c);
        }
    }
    return t;
}

// --- Full lines with SSE2 ------------------------------------------------------
// The text field is mapped 16 bytes at once, and the characters of more than
// one byte are found from bit masks of the byte classes.

#ifdef RUVEK_SIMD
inline __m128i load16(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void store16(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// 0xFF where lo <= byte <= hi (unsigned).
inline __m128i inRange(__m128i v, unsigned char lo, unsigned char hi) {
    const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo)));
    return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(static_cast<char>(hi - lo))), x);
}

inline unsigned bits(__m128i mask) {
    return static_cast<unsigned>(_mm_movemask_epi8(mask));
}

// Each byte itself where printable, else '.'.
inline __m128i mapPrintable(__m128i v, __m128i printable) {
    return _mm_or_si128(_mm_and_si128(printable, v),
                        _mm_andnot_si128(printable, _mm_set1_epi8('.')));
}

inline __m128i printableAscii(__m128i v) {
    return inRange(v, 0x20, 0x7E);
}

char* putSingleFull(char* t, const unsigned char* b) {
    const __m128i v = load16(b);
    store16(t, mapPrintable(v, printableAscii(v)));
    return t + kBytesPerLine;
}

// UTF-8: the positions where a well-formed character of 2 to 4 bytes begins
// within the line are found 16 at once; between characters the single-byte
// mapping holds. Each character is copied with fixed-size moves whose spill
// the next move overwrites.
char* putUtf8Full(char* t, const unsigned char* b, const CharClasses& classes) {
    const __m128i v = load16(b);
    // Copies of the line, so that the fixed-size moves stay inside arrays.
    alignas(16) unsigned char mapped[32];
    alignas(16) unsigned char raw[32];
    store16(mapped, mapPrintable(v, printableAscii(v)));
    store16(mapped + 16, _mm_setzero_si128());
    store16(raw, v);
    store16(raw + 16, _mm_setzero_si128());

    const unsigned cont = bits(inRange(v, 0x80, 0xBF));
    const unsigned lead2 = bits(inRange(v, 0xC2, 0xDF));
    const unsigned lead3 = bits(inRange(v, 0xE0, 0xEF));
    const unsigned lead4 = bits(inRange(v, 0xF0, 0xF4));
    if (((lead2 | lead3 | lead4) & (cont >> 1)) == 0) {
        std::memcpy(t, mapped, 16);
        return t + kBytesPerLine;
    }
    // The second byte's narrower range after E0 (overlong), ED (surrogates),
    // F0 (overlong) and F4 (above U+10FFFF).
    const __m128i second = _mm_srli_si128(v, 1);
    const auto is = [&](unsigned char x) {
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(x)));
    };
    const unsigned bad =
        bits(_mm_or_si128(_mm_or_si128(_mm_and_si128(is(0xE0), inRange(second, 0x80, 0x9F)),
                                       _mm_and_si128(is(0xED), inRange(second, 0xA0, 0xBF))),
                          _mm_or_si128(_mm_and_si128(is(0xF0), inRange(second, 0x80, 0x8F)),
                                       _mm_and_si128(is(0xF4), inRange(second, 0x90, 0xBF)))));
    const unsigned c1 = cont >> 1, c2 = cont >> 2, c3 = cont >> 3;
    unsigned starts = ((lead2 & c1) | (lead3 & c1 & c2) | (lead4 & c1 & c2 & c3)) & ~bad & 0xFFFF;

    const std::uint8_t* const widths = classes.widthCache();
    unsigned done = 0; // bytes of the line written so far
    while (starts != 0) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(starts));
        starts &= starts - 1;
        const unsigned c = raw[i];
        char32_t cp;
        unsigned k;
        if (c < 0xE0) {
            k = 2;
            cp = ((c & 0x1Fu) << 6) | (raw[i + 1] & 0x3Fu);
        } else if (c < 0xF0) {
            k = 3;
            cp = ((c & 0x0Fu) << 12) | ((raw[i + 1] & 0x3Fu) << 6) | (raw[i + 2] & 0x3Fu);
        } else {
            k = 4;
            cp = ((c & 0x07u) << 18) | ((raw[i + 1] & 0x3Fu) << 12) | ((raw[i + 2] & 0x3Fu) << 6) |
                 (raw[i + 3] & 0x3Fu);
        }
        const unsigned cached = widths[cp];
        const int w = cached != 0 ? static_cast<int>(cached) - 1 : classes.utf8Width(cp);
        if (w < 1)
            continue; // its bytes stay "."
        std::memcpy(t, mapped + done, 16);
        t += i - done;
        std::memcpy(t, raw + i, 4);
        t += k;
        std::memcpy(t, "    ", 4);
        t += k - static_cast<unsigned>(w);
        done = i + k;
    }
    std::memcpy(t, mapped + done, 16);
    return t + (kBytesPerLine - done);
}

// 0xFF in byte i of the result where bit i of the 8-bit index is set.
constexpr auto kBitsToBytes = [] {
    std::array<std::uint64_t, 256> t{};
    for (int m = 0; m < 256; ++m) {
        for (int i = 0; i < 8; ++i) {
            if (m & (1 << i))
                t[m] |= std::uint64_t{0xFF} << (8 * i);
        }
    }
    return t;
}();

inline __m128i bytesOf(unsigned mask16) {
    return _mm_set_epi64x(static_cast<long long>(kBitsToBytes[(mask16 >> 8) & 0xFF]),
                          static_cast<long long>(kBitsToBytes[mask16 & 0xFF]));
}

// Shift-JIS without a branch per byte. Position i may begin a character when
// it holds a lead byte and i + 1 a trail byte (bit i of c). Along a run of
// such positions the characters begin at the run's first position and every
// second one after it (the byte after a lead is taken as its trail), so the
// beginnings are the run's bits of the same parity as its start. A pair keeps
// one column per byte, so it is laid over the single-byte mapping. next is
// the byte after the line in the block, or -1 at the block's end.
char* putShiftJisFull(char* t, const unsigned char* b, int next, const CharClasses& classes,
                      bool& pair) {
    const __m128i v = load16(b);
    const __m128i mapped = mapPrintable(v, _mm_or_si128(printableAscii(v), inRange(v, 0xA1, 0xDF)));
    const unsigned leads = bits(_mm_or_si128(inRange(v, 0x81, 0x9F), inRange(v, 0xE0, 0xFC)));
    unsigned trails = bits(_mm_or_si128(inRange(v, 0x40, 0x7E), inRange(v, 0x80, 0xFC)));
    if (next >= 0 && classes.isTrail(static_cast<unsigned char>(next)))
        trails |= 1u << kBytesPerLine;
    const unsigned pairIn = pair ? 1u : 0u;
    // With the pair flag set, byte 0 is the trail of the character begun on the line before.
    const unsigned c = leads & (trails >> 1) & ~pairIn;

    constexpr unsigned kEven = 0x55555555u;
    const unsigned runStarts = c & ~(c << 1);
    // Adding a run's start bit carries through the run and clears it.
    const unsigned evenRuns = c & ~(c + (runStarts & kEven));
    const unsigned starts = (evenRuns & kEven) | (c & ~evenRuns & ~kEven);

    const unsigned taken = (starts | (starts << 1)) & 0xFFFF; // both bytes of each pair
    const __m128i keep = bytesOf(taken);
    store16(t, _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, mapped)));
    t[0] = pairIn != 0 ? '.' : t[0]; // that character began at the end of the line before
    // The closing position holds the second byte of a pair begun at byte 15;
    // otherwise the caller writes its space over it.
    t[kBytesPerLine] = static_cast<char>(next);
    const unsigned pairOut = (starts >> 15) & 1;
    pair = pairOut != 0;
    return t + kBytesPerLine + pairOut;
}

// The hex field of a full line and the space after it, with pshufb: column j
// holds digit j % 3 of byte j / 3, or a space for j % 3 == 2.
struct HexMasks {
    alignas(16) std::array<std::array<signed char, 16>, 3> fromLow;  // bytes 0-7
    alignas(16) std::array<std::array<signed char, 16>, 3> fromHigh; // bytes 8-15
    alignas(16) std::array<std::array<char, 16>, 3> spaces;
};
constexpr HexMasks kHexMasks = [] {
    HexMasks m{};
    for (int j = 0; j < 48; ++j) {
        const int byte = j / 3, digit = j % 3, part = j / 16, col = j % 16;
        m.fromLow[part][col] = -128; // pshufb writes 0 for a set high bit
        m.fromHigh[part][col] = -128;
        m.spaces[part][col] = digit == 2 ? ' ' : 0;
        if (digit == 2)
            continue;
        if (byte < 8)
            m.fromLow[part][col] = static_cast<signed char>(2 * byte + digit);
        else
            m.fromHigh[part][col] = static_cast<signed char>(2 * (byte - 8) + digit);
    }
    return m;
}();

__attribute__((target("ssse3"))) inline char* putHexFullSsse3(char* p, const unsigned char* b) {
    const __m128i v = load16(b);
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                         'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
    const __m128i first = _mm_unpacklo_epi8(high, low);  // digits of bytes 0-7
    const __m128i second = _mm_unpackhi_epi8(high, low); // digits of bytes 8-15
    for (int part = 0; part < 3; ++part) {
        __m128i out =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kHexMasks.spaces[part].data()));
        out = _mm_or_si128(out,
                           _mm_shuffle_epi8(first, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                       kHexMasks.fromLow[part].data()))));
        out = _mm_or_si128(out,
                           _mm_shuffle_epi8(second, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                        kHexMasks.fromHigh[part].data()))));
        store16(p + 16 * part, out);
    }
    p[kHexField] = ' ';
    return p + kHexField + 1;
}
#endif // RUVEK_SIMD

// Which text path a block takes.
enum class TextPath { Table, Ascii, ShiftJis, Utf8 };

TextPath PathFor(const CharClasses& classes) {
    switch (classes.mode()) {
    case TextMode::Utf8:
        return TextPath::Utf8;
    case TextMode::DoubleByte:
        return classes.isShiftJis() ? TextPath::ShiftJis : TextPath::Table;
    case TextMode::SingleByte:
        break;
    }
    return classes.asciiOnlyPrintable() ? TextPath::Ascii : TextPath::Table;
}

struct Block {
    std::ostream& out;
    std::uint32_t offset;
    std::size_t count;
    const unsigned char* bytes;
    bool noAddress;
    const CharClasses& classes;
    TextPath path;
};

template <bool Ssse3>
__attribute__((always_inline)) inline char* putHexField(char* p, const unsigned char* b,
                                                        std::size_t n) {
#ifdef RUVEK_SIMD
    if constexpr (Ssse3) {
        if (n == kBytesPerLine)
            return putHexFullSsse3(p, b);
    }
#endif
    return putHex(p, b, n);
}

// The text field of the n bytes at start; pair is the pair flag of the block.
__attribute__((always_inline)) inline char* putText(char* p, const Block& blk, std::size_t start,
                                                    std::size_t n, bool& pair) {
    const unsigned char* b = blk.bytes + start;
#ifdef RUVEK_SIMD
    if (n == kBytesPerLine) {
        switch (blk.path) {
        case TextPath::Ascii:
            return putSingleFull(p, b);
        case TextPath::Utf8:
            return putUtf8Full(p, b, blk.classes);
        case TextPath::ShiftJis: {
            const int next = start + kBytesPerLine < blk.count ? b[kBytesPerLine] : -1;
            return putShiftJisFull(p, b, next, blk.classes, pair);
        }
        case TextPath::Table:
            break;
        }
    }
#endif
    switch (blk.classes.mode()) {
    case TextMode::Utf8:
        return putUtf8(p, b, n, blk.classes);
    case TextMode::DoubleByte:
        return putDoubleByte(p, blk.bytes, start, n, blk.count, blk.classes, pair);
    case TextMode::SingleByte:
        break;
    }
    return putSingle(p, b, n, blk.classes.shownTable());
}

// The lines of one block. Inlined into two callers: one compiled for SSSE3
// (chosen at run time), one for the machine's baseline.
template <bool Ssse3> __attribute__((always_inline)) inline void DumpLines(const Block& blk) {
    std::streambuf* const sink = blk.out.rdbuf();
    bool pair = false; // the second byte of a character is already written
    // Two line buffers: each line is handed to the stream while the next one is
    // built, so that copying it does not wait on the stores that just made it
    // (about a quarter of the time of a C-locale dump, measured).
    char lines[2][kMaxLine];
    std::streamsize pending = 0;
    std::size_t index = 0;

    for (std::size_t start = 0; start < blk.count; start += kBytesPerLine, ++index) {
        const std::size_t n = blk.count - start < kBytesPerLine ? blk.count - start : kBytesPerLine;
        char* const line = lines[index & 1];
        char* p = line;
        if (!blk.noAddress)
            p = putOffset(p, blk.offset + static_cast<std::uint32_t>(start));
        p = putHexField<Ssse3>(p, blk.bytes + start, n);
        p = putText(p, blk, start, n, pair);
        // The closing position: a space, unless the second byte of a pair took it.
        if (!pair)
            *p++ = ' ';
        *p++ = '\n';

        if (pending != 0 && sink->sputn(lines[(index + 1) & 1], pending) != pending) {
            blk.out.setstate(std::ios_base::badbit);
            return;
        }
        pending = static_cast<std::streamsize>(p - line);
    }
    if (pending != 0 && sink->sputn(lines[(index + 1) & 1], pending) != pending)
        blk.out.setstate(std::ios_base::badbit);
}

#ifdef RUVEK_SIMD
__attribute__((target("ssse3"))) void DumpLinesSsse3(const Block& blk) {
    DumpLines<true>(blk);
}

bool HaveSsse3() {
    return __builtin_cpu_supports("ssse3");
}
#endif

void DumpLinesBaseline(const Block& blk) {
    DumpLines<false>(blk);
}

} // namespace

void DumpBlock(std::ostream& out, std::uint32_t offset, std::size_t count,
               const unsigned char* bytes, const DumpOptions& opts, const CharClasses& classes) {
    if (out.rdbuf() == nullptr || !out) {
        out.setstate(std::ios_base::badbit);
        return;
    }
    const Block blk{out, offset, count, bytes, opts.NoAddress != 0, classes, PathFor(classes)};
#ifdef RUVEK_SIMD
    if (HaveSsse3()) {
        DumpLinesSsse3(blk);
        return;
    }
#endif
    DumpLinesBaseline(blk);
}

} // namespace ruvek
