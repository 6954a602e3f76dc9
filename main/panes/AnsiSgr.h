// Terminal escape sequences in command output: SGR sequences (colours, bold,
// reset) set the style of the text that follows; every other sequence is
// hidden. Works on decoded characters, one at a time.
#pragma once

#include <QRgb>
#include <cstdint>
#include <string>

struct TextStyle {
    static constexpr QRgb kDefault = 0; // no colour set (alpha 0)
    QRgb fg = kDefault;
    QRgb bg = kDefault;
    bool bold = false;
    bool inverse = false;
    bool operator==(const TextStyle&) const = default;
};

// The colour of entry n (0 to 255) of the 256-colour palette.
QRgb PaletteColour(int n);

class EscapeFilter {
public:
    // True when c is text to show; false when it belongs to an escape
    // sequence (style takes the effect of a complete SGR sequence).
    bool Feed(char32_t c, TextStyle& style) {
        if (m_state == State::Text && c != 0x1B && c != 0x9B)
            return true;
        return FeedSequence(c, style);
    }
    // Outside any sequence (a line may wrap here).
    bool InText() const { return m_state == State::Text; }

private:
    enum class State { Text, Escape, Csi, String, StringEscape };
    bool FeedSequence(char32_t c, TextStyle& style);
    void ApplySgr(TextStyle& style) const;
    State m_state = State::Text;
    std::string m_params;
};
