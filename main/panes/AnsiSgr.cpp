/*
 * Strips terminal escape sequences from text with a small state machine fed one character at a
 * time. FeedSequence gathers a CSI sequence's parameters in m_params until its final byte; a final
 * m passes them to ApplySgr, which changes the caller's style using PaletteColour. State and
 * parameters last between calls, so a sequence may be split across pieces of input, and one filter
 * must see one stream in order.
 */
#include "AnsiSgr.h"

#include <vector>

QRgb PaletteColour(int n) {
    // The 16 basic colours, dark enough to read on a white pane.
    static const QRgb basic[16] = {
        qRgb(0, 0, 0),       qRgb(194, 54, 33),  qRgb(37, 158, 41),  qRgb(173, 134, 0),
        qRgb(35, 70, 200),   qRgb(170, 55, 170), qRgb(20, 140, 160), qRgb(160, 160, 160),
        qRgb(100, 100, 100), qRgb(230, 60, 50),  qRgb(40, 180, 40),  qRgb(200, 170, 0),
        qRgb(60, 110, 240),  qRgb(210, 70, 210), qRgb(40, 170, 200), qRgb(220, 220, 220)};
    if (n < 16)
        return basic[n < 0 ? 0 : n];
    if (n < 232) {
        // Entries 16 to 231 form a 6x6x6 cube: 208 gives i = 192 and steps 5, 2 and 0, so the
        // colour (255, 135, 0).
        const int i = n - 16;
        const auto level = [](int v) { return v == 0 ? 0 : 55 + v * 40; };
        return qRgb(level(i / 36), level(i / 6 % 6), level(i % 6));
    }
    // The greys run from 8 (entry 232) to 238 (entry 255).
    const int grey = 8 + (n - 232) * 10;
    return qRgb(grey, grey, grey);
}

bool EscapeFilter::FeedSequence(char32_t c, TextStyle& style) {
    switch (m_state) {
    case State::Text:
        if (c == 0x1B) {
            m_state = State::Escape;
            return false;
        }
        if (c == 0x9B) { // the 8-bit form of ESC [
            m_state = State::Csi;
            m_params.clear();
            return false;
        }
        return true;
    case State::Escape:
        if (c == u'[') {
            m_state = State::Csi;
            m_params.clear();
        } else if (c == u']' || c == u'P' || c == u'_' || c == u'^' || c == u'X') {
            m_state = State::String; // OSC, DCS and the like run to ST or BEL
        } else if (c >= 0x20 && c <= 0x2F) {
            // an intermediate byte: the final one follows
        } else {
            m_state = State::Text;
        }
        return false;
    case State::Csi:
        if (c >= 0x40 && c <= 0x7E) {
            if (c == u'm')
                ApplySgr(style);
            m_state = State::Text;
        } else if (c < 0x20 || c > 0x7E) {
            m_state = State::Text; // a broken sequence ends here
        } else if (m_params.size() < 64) {
            // Characters past the 64th are dropped, which bounds the memory, but the sequence
            // stays hidden up to its final byte.
            m_params.push_back(char(c));
        }
        return false;
    case State::String:
        if (c == 0x07)
            m_state = State::Text;
        else if (c == 0x1B)
            m_state = State::StringEscape;
        return false;
    case State::StringEscape:
        m_state = c == u'\\' ? State::Text : State::String;
        return false;
    }
    return true;
}

void EscapeFilter::ApplySgr(TextStyle& style) const {
    std::vector<int> p;
    // -1 means no digit yet. An empty parameter counts as 0, so ESC [ m resets the style, while
    // 1;31 gives 1 and 31.
    int value = -1;
    for (char ch : m_params) {
        if (ch >= '0' && ch <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (ch - '0');
            // The cap keeps a long run of digits from overflowing the int.
            if (value > 100000)
                value = 100000;
        } else if (ch == ';' || ch == ':') {
            p.push_back(value < 0 ? 0 : value);
            value = -1;
        } else {
            // Parsing ends before anything is applied, so the style is untouched.
            return; // private or unknown parameters: not an SGR we know
        }
    }
    p.push_back(value < 0 ? 0 : value);
    for (size_t i = 0; i < p.size(); ++i) {
        const int v = p[i];
        if (v == 0) {
            style = TextStyle();
        } else if (v == 1) {
            style.bold = true;
        } else if (v == 22) {
            style.bold = false;
        } else if (v == 7) {
            style.inverse = true;
        } else if (v == 27) {
            style.inverse = false;
        } else if (v >= 30 && v <= 37) {
            style.fg = PaletteColour(v - 30);
        } else if (v >= 90 && v <= 97) {
            style.fg = PaletteColour(v - 90 + 8);
        } else if (v >= 40 && v <= 47) {
            style.bg = PaletteColour(v - 40);
        } else if (v >= 100 && v <= 107) {
            style.bg = PaletteColour(v - 100 + 8);
        } else if (v == 39) {
            style.fg = TextStyle::kDefault;
        } else if (v == 49) {
            style.bg = TextStyle::kDefault;
        } else if (v == 38 || v == 48) {
            QRgb colour = TextStyle::kDefault;
            // 38;5;208 takes palette entry 208 and 38;2;255;135;0 a direct colour. i skips these
            // values so that they aren't read as codes of their own.
            if (i + 2 < p.size() && p[i + 1] == 5) {
                colour = PaletteColour(p[i + 2] & 0xFF);
                i += 2;
            } else if (i + 4 < p.size() && p[i + 1] == 2) {
                colour = qRgb(p[i + 2] & 0xFF, p[i + 3] & 0xFF, p[i + 4] & 0xFF);
                i += 4;
            } else {
                // Without a complete colour the values after it can't be interpreted; changes
                // already made stay.
                return;
            }
            (v == 38 ? style.fg : style.bg) = colour;
        }
    }
}
