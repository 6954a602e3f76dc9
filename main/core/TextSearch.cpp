/*
 * Finds text and compares names without regard to case, one code point or UTF-16 unit at a time.
 * Everything rests on FoldCase, which maps a character to a single other one, so a match is as
 * long as its needle. Both FindNext forms choose a start behind the caret and share the search
 * template; EqualsIgnoreCase decodes UTF-8 first, and AddToHistory uses it to keep out duplicates.
 */
#include "TextSearch.h"

#include <algorithm>

namespace kelvane {

namespace {

// Ranges whose capitals and small letters alternate: even code points are capitals.
bool alternatingCapital(char32_t c) {
    const bool inRange = (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) ||
                         (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x481) ||
                         (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F) ||
                         (c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF);
    return inRange && c % 2 == 0;
}

// The same, with odd code points as capitals.
bool alternatingOddCapital(char32_t c) {
    const bool inRange = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    return inRange && c % 2 == 1;
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

bool sameIgnoringCase(char32_t a, char32_t b) {
    return a == b || FoldCase(a) == FoldCase(b);
}

bool sameIgnoringCase16(char16_t a, char16_t b) {
    if (a == b)
        return true;
    // Half of a surrogate pair is no character of its own, so it matches only the identical unit.
    if (isHighSurrogate(a) || isLowSurrogate(a) || isHighSurrogate(b) || isLowSurrogate(b))
        return false;
    return FoldCase(a) == FoldCase(b);
}

template <typename Char, typename Same>
std::optional<std::size_t> search(std::basic_string_view<Char> text, std::size_t start,
                                  std::basic_string_view<Char> needle, Same same) {
    // An empty needle finds nothing. A start equal to the size is allowed and simply has no text
    // left to search.
    if (needle.empty() || start > text.size())
        return std::nullopt;
    for (auto it = text.begin() + static_cast<std::ptrdiff_t>(start);;) {
        it = std::search(it, text.end(), needle.begin(), needle.end(), same);
        if (it == text.end())
            return std::nullopt;
        const auto pos = static_cast<std::size_t>(it - text.begin());
        // UTF-16: a match never begins in the middle of a surrogate pair.
        if constexpr (sizeof(Char) == 2) {
            // In the text D83D DE00 a needle DE00 hits at 1, inside the pair; that hit is dropped
            // and the search resumes one unit further on.
            if (pos > 0 && isLowSurrogate(text[pos]) && isHighSurrogate(text[pos - 1])) {
                ++it;
                continue;
            }
        }
        return pos;
    }
}

// The code points of UTF-8 text; a byte that starts no valid sequence stands for itself
// as 0xDC00 + byte, which no valid sequence decodes to.
std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t c = 0;
        // The smallest value that needs this length. It rejects overlong forms: E0 80 80 decodes
        // to 0, which is below 0x800.
        char32_t minimum = 0;
        if (b < 0x80) {
            length = 1;
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
            minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
            minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
            minimum = 0x10000;
        }
        // The length is checked before the continuation bytes are read, so a sequence cut off at
        // the end of the text is invalid and nothing past the end is touched.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char cont = static_cast<unsigned char>(text[i + k]);
            valid = (cont & 0xC0) == 0x80;
            c = (c << 6) | (cont & 0x3F);
        }
        valid = valid && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (valid) {
            out += c;
            i += length;
        } else {
            out += static_cast<char32_t>(0xDC00 + b);
            // Only the one byte is given up, and the next is tried as a new start: C3 41 becomes
            // 0xDCC3 and then "A".
            ++i;
        }
    }
    return out;
}

} // namespace

// Characters outside the ranges and cases below come back unchanged, among them 0x130 and 0x131,
// the dotted capital and dotless small I, and the sharp s, whose capital form would need two
// letters. In the first range 0xC4 becomes 0xE4; 0xD7 is left out because it is the multiplication
// sign.
char32_t FoldCase(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
        return c + 0x20;
    if (alternatingCapital(c) || alternatingOddCapital(c))
        return c + 1;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0x531 && c <= 0x556)
        return c + 0x30;
    if (c >= 0x388 && c <= 0x38A)
        return c + 0x25;
    if (c >= 0x2160 && c <= 0x216F) // Roman numerals
        return c + 0x10;
    if (c >= 0x24B6 && c <= 0x24CF) // circled letters
        return c + 0x1A;
    switch (c) {
    case 0xB5: // micro sign
        // The Greek capital 0x39C folds to the same value, so the micro sign, the capital and the
        // small mu all match.
        return 0x3BC;
    case 0x178:
        return 0xFF;
    case 0x17F: // long s
        return 's';
    case 0x386:
        return 0x3AC;
    case 0x38C:
        return 0x3CC;
    case 0x38E:
    case 0x38F:
        return c + 0x3F;
    case 0x3C2: // final sigma
        return 0x3C3;
    case 0x212A: // Kelvin sign
        return 'k';
    case 0x212B: // Angstrom sign
        return 0xE5;
    default:
        return c;
    }
}

std::optional<std::size_t> FindNext(std::u32string_view text, std::size_t caretPos,
                                    std::u32string_view needle) {
    if (caretPos >= text.size())
        return std::nullopt;
    // Starting one behind the caret lets a repeated search move on from a match the caret stands
    // on. The search does not wrap round to the beginning.
    return search(text, caretPos + 1, needle, sameIgnoringCase);
}

std::optional<std::size_t> FindNext(std::u16string_view text, std::size_t caretPos,
                                    std::u16string_view needle) {
    if (caretPos >= text.size())
        return std::nullopt;
    // A caret on a whole pair skips both units, so with a pair at 0 the search starts at 2.
    const bool pair = isHighSurrogate(text[caretPos]) && caretPos + 1 < text.size() &&
                      isLowSurrogate(text[caretPos + 1]);
    return search(text, caretPos + (pair ? 2 : 1), needle, sameIgnoringCase16);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    const std::u32string left = decodeUtf8(a);
    const std::u32string right = decodeUtf8(b);
    // The four-iterator form also compares the lengths, counted in code points: the three-byte
    // Kelvin sign equals a one-byte "k", while a mere prefix is not equal.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), sameIgnoringCase);
}

bool AddToHistory(std::vector<std::string>& list, std::string_view text) {
    const bool known = std::any_of(list.begin(), list.end(), [text](const std::string& entry) {
        return EqualsIgnoreCase(entry, text);
    });
    // A known text keeps its old place and spelling; it is not moved to the front, where new
    // entries go.
    if (known)
        return false;
    list.insert(list.begin(), std::string(text));
    return true;
}

} // namespace kelvane
