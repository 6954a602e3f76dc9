/*
 * Puts a file name into a command line, filling the lowest-numbered placeholder or appending the
 * name when there is none. InsertFile picks the base text and the spans that still hold for it,
 * ComposeInsertFile finds the free placeholders and has expandAt replace them one by one, and
 * FileNamePart cuts out the parts a modifier list asks for. The spans that came from file names
 * are moved along with each edit, so a "$2" inside one file's name is not filled by the next file.
 */
#include "Compose.h"

#include "CodePage.h"

#include <algorithm>
#include <utility>

namespace kelvane {

namespace {

constexpr std::size_t npos = std::string::npos;

// A byte that starts a double-byte character of the ANSI code page; its second byte may
// look like "\" or "." and must not be taken for one. UTF-8 has no such bytes.
bool isDelimiter(char c, PathStyle style) {
    if (style == PathStyle::Windows)
        return c == '\\' || c == ':';
    return c == '/';
}

// Where the delimiters and dots of a file name stand, single-byte characters only.
struct NameLayout {
    std::size_t lastDelimiter = npos;      // L
    bool delimiterBeforeLast = false;      // the character before L is a delimiter
    std::size_t lastDotOrDelimiter = npos; // K
};

// One pass from the front, because only there is it certain which byte starts a character. For
// C:\a.b\c in Windows style both L and K end up at 6, the last backslash: the dot at 4 belongs to
// a folder. A lead byte at the very end has no partner and is treated as a single character.
NameLayout layoutOf(std::string_view name, PathStyle style) {
    NameLayout layout;
    bool previousIsDelimiter = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (isLeadByte(static_cast<unsigned char>(c)) && i + 1 < name.size()) {
            ++i;
            previousIsDelimiter = false;
            continue;
        }
        const bool delimiter = isDelimiter(c, style);
        if (delimiter) {
            layout.lastDelimiter = i;
            layout.delimiterBeforeLast = previousIsDelimiter;
        }
        if (delimiter || c == '.')
            layout.lastDotOrDelimiter = i;
        previousIsDelimiter = delimiter;
    }
    return layout;
}

std::string_view nameOnly(std::string_view name, const NameLayout& layout) {
    return layout.lastDelimiter == npos ? name : name.substr(layout.lastDelimiter + 1);
}

// Cuts at the last dot, so "a.tar.gz" gives "a.tar" and ".profile" gives an empty text.
std::string_view baseNameOf(std::string_view nameOnly) {
    std::size_t lastDot = npos;
    for (std::size_t i = 0; i < nameOnly.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(nameOnly[i])) && i + 1 < nameOnly.size())
            ++i;
        else if (nameOnly[i] == '.')
            lastDot = i;
    }
    return lastDot == npos ? nameOnly : nameOnly.substr(0, lastDot);
}

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool insideAny(std::size_t pos, const std::vector<TextRange>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [pos](const TextRange& r) {
        return pos >= r.pos && pos < r.pos + r.length;
    });
}

// "$n" at pos with both characters outside the spans that came from files.
std::size_t findFreeOccurrence(std::string_view text, std::string_view needle, std::size_t from,
                               const std::vector<TextRange>& fromFiles) {
    for (std::size_t pos = text.find(needle, from); pos != npos; pos = text.find(needle, pos + 1)) {
        // Both characters are tested because a span may end between them: a file name ending in
        // "$" followed by a "1" of the template is no placeholder.
        if (!insideAny(pos, fromFiles) && !insideAny(pos + 1, fromFiles))
            return pos;
    }
    return npos;
}

int findFreePlaceholder(std::string_view text, const std::vector<TextRange>& fromFiles,
                        std::size_t& pos) {
    // The number decides, not the position: "$2 $1" gives 1 with pos 3.
    for (int n = 1; n <= 4; ++n) {
        const std::string needle = "$" + std::to_string(n);
        pos = findFreeOccurrence(text, needle, 0, fromFiles);
        if (pos != npos)
            return n;
    }
    pos = npos;
    return 0;
}

// Follows an edit at pos that replaced removed bytes by inserted ones: spans behind it move,
// and what an unterminated modifier list swallowed of a span is gone.
void shiftRanges(std::vector<TextRange>& ranges, std::size_t pos, std::size_t removed,
                 std::size_t inserted) {
    std::vector<TextRange> kept;
    for (const TextRange& r : ranges) {
        const std::size_t end = r.pos + r.length;
        if (end <= pos) {
            kept.push_back(r);
        } else if (end > pos + removed) {
            // Only the tail of a span that the removed piece reaches into survives. With pos 0, 6
            // bytes removed and 3 inserted, the span {4, 5} becomes {3, 3}. As begin is at least
            // pos + removed, the unsigned subtraction below cannot wrap.
            const std::size_t begin = std::max(r.pos, pos + removed);
            kept.push_back({begin - removed + inserted, end - begin});
        }
    }
    ranges = std::move(kept);
}

bool isTrimmed(char c) {
    // Without the cast, bytes from 128 up would be negative where char is signed, and the ends of
    // non-ASCII names would be trimmed.
    return static_cast<unsigned char>(c) <= 32;
}

// The part of a span that lies within [first, last), re-based to first; empty when none.
TextRange clipRange(const TextRange& r, std::size_t first, std::size_t last) {
    const std::size_t begin = std::max(r.pos, first);
    const std::size_t end = std::min(r.pos + r.length, last);
    return begin < end ? TextRange{begin - first, end - begin} : TextRange{0, 0};
}

// ExpandPlaceholder; listAllowed false when a "(" behind the placeholder came from a file.
std::size_t expandAt(std::string& text, std::size_t pos, std::string_view fileName, PathStyle style,
                     bool listAllowed) {
    std::string replacement(fileName);
    std::size_t end = pos + 2;
    if (listAllowed && end < text.size() && text[end] == '(') {
        ++end;
        replacement.clear();
        // The list is read byte by byte up to ")" or, without one, to the end of the text.
        while (end < text.size()) {
            const char c = text[end++];
            if (c == ')')
                break;
            replacement += FileNamePart(fileName, c, style);
        }
    }
    // The parts are joined first and quoted as one, so $1(PF) stays a single argument when the
    // folder holds a space. A list that names nothing leaves an empty text, and the placeholder
    // simply vanishes.
    const std::string inserted = QuoteFileName(replacement);
    text.replace(pos, std::min(end, text.size()) - pos, inserted);
    return pos + inserted.size();
}

} // namespace

std::string FileNamePart(std::string_view fileName, char letter, PathStyle style) {
    const NameLayout layout = layoutOf(fileName, style);
    const std::size_t folderLength = layout.lastDelimiter == npos ? 0 : layout.lastDelimiter + 1;
    switch (upperAscii(letter)) {
    case 'D': {
        std::size_t length = folderLength;
        const char delimiter = style == PathStyle::Windows ? '\\' : '/';
        if (layout.lastDelimiter != npos && fileName[layout.lastDelimiter] == delimiter &&
            layout.lastDelimiter > 0 && !layout.delimiterBeforeLast)
            --length;
        return std::string(fileName.substr(0, length));
    }
    case 'E':
        // K on a delimiter means that no dot follows the folder, so "a.b/c" has no extension in
        // Posix style.
        if (layout.lastDotOrDelimiter != npos && fileName[layout.lastDotOrDelimiter] == '.')
            return std::string(fileName.substr(layout.lastDotOrDelimiter));
        return {};
    case 'F':
        return std::string(baseNameOf(nameOnly(fileName, layout)));
    case 'N':
        return std::string(nameOnly(fileName, layout));
    case 'P':
        return std::string(fileName.substr(0, folderLength));
    default:
        return {};
    }
}

std::string QuoteFileName(std::string_view text) {
    if (text.find(' ') == npos)
        return std::string(text);
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

int FindPlaceholder(std::string_view text, std::size_t& pos) {
    return findFreePlaceholder(text, {}, pos);
}

// Matches digits as text, so looking for 1 also finds the start of "$12".
std::size_t PlaceholderPos(std::string_view text, int n) {
    return text.find("$" + std::to_string(n));
}

std::size_t ExpandPlaceholder(std::string& text, std::size_t pos, std::string_view fileName,
                              PathStyle style) {
    // No spans are known here, so a "(" directly behind the placeholder opens a list.
    return expandAt(text, pos, fileName, style, true);
}

InsertFileResult ComposeInsertFile(std::string_view base, std::string_view fileName,
                                   const std::vector<TextRange>& fromFiles, PathStyle style) {
    InsertFileResult result;
    result.text = std::string(base);
    result.fromFiles = fromFiles;

    std::size_t pos = npos;
    // The number is chosen once, from the base. "$1 $2" with a.txt becomes "a.txt $2", and the
    // "$2" waits for the next file.
    const int n = findFreePlaceholder(base, fromFiles, pos);
    if (n == 0) {
        const std::string quoted = QuoteFileName(fileName);
        const std::string joined = result.text + " " + quoted;
        std::size_t first = 0;
        std::size_t last = joined.size();
        while (first < last && isTrimmed(joined[first]))
            ++first;
        while (last > first && isTrimmed(joined[last - 1]))
            --last;
        result.text = joined.substr(first, last - first);
        result.fromFiles.clear();
        std::vector<TextRange> spans = fromFiles;
        // Spans are first placed in the untrimmed line, then clipped to what the trimming leaves.
        // An empty base with a.txt gives " a.txt" and the span {1, 5}, which becomes {0, 5} once
        // the space is gone.
        spans.push_back({joined.size() - quoted.size(), quoted.size()});
        for (const TextRange& r : spans) {
            const TextRange clipped = clipRange(r, first, last);
            if (clipped.length > 0)
                result.fromFiles.push_back(clipped);
        }
    } else {
        const std::string needle = "$" + std::to_string(n);
        while (pos != npos) {
            const std::size_t lengthBefore = result.text.size();
            // The test for the list runs on the text and spans as they are before the edit, since
            // arguments are evaluated before the call.
            const std::size_t end =
                expandAt(result.text, pos, fileName, style, !insideAny(pos + 2, result.fromFiles));
            const std::size_t inserted = end - pos;
            // Worked out from the lengths, as a modifier list may be of any size. "ed $1" with
            // a.txt grows from 5 to 8 bytes with 5 inserted, so 2 were removed.
            const std::size_t removed = lengthBefore + inserted - result.text.size();
            // Must come before the new span is added, or that span would be shifted or cut by its
            // own edit.
            shiftRanges(result.fromFiles, pos, removed, inserted);
            if (inserted > 0)
                result.fromFiles.push_back({pos, inserted});
            // Going on from end keeps the inserted name from being searched, so the loop ends even
            // if the name holds the same placeholder.
            pos = findFreeOccurrence(result.text, needle, end, result.fromFiles);
        }
    }
    std::size_t left = npos;
    result.placeholderLeft = findFreePlaceholder(result.text, result.fromFiles, left) != 0;
    return result;
}

InsertFileResult CmdlineComposer::InsertFile(bool commandMode, std::string_view activeCmd,
                                             std::string_view cmdlineText,
                                             std::string_view fileName) {
    const std::string_view base = commandMode ? activeCmd : cmdlineText;
    // Spans from earlier files hold only while the line is the one composed last.
    const bool sameLine = !commandMode && cmdlineText == m_lastText;
    // With "cmp $1 $2" and a first file "a$2.txt", the line is "cmp a$2.txt $2" with the span {4,
    // 7}, so the second file fills only the last "$2". If the user has edited the line, the
    // comparison fails and the positions are dropped, as they may no longer fit.
    InsertFileResult result = ComposeInsertFile(
        base, fileName, sameLine ? m_lastFromFiles : std::vector<TextRange>{}, m_style);
    m_lastText = result.text;
    m_lastFromFiles = result.fromFiles;
    return result;
}

std::string DroppedFileName(std::string_view path) {
#ifdef _WIN32
    constexpr std::size_t maxLength = 254;
    if (path.size() > maxLength) {
        std::size_t length = 0;
        // Never end the name on the first byte of a double-byte character.
        while (length < maxLength) {
            // With 253 single bytes and then a double-byte character, the step of 2 would reach
            // 255, so the name ends at 253.
            const std::size_t step = isLeadByte(static_cast<unsigned char>(path[length])) ? 2 : 1;
            if (length + step > maxLength)
                break;
            length += step;
        }
        return std::string(path.substr(0, length));
    }
#endif
    return std::string(path);
}

} // namespace kelvane
