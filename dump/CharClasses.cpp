#include "CharClasses.h"

#include <cctype>
#include <clocale>
#include <new>
#include <string>

#ifdef _WIN32
#include <mbctype.h>
#include <mbstring.h>
#else
#include <cwchar>
#include <cwctype>
#include <langinfo.h>
#endif

namespace ruvek {

namespace {
constexpr char32_t kCodePoints = 0x110000;
}

CharClasses::CharClasses(TextMode mode) : m_mode(mode) {
    m_shown.fill('.');
    setPrintable(0x20, 0x7E);
}

void CharClasses::setPrintable(int first, int last) {
    for (int b = first; b <= last; ++b) {
        m_flags[b] |= kPrintable;
        m_shown[b] = static_cast<char>(b);
    }
}

CharClasses CharClasses::SingleByte() {
    return CharClasses(TextMode::SingleByte);
}

CharClasses CharClasses::ShiftJis() {
    CharClasses c(TextMode::DoubleByte);
    for (int b = 0; b < 256; ++b) {
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
            c.m_flags[b] |= kLead;
        if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC))
            c.m_flags[b] |= kTrail;
    }
    c.setPrintable(0xA1, 0xDF); // half-width katakana and punctuation
    c.m_shiftJis = true;
    return c;
}

CharClasses CharClasses::Utf8() {
    CharClasses c(TextMode::Utf8);
    c.m_widths.reset(static_cast<std::uint8_t*>(std::calloc(kCodePoints, 1)));
    if (!c.m_widths)
        throw std::bad_alloc();
    return c;
}

bool CharClasses::asciiOnlyPrintable() const {
    for (int b = 0x80; b < 256; ++b) {
        if (m_flags[b] & kPrintable)
            return false;
    }
    return true;
}

int CharClasses::computeWidth(char32_t cp) const {
    int w = 0;
#ifndef _WIN32
    const auto wc = static_cast<wchar_t>(cp);
    if (std::iswprint(wc)) {
        w = ::wcwidth(wc);
        if (w < 0)
            w = 0;
    }
#endif
    m_widths[cp] = static_cast<std::uint8_t>(w + 1);
    return w;
}

CharClasses CharClasses::FromCodeset(std::string_view codeset) {
    // Compare upper-case and without "-" and "_": "UTF-8", "utf8", "Shift_JIS"...
    std::string key;
    for (char ch : codeset) {
        if (ch != '-' && ch != '_')
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (key == "UTF8")
        return Utf8();
    if (key == "SHIFTJIS" || key == "SJIS" || key == "CP932" || key == "WINDOWS31J")
        return ShiftJis();
    return SingleByte();
}

CharClasses CharClasses::FromLocale() {
#ifdef _WIN32
    // The run time's tables for the system's ANSI code page.
    _setmbcp(_MB_CP_ANSI);
    bool anyLead = false;
    CharClasses c(TextMode::DoubleByte);
    for (int b = 0x80; b < 256; ++b) {
        if (_ismbblead(b)) {
            c.m_flags[b] |= kLead;
            anyLead = true;
        }
        // The code page's single-byte symbols (the table's _MS and _MP flags)
        // exist in code page 932 only, where they are the kana range that
        // _ismbbkana reports; it answers the same as _ismbbkprint, which not
        // every run time provides (Wine's does not).
        if (_ismbbkana(b))
            c.setPrintable(b, b);
    }
    for (int b = 0x40; b < 256; ++b) {
        if (_ismbbtrail(b))
            c.m_flags[b] |= kTrail;
    }
    if (!anyLead)
        c.m_mode = TextMode::SingleByte;
    // Code page 932 gives the Shift-JIS tables, which have a vectorized path.
    c.m_shiftJis = c.m_flags == ShiftJis().m_flags;
    return c;
#else
    std::setlocale(LC_CTYPE, "");
    return FromCodeset(nl_langinfo(CODESET));
#endif
}

} // namespace ruvek
