#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace ruvek {

// How the text field treats bytes of 0x80 and above.
enum class TextMode : std::uint8_t {
    SingleByte, // only 0x20-0x7E printable, no lead bytes
    DoubleByte, // a code page with lead and trail bytes (Shift-JIS, code page 932)
    Utf8,       // whole UTF-8 characters, padded to one column per byte
};

// The character classes of the text field, taken from the locale.
class CharClasses {
public:
    static CharClasses SingleByte();
    static CharClasses ShiftJis();
    static CharClasses Utf8();
    // SHIFT_JIS, SJIS, CP932, WINDOWS-31J: ShiftJis(); UTF-8: Utf8(); else SingleByte().
    static CharClasses FromCodeset(std::string_view codeset);
    // setlocale(LC_CTYPE, "") and then its codeset; on Windows the run time's
    // multi-byte tables of the ANSI code page.
    static CharClasses FromLocale();

    TextMode mode() const { return m_mode; }
    bool isLead(std::uint8_t b) const { return m_flags[b] & kLead; }
    bool isTrail(std::uint8_t b) const { return m_flags[b] & kTrail; }
    bool isPrintable(std::uint8_t b) const { return m_flags[b] & kPrintable; }
    // The byte itself when it is a printable single byte, else '.'.
    char shown(std::uint8_t b) const { return m_shown[b]; }
    const char* shownTable() const { return m_shown.data(); }
    // True when the tables are exactly those of ShiftJis().
    bool isShiftJis() const { return m_shiftJis; }
    // True when exactly the bytes 0x20-0x7E are printable single bytes.
    bool asciiOnlyPrintable() const;

    // Display width of a code point in the current locale (wcwidth), 1 or 2 for
    // a printable character, 0 for anything that cannot stand alone in the
    // text field (non-printable, zero width). Utf8 mode only; cached per code point.
    int utf8Width(char32_t cp) const {
        std::uint8_t w = m_widths[cp];
        return w != 0 ? w - 1 : computeWidth(cp);
    }
    // The cache behind utf8Width: width + 1 per code point, 0 while unknown.
    // Loops keep it in a local, which stores through char* cannot change.
    const std::uint8_t* widthCache() const { return m_widths.get(); }

private:
    enum : std::uint8_t { kPrintable = 1, kLead = 2, kTrail = 4 };
    explicit CharClasses(TextMode mode);
    void setPrintable(int first, int last);
    int computeWidth(char32_t cp) const;

    TextMode m_mode;
    bool m_shiftJis = false;
    std::array<std::uint8_t, 256> m_flags{};
    std::array<char, 256> m_shown{};
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    // Utf8 only: width + 1 per code point up to U+10FFFF, 0 while not yet asked.
    // From calloc, whose fresh pages cost nothing until a code point is met.
    std::unique_ptr<std::uint8_t[], Free> m_widths;
};

} // namespace ruvek
