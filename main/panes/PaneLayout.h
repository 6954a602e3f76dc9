// The wrap rule of the output pane: how one line of output is cut into screen
// rows. The same code counts rows, draws them and maps clicks to bytes, so the
// count and the display agree. Widths are in 1/64 pixel.
#pragma once

#include "AnsiSgr.h"
#include "ByteBlocks.h"
#include "ByteStore.h"
#include "PaneCodec.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

// Advances of characters in one font, measured once each in the process:
// measuring one loads its glyph (about 0.1 ms for a CJK character), and every
// thread has font engines of its own, so all objects for a font (one per
// thread) read and fill one table.
class CharAdvances {
public:
    // What Advance gives, while measuring is off, for a character that no
    // thread has measured yet.
    static constexpr int64_t kUnknown = -1;

    explicit CharAdvances(const QFont& font);
    int64_t Advance(char32_t c) {
        if (c < 0x10000) {
            const int32_t a = m_bmp[c].load(std::memory_order_acquire);
            if (a >= 0)
                return a;
        }
        return LookUp(c);
    }
    int64_t TabWidth() const { return m_tab; } // 8 columns of a space
    // The advance every printable ASCII character has, or 0 when they differ.
    int64_t AsciiPitch() const { return m_asciiPitch; }
    // Characters that no thread has measured yet are measured until `until`
    // and after it given as kUnknown: a scan on the window's thread then
    // stops there and leaves the rest to workers. Missed() tells whether that
    // happened since.
    void MeasureUntil(std::chrono::steady_clock::time_point until) {
        m_until = until;
        m_missed = false;
    }
    bool Missed() const { return m_missed; }
    // Characters this object has measured.
    int64_t Measured() const { return m_measured; }

    struct Table;

private:
    int64_t LookUp(char32_t c);
    bool PastDeadline() {
        if (m_until == std::chrono::steady_clock::time_point::max() ||
            std::chrono::steady_clock::now() < m_until)
            return false;
        m_missed = true;
        return true;
    }
    QFontMetricsF m_metrics;
    std::shared_ptr<Table> m_table;
    std::atomic<int32_t>* m_bmp; // m_table's advances of the BMP, negative when not known
    int64_t m_tab = 0;
    int64_t m_asciiPitch = 0;
    std::chrono::steady_clock::time_point m_until = std::chrono::steady_clock::time_point::max();
    bool m_missed = false;
    int64_t m_measured = 0;
};

// Glyphs of characters in one font (and its bold form), shaped once each:
// shaping a character anew at every paint costs about 0.1 ms, and a screen
// of characters beyond ASCII holds thousands. Drawn with the baseline at the
// point given, as QPainter::drawText draws them.
class CharGlyphs {
public:
    explicit CharGlyphs(const QFont& font) : m_font(font) {}
    // Queues c to be drawn by the next Flush: the characters of a row in one
    // colour are drawn at once, a run of glyphs for each font they take
    // (drawing each on its own cost more than all the rest of a paint).
    void Draw(const QPointF& baseline, char32_t c, bool bold);
    // Draws what was queued in the painter's pen.
    void Flush(QPainter& painter);
    // c has been shaped (and is quick to draw again).
    bool Has(char32_t c, bool bold) const { return m_shaped.contains(Key(c, bold)); }

private:
    struct Shaped {
        QList<QGlyphRun> runs;
        qreal ascent = 0; // of the line they were shaped in
    };
    struct Queued {
        QRawFont font;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    QFont m_font;
    std::vector<Queued> m_queue;
    static quint64 Key(char32_t c, bool bold) { return quint64(c) | (bold ? quint64(1) << 32 : 0); }
    QHash<quint64, Shaped> m_shaped; // by Key
};

// A control byte other than NUL (which shows as a replacement character):
// tab and ESC aside, outside an escape sequence it shows nothing.
inline bool IsControlByte(unsigned char b) {
    return (b < 0x20 && b != 0) || b == 0x7F;
}

// Advances of the characters of Shift_JIS or EUC-JP text, filled as they
// are met: a two-byte character's at its two bytes, any other's at its one.
// A count over text of many characters beyond ASCII (random bytes above all,
// where no branch on a byte is ever predicted) then places each with one
// look-up in a part of the table that stays in the cache, and takes its
// length from two small tables, so that the next character is found without
// waiting for the large one. One object a thread, for one decoder and one font.
class PairAdvances {
public:
    // An entry: 0 when not filled yet; kByChar for a character placed by the
    // rule one at a time (ESC, tab, EUC-JP's three-byte ones, an advance
    // too wide to keep); else advance << 2 | visible << 1 | 1.
    static constexpr uint16_t kByChar = 2;
    explicit PairAdvances(Charset charset);
    // The length of the character that begins with bytes a, b (1 or 2), and
    // the key of its entry.
    int Length(unsigned char a, unsigned char b) const { return 1 + (m_lead[a] & m_trail[b]); }
    static unsigned Key(unsigned char a, unsigned char b, int length) {
        return length == 2 ? unsigned(a) << 8 | b : a;
    }
    uint16_t At(unsigned key) const { return m_entries[key]; }
    // Fills the entry of key (an advance that advances may not measure now
    // is not kept: kByChar this time).
    uint16_t Fill(unsigned key, const CharDecoder& decoder, CharAdvances& advances);

private:
    std::unique_ptr<uint16_t[]> m_entries;
    unsigned char m_lead[256];  // 1 for a byte that begins a two-byte character
    unsigned char m_trail[256]; // 1 for a byte that may end one
};

#ifdef __SSE2__
// Of 64 bytes of Shift_JIS or EUC-JP text: the bytes that begin a two-byte
// character if a character begins there (a lead byte before a byte that may
// end one).
template <Charset kCharset> [[gnu::always_inline]] inline uint64_t PairStarts64(const char* p) {
    if constexpr (kCharset == Charset::ShiftJis) {
        return (Sse2Blocks::InRange(p, 0x81, 0x9F) | Sse2Blocks::InRange(p, 0xE0, 0xFC)) &
               Sse2Blocks::InRange(p + 1, 0x40, 0xFC) & ~Sse2Blocks::Equal(p + 1, 0x7F);
    } else {
        return (Sse2Blocks::Equal(p, 0x8E) | Sse2Blocks::InRange(p, 0xA1, 0xFE)) &
               Sse2Blocks::InRange(p + 1, 0xA1, 0xFE);
    }
}

// The second bytes of two-byte characters among 64 bytes whose first begins
// a character, given pairStarts (PairStarts64). The first byte of a run of
// pair starts begins a character (the byte before it ends one), and from
// there every other one does: runs that begin on an odd bit are told from
// those on an even bit with one addition, whose carry flips the parity.
inline uint64_t SecondBytes64(uint64_t pairStarts) {
    constexpr uint64_t even = 0x5555555555555555ULL;
    const uint64_t follows = pairStarts << 1;
    const uint64_t oddRunStarts = pairStarts & ~even & ~follows;
    const uint64_t evenRunsCarried = oddRunStarts + pairStarts;
    return (even ^ (evenRunsCarried << 1)) & follows;
}
#endif

struct WrapContext {
    // The bytes by offset: all of them, or (with bytes) the stretch that
    // Reaching made readable.
    const char* data = nullptr;
    const CharDecoder* decoder = nullptr;
    CharAdvances* advances = nullptr;
    int64_t width = 0;             // available to one row
    ByteWindow* bytes = nullptr;   // where data comes from, when not all in memory
    PairAdvances* pairs = nullptr; // for a count of Shift_JIS or EUC-JP text, if any

    // A copy whose data reads [from, to).
    WrapContext Reaching(int64_t from, int64_t to) const {
        WrapContext c = *this;
        if (bytes && to > from) {
            c.data = bytes->Base(from, to);
            if (!c.data)
                throw std::bad_alloc();
        }
        return c;
    }
};

// Where the scan of one line stands: the next byte, the pen in the current
// row, the style and escape state, and the rows begun so far.
struct ScanState {
    int64_t pos = 0;
    int64_t x = 0;
    bool rowHasText = false;
    TextStyle style;
    EscapeFilter escape;
    int64_t rows = 1;
};

// One character of a line as the wrap rule places it. Hidden characters
// (escape sequences and other control characters) take no width.
struct Cell {
    int64_t offset;
    int length;
    char32_t c;
    int64_t x;
    int64_t advance;
    TextStyle style;
    bool visible;
};

// The cell callback of a scan that only counts rows: runs of printable ASCII
// are then placed a row at a time when the font gives them one pitch.
struct NoCells {
    bool operator()(const Cell&) const { return true; }
};
inline constexpr NoCells NoCell{};

// The first byte in [p, end) that is not printable ASCII (0x20 to 0x7E), or end.
const char* PrintableAsciiEnd(const char* p, const char* end);

// The rule of ScanLine below for a run of text outside an escape sequence:
// there characters change no style or escape state, so they are placed
// without either, one table look-up each, and control characters other than
// ESC and the tab show nothing. Stops before ESC and C1's CSI, before a
// character that more bytes may complete, and inside a run of printable ASCII
// (which the caller places a row at a time). False when onBreak asked to stop
// or an advance is not known (st then stands before that character).
template <Charset kCharset, typename OnBreak>
bool PlaceTextRunAs(const WrapContext& ctx, ScanState& st, int64_t end, bool complete,
                    OnBreak&& onBreak) {
    const char* data = ctx.data;
    CharAdvances& advances = *ctx.advances;
    const CharDecoder& decoder = *ctx.decoder;
    const int64_t pitch = advances.AsciiPitch();
    const int64_t tab = advances.TabWidth();
    // A character that begins before safe ends before end (none is longer
    // than four bytes).
    const int64_t safe = complete ? end : end - 3;
    int64_t pos = st.pos;
    int64_t x = st.x;
    bool rowHasText = st.rowHasText;
    int asciiRun = 0;
    bool go = true;
    while (pos < safe) {
        if constexpr (kCharset != Charset::Utf8) {
            if (PairAdvances* pairs = ctx.pairs) {
                // The characters' steps, then the rule of a row for each.
                const auto place = [&](int64_t at, unsigned key) {
                    unsigned e = pairs->At(key);
                    if ((e & 1) == 0) {
                        if (e == 0)
                            e = pairs->Fill(key, decoder, advances);
                        if (e == PairAdvances::kByChar)
                            return false;
                    }
                    const int64_t advance = e >> 2;
                    const bool visible = (e & 2) != 0;
                    if (visible & rowHasText & (x + advance > ctx.width)) {
                        ++st.rows;
                        x = 0;
                        st.pos = at;
                        st.x = 0;
                        st.rowHasText = false;
                        if (!onBreak(at, st.style, st.rows - 1)) {
                            go = false;
                            return false;
                        }
                    }
                    x += advance;
                    rowHasText |= visible;
                    return true;
                };
#ifdef __SSE2__
                // 64 bytes a step: the characters' starts are found at once,
                // so that no step waits for the length of the one before.
                // The last bytes of a line are copied out to read a block.
                bool byChar = false;
                while (pos < safe && !byChar) {
                    const char* p = data + pos;
                    char tail[80];
                    if (end - pos < 65) {
                        std::fill(std::copy(p, data + end, tail), tail + sizeof tail, '\0');
                        p = tail;
                    }
                    const uint64_t pairStarts = PairStarts64<kCharset>(p);
                    const uint64_t seconds = SecondBytes64(pairStarts);
                    uint64_t starts = ~seconds;
                    if (safe - pos < 64)
                        starts &= (uint64_t(1) << (safe - pos)) - 1;
                    int64_t next = 0;
                    while (starts != 0) {
                        const int k = std::countr_zero(starts);
                        starts &= starts - 1;
                        const unsigned b0 = static_cast<unsigned char>(p[k]);
                        const unsigned two = unsigned(pairStarts >> k) & 1;
                        const unsigned pair = b0 << 8 | static_cast<unsigned char>(p[k + 1]);
                        if (!place(pos + k, b0 + ((pair - b0) & (0u - two)))) {
                            byChar = true;
                            next = k;
                            break;
                        }
                        next = k + 1 + two;
                    }
                    pos += next;
                    if (!go)
                        return false;
                }
#else
                // Both bytes of a pair are there before last.
                const int64_t last = std::min(safe, end - 1);
                while (pos < last) {
                    const auto b0 = static_cast<unsigned char>(data[pos]);
                    const auto b1 = static_cast<unsigned char>(data[pos + 1]);
                    const int length = pairs->Length(b0, b1);
                    if (!place(pos, PairAdvances::Key(b0, b1, length))) {
                        if (!go)
                            return false;
                        break;
                    }
                    pos += length;
                }
#endif
                if (pos >= safe)
                    break;
            }
        }
        const auto b = static_cast<unsigned char>(data[pos]);
        int64_t advance;
        int length = 1;
        if (b - 0x20u < 0x5Fu) { // printable ASCII
            if (pitch > 0) {
                if (++asciiRun == 8)
                    break;
                advance = pitch;
            } else {
                advance = advances.Advance(b);
            }
        } else {
            asciiRun = 0;
            if (IsControlByte(b)) {
                if (b == 0x1B)
                    break;
                if (b != u'\t') {
                    ++pos; // shows nothing
                    continue;
                }
                advance = tab - x % tab;
            } else {
                const Decoded d = decoder.NextAs<kCharset>(data + pos, data + end);
                if (d.c == 0x9B)
                    break;
                advance = advances.Advance(d.c);
                length = d.length;
            }
        }
        if (advance == CharAdvances::kUnknown) {
            go = false;
            break;
        }
        if (rowHasText && x + advance > ctx.width) {
            ++st.rows;
            x = 0;
            st.pos = pos;
            st.x = 0;
            st.rowHasText = false;
            if (b == u'\t')
                advance = tab;
            if (!onBreak(pos, st.style, st.rows - 1)) {
                go = false;
                break;
            }
        }
        x += advance;
        rowHasText = true;
        pos += length;
    }
    if (go || pos > st.pos) {
        st.pos = pos;
        st.x = x;
        st.rowHasText = rowHasText;
    }
    return go;
}

template <typename OnBreak>
bool PlaceTextRun(const WrapContext& ctx, ScanState& st, int64_t end, bool complete,
                  OnBreak&& onBreak) {
    switch (ctx.decoder->charset()) {
    case Charset::ShiftJis:
        return PlaceTextRunAs<Charset::ShiftJis>(ctx, st, end, complete, onBreak);
    case Charset::EucJp:
        return PlaceTextRunAs<Charset::EucJp>(ctx, st, end, complete, onBreak);
    default:
        return PlaceTextRunAs<Charset::Utf8>(ctx, st, end, complete, onBreak);
    }
}

// Scans the bytes [state.pos, end) of one line. When complete is false, stops
// before a character that more bytes may complete. onCell(const Cell&) and
// onBreak(int64_t offset, const TextStyle&, int64_t row) return false to stop;
// onBreak runs when row `row` (from 0) begins at offset.
template <typename OnCell, typename OnBreak>
void ScanLine(const WrapContext& ctx, ScanState& st, int64_t end, bool complete, OnCell&& onCell,
              OnBreak&& onBreak) {
    const char* data = ctx.data;
    const int64_t pitch = ctx.advances->AsciiPitch();
    while (st.pos < end) {
        if constexpr (std::is_same_v<std::decay_t<OnCell>, NoCells>) {
            if (pitch > 0 && st.escape.InText()) {
                // The same rule as below, for a run of one pitch.
                int64_t n = PrintableAsciiEnd(data + st.pos, data + end) - (data + st.pos);
                bool stop = false;
                while (n > 0) {
                    int64_t fit = (ctx.width - st.x) / pitch;
                    if (!st.rowHasText && fit < 1)
                        fit = 1;
                    if (fit <= 0) {
                        ++st.rows;
                        st.x = 0;
                        st.rowHasText = false;
                        if (!onBreak(st.pos, st.style, st.rows - 1)) {
                            stop = true;
                            break;
                        }
                        continue;
                    }
                    fit = std::min(fit, n);
                    st.x += fit * pitch;
                    st.pos += fit;
                    n -= fit;
                    st.rowHasText = true;
                }
                if (stop)
                    return;
                if (st.pos >= end)
                    break;
            }
            if (st.escape.InText()) {
                if (!PlaceTextRun(ctx, st, end, complete, onBreak))
                    return;
                if (st.pos >= end)
                    break;
            }
        }
        const char* p = data + st.pos;
        if (!complete && ctx.decoder->Cut(p, data + end))
            return;
        const Decoded d = ctx.decoder->Next(p, data + end);
        const TextStyle before = st.style;
        const bool text = st.escape.Feed(d.c, st.style);
        Cell cell{st.pos, d.length, d.c, st.x, 0, before, false};
        if (text && d.c != u'\t' && (d.c < 0x20 || d.c == 0x7F)) {
            // other control characters show nothing
        } else if (text) {
            int64_t advance = d.c == u'\t'
                                  ? ctx.advances->TabWidth() - st.x % ctx.advances->TabWidth()
                                  : ctx.advances->Advance(d.c);
            if (advance == CharAdvances::kUnknown)
                return; // left to a scan that measures it
            if (st.rowHasText && st.x + advance > ctx.width) {
                ++st.rows;
                st.x = 0;
                st.rowHasText = false;
                if (d.c == u'\t')
                    advance = ctx.advances->TabWidth();
                if (!onBreak(st.pos, before, st.rows - 1))
                    return;
            }
            cell.x = st.x;
            cell.advance = advance;
            cell.visible = true;
            st.x += advance;
            st.rowHasText = true;
        }
        st.pos += d.length;
        if (!onCell(cell))
            return;
    }
}

// ScanLine over [state.pos, end) of a whole line, reading a stretch at a
// time where the bytes are read through a window (a line may be longer than
// a window can map).
template <typename OnCell, typename OnBreak>
void ScanLineInWindows(const WrapContext& ctx, ScanState& st, int64_t end, OnCell&& onCell,
                       OnBreak&& onBreak) {
    if (!ctx.bytes) {
        ScanLine(ctx, st, end, true, onCell, onBreak);
        return;
    }
    bool stopped = false;
    const auto breakAt = [&](int64_t offset, const TextStyle& style, int64_t row) {
        stopped = !onBreak(offset, style, row);
        return !stopped;
    };
    while (st.pos < end && !stopped) {
        const int64_t to = std::min(end, st.pos + ByteWindow::kSpan / 2);
        const int64_t before = st.pos;
        if constexpr (std::is_same_v<std::decay_t<OnCell>, NoCells>) {
            ScanLine(ctx.Reaching(st.pos, to), st, to, to == end, NoCell, breakAt);
        } else {
            ScanLine(
                ctx.Reaching(st.pos, to), st, to, to == end,
                [&](const Cell& cell) {
                    stopped = !onCell(cell);
                    return !stopped;
                },
                breakAt);
        }
        if (st.pos == before)
            break;
    }
}

// The rows of a line whose scan st stopped before a character that more bytes
// may complete (a scan with complete false). Until they come, that character
// is drawn as it stands (a replacement character, which may begin a row), so
// it is counted so, on a copy of st; st stays before it for the bytes to come.
inline int64_t RowsAsDrawnNow(const WrapContext& ctx, const ScanState& st, int64_t end) {
    if (st.pos >= end)
        return st.rows;
    ScanState rest = st;
    ScanLine(ctx.Reaching(st.pos, end), rest, end, true, NoCell,
             [](int64_t, const TextStyle&, int64_t) { return true; });
    return rest.rows;
}
