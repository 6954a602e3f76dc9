// Find next in a result pane, and the search-text history of the find dialog.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// The letter c in its case-folded form (one character stays one character): Latin, Greek,
// Cyrillic, Armenian and full-width letters, and a few symbols that are letters in disguise.
// Everything else is returned unchanged.
char32_t FoldCase(char32_t c);

// Find next: searches text for needle, ignoring letter case, from one character after the
// caret to the end (no wrap), and returns where the match begins; nothing when there is
// none or needle is empty. A match that begins at the caret is thus never found again.
// Positions count characters of the text as given:
// - UTF-32: one position per character;
// - UTF-16: one position per code unit, as a text editor's cursor counts them; a surrogate
//   pair is one character, so the search starts two units on when the caret is on one.
std::optional<std::size_t> FindNext(std::u32string_view text, std::size_t caretPos,
                                    std::u32string_view needle);
std::optional<std::size_t> FindNext(std::u16string_view text, std::size_t caretPos,
                                    std::u16string_view needle);

// a and b (UTF-8; invalid bytes compare as themselves) are equal when letter case is ignored.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The find dialog's history, newest first: text goes in as the first entry unless an entry
// equals it when letter case is ignored; then the list is left as it is. True when inserted.
bool AddToHistory(std::vector<std::string>& list, std::string_view text);

} // namespace kelvane
