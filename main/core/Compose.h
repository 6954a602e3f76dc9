// Composing a command line from a template and a file: the placeholders $1 to $4, their
// modifier lists and the file-name parts they stand for.
//
// Texts are byte strings in the locale's narrow encoding; positions are 0-based byte offsets
// and std::string::npos stands for "none".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// Windows: "\" and ":" delimit a path. Posix: "/" alone does; "\" and ":" are ordinary.
enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle NativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle NativePathStyle = PathStyle::Posix;
#endif

// The part of fileName that a modifier letter names (either case):
//   D  the folder without its final delimiter (a root such as C:\ or / keeps it)
//   E  the extension with its dot
//   F  the name without folder and extension
//   N  the name without folder
//   P  the folder with its final delimiter
// Any other letter names nothing (empty text).
std::string FileNamePart(std::string_view fileName, char letter, PathStyle style = NativePathStyle);

// text in double quotes when it holds a space (code 32), else text unchanged.
std::string QuoteFileName(std::string_view text);

// The lowest n from 1 to 4 for which "$n" occurs in text, pos its first occurrence;
// 0 with pos = npos when none occurs.
int FindPlaceholder(std::string_view text, std::size_t& pos);

// The first occurrence of "$" followed by the decimal number n, npos when absent.
std::size_t PlaceholderPos(std::string_view text, int n);

// Replaces the placeholder whose "$" stands at pos, with its modifier list, by the quoted
// file name or the quoted parts its list names. Returns the offset just behind the inserted
// text, where a search for further placeholders goes on.
std::size_t ExpandPlaceholder(std::string& text, std::size_t pos, std::string_view fileName,
                              PathStyle style = NativePathStyle);

// A span of a composed command line.
struct TextRange {
    std::size_t pos = 0;
    std::size_t length = 0;
};

struct InsertFileResult {
    std::string text;                 // the new command line
    bool placeholderLeft = false;     // a placeholder of the template is still to be filled
    std::vector<TextRange> fromFiles; // spans taken from file names, never placeholders
};

// Composes base with one file: fills every occurrence of the lowest placeholder, or, when
// there is none, appends the quoted file name and trims codes 0 to 32 from both ends.
// fromFiles marks spans of base that earlier files put there; they are never taken for
// placeholders.
InsertFileResult ComposeInsertFile(std::string_view base, std::string_view fileName,
                                   const std::vector<TextRange>& fromFiles = {},
                                   PathStyle style = NativePathStyle);

// The composition behind choosing a file, choosing a folder and dropping a file. It
// remembers which spans of the line it composed last came from files, so that a second
// file composed onto that same line does not fill a "$1" found in the first file's name.
class CmdlineComposer {
public:
    explicit CmdlineComposer(PathStyle style = NativePathStyle) : m_style(style) {}

    // commandMode: compose on activeCmd; else on cmdlineText, the command line's current
    // text. The caller puts result.text into the command line; after choose-and-run or a
    // drop it runs the line unless result.placeholderLeft.
    InsertFileResult InsertFile(bool commandMode, std::string_view activeCmd,
                                std::string_view cmdlineText, std::string_view fileName);

private:
    PathStyle m_style;
    std::string m_lastText;
    std::vector<TextRange> m_lastFromFiles;
};

// The name of a dropped file as composition receives it. The Windows build takes it through
// a buffer of 255 characters, so a longer path arrives cut to its first 254.
std::string DroppedFileName(std::string_view path);

} // namespace kelvane
