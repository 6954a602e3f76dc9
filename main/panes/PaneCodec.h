// The encodings a result pane decodes its bytes with, and the guess of the
// automatic choice.
// Over 600 lines with PaneCodec.cpp and kept whole: the guess, the decoders
// and the save encoder share the converters found by name (and the Windows
// build's stand-in for Shift_JIS), and the fuzz harness of the guess and the
// decoder builds PaneCodec.cpp on its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

enum class PaneEncoding { Auto, Utf8, ShiftJis, EucJp };

// What the pane's bytes are decoded as. Utf8, ShiftJis and EucJp resynchronise
// at every line start, so each line decodes on its own; Utf16 and Iso2022Jp
// carry state across lines and are decoded as a whole.
enum class Charset { Utf8, ShiftJis, EucJp, Utf16Le, Utf16Be, Iso2022Jp, Other };

// The converter name Qt's ICU build accepts for charset.
const char* CharsetName(Charset charset);

// Appends code point c to s (as a surrogate pair beyond the BMP).
inline void AppendChar(QString& s, char32_t c) {
    if (c < 0x10000) {
        s.append(QChar(char16_t(c)));
    } else {
        s.append(QChar::highSurrogate(c));
        s.append(QChar::lowSurrogate(c));
    }
}

// The locale's charset (UTF-8 here; code page 932 on Windows).
Charset LocaleCharset();

// Tracks whether the bytes seen so far are valid UTF-8, across chunk ends.
class Utf8Validator {
public:
    void Feed(std::string_view bytes);
    bool Valid() const { return m_valid; }
    void Reset() { *this = Utf8Validator(); }

private:
    bool m_valid = true;
    int m_need = 0;      // continuation bytes still expected
    unsigned m_min = 0;  // smallest code point the sequence may encode
    char32_t m_code = 0; // code point so far
};

// True when bytes hold an ISO-2022-JP switch to JIS X 0208 (ESC $ B or
// ESC $ @): 7-bit text that is valid UTF-8 and still not meant as such.
bool HasJisDesignation(std::string_view bytes);

// How a charset reads some bytes: its characters beyond ASCII, invalid
// sequences, full-width kana (hiragana and katakana) and half-width katakana
// among the characters, and whether the bytes end inside a character (more
// may still arrive).
struct CharsetReading {
    int64_t characters = 0;
    int64_t invalid = 0;
    int64_t kana = 0;
    int64_t halfWidthKana = 0;
    bool cutAtEnd = false;
};
// One pass over bytes (UTF-8, Shift_JIS or EUC-JP).
CharsetReading ReadAs(Charset charset, std::string_view bytes);

// The automatic encoding of bytes (a bounded sample of the output): UTF-8,
// Shift_JIS, EUC-JP, ISO-2022-JP, UTF-16, or the locale's charset when none of
// these fits. Sound on a few bytes too: see its definition for the rule.
Charset GuessCharset(std::string_view bytes);

// The bytes that begin and end a two-byte character: Shift_JIS's, and
// EUC-JP's (whose 0x8F begins a three-byte one instead).
inline bool SjisLead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool SjisTrail(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}
inline bool EucLead(unsigned char b) {
    return b == 0x8E || (b >= 0xA1 && b <= 0xFE);
}
inline bool EucTrail(unsigned char b) {
    return b >= 0xA1 && b <= 0xFE;
}

// One character decoded from a line: its code point (U+FFFD for an invalid or
// cut sequence and for NUL) and how many bytes it took.
struct Decoded {
    char32_t c;
    int length;
};

// A decoder of the charsets that resynchronise at line starts: reads one
// character at a time, so that a caller knows the byte offset of each.
// Shift_JIS and EUC-JP tables are filled from Qt's converters on first use.
class CharDecoder {
public:
    explicit CharDecoder(Charset charset);
    Charset charset() const { return m_charset; }
    // The character at p (p < end); a sequence cut by end decodes as U+FFFD.
    Decoded Next(const char* p, const char* end) const {
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b - 1u < 0x7Fu) // ASCII other than NUL is itself in all three
            return {b, 1};
        return NextMultiByte(p, end);
    }
    // Next for a charset known where it is called (Utf8, ShiftJis or EucJp,
    // the one this decoder reads): inline, for loops over many characters.
    template <Charset kCharset> Decoded NextAs(const char* cp, const char* cend) const {
        const auto* p = reinterpret_cast<const unsigned char*>(cp);
        const auto* end = reinterpret_cast<const unsigned char*>(cend);
        const unsigned char b = *p;
        if (b - 1u < 0x7Fu)
            return {b, 1};
        if (b == 0)
            return {0xFFFD, 1};
        if constexpr (kCharset == Charset::Utf8) {
            return NextUtf8(p, end);
        } else if constexpr (kCharset == Charset::ShiftJis) {
            if (b >= 0xA1 && b <= 0xDF)
                return {(*m_double)[b], 1};
            if (SjisLead(b)) {
                if (p + 1 >= end || !SjisTrail(p[1]))
                    return {0xFFFD, 1};
                return {(*m_double)[size_t(b << 8 | p[1])], 2};
            }
            return {0xFFFD, 1};
        } else {
            if (EucLead(b)) {
                if (p + 1 >= end || !EucTrail(p[1]))
                    return {0xFFFD, 1};
                return {(*m_double)[size_t(b << 8 | p[1])], 2};
            }
            if (b == 0x8F) {
                if (p + 2 >= end || !EucTrail(p[1]) || !EucTrail(p[2]))
                    return {0xFFFD, 1};
                return {(*m_triple)[size_t(p[1] << 8 | p[2])], 3};
            }
            return {0xFFFD, 1};
        }
    }
    // True when the character that starts at p needs bytes beyond end (more
    // may still arrive).
    bool Cut(const char* p, const char* end) const;

private:
    Decoded NextMultiByte(const char* p, const char* end) const;
    static Decoded NextUtf8(const unsigned char* p, const unsigned char* end) {
        const unsigned char b = *p;
        int need = 0;
        char32_t c = 0;
        char32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF)
            need = 1, c = b & 0x1F, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF)
            need = 2, c = b & 0x0F, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4)
            need = 3, c = b & 0x07, min = 0x10000;
        else
            return {0xFFFD, 1};
        int i = 1;
        for (; i <= need; ++i) {
            if (p + i >= end || (p[i] & 0xC0) != 0x80)
                return {0xFFFD, i}; // the bytes so far form one invalid sequence
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return {0xFFFD, 1};
        return {c, need + 1};
    }
    Charset m_charset;
    const std::array<char32_t, 65536>* m_double = nullptr; // lead << 8 | trail
    const std::array<char32_t, 65536>* m_triple = nullptr; // EUC-JP 0x8F lead
};

// Decodes a whole stream of a charset that keeps state across lines, chunk by
// chunk, into UTF-8 (so that it is indexed and shown like UTF-8 text).
class StreamTranscoder {
public:
    explicit StreamTranscoder(Charset charset);
    void Feed(std::string_view bytes, std::string& utf8Out);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Encodes an edited text for saving piece by piece (its lines and line breaks),
// with one converter for all of them.
class SaveEncoder {
public:
    explicit SaveEncoder(Charset charset);
    ~SaveEncoder();
    // piece encoded into out; on a character the charset cannot hold, false,
    // and error names it and line (the piece's line, from 1).
    bool Encode(const QString& piece, int64_t line, QByteArray& out, QString* error);

private:
    struct State;
    Charset m_charset;
    std::unique_ptr<State> m_state;
};
