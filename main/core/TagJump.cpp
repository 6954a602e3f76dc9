#include "TagJump.h"

#include "ArgSplit.h"
#include "CodePage.h"
#include "LineScan.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelvane {

namespace {

using namespace scan;

// ASCII a to z become A to Z; a double-byte character is left whole.
std::string upperAscii(std::string_view text) {
    std::string upper(text);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(upper[i]);
        if (isLeadByte(c))
            ++i;
        else if (c >= 'a' && c <= 'z')
            upper[i] = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// Where a placeholder stands in the template's arguments.
struct Spot {
    std::size_t arg;
    std::size_t pos;

    auto operator<=>(const Spot&) const = default;
};

struct Placeholder {
    Spot at;
    std::string_view text;
};

// The first "$" followed by letter in either case, in the arguments' order.
std::optional<Spot> findPlaceholder(const std::vector<std::string>& args, char letter) {
    const char lower = static_cast<char>(letter - 'A' + 'a');
    for (std::size_t arg = 0; arg < args.size(); ++arg) {
        const std::string& text = args[arg];
        for (std::size_t pos = text.find('$'); pos != std::string::npos;
             pos = text.find('$', pos + 1)) {
            if (pos + 1 < text.size() && (text[pos + 1] == letter || text[pos + 1] == lower))
                return Spot{arg, pos};
        }
    }
    return std::nullopt;
}

// "C:\" or "C:/" at the start of a name.
bool hasDriveLetter(std::string_view name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return name.size() >= 3 && letter(name[0]) && name[1] == ':' &&
           (name[2] == '\\' || name[2] == '/');
}

// The rule of the original platform: what precedes the first "(", and the digits after it.
TagPlace classicPlace(std::string_view line) {
    TagPlace place;
    const std::size_t paren = line.find('(');
    place.fileText = std::string(line.substr(0, paren));
    if (paren != std::string_view::npos)
        place.lineText = std::string(leadingDigits(line.substr(paren + 1)));
    return place;
}

// file(line) or file(line,col) followed by ":" (after one blank at most). The file holds no
// ":" but a drive letter's, so "main.c:3: call to f(2): bad" is not taken for it.
std::optional<TagPlace> parenMessage(std::string_view text) {
    const std::size_t paren = text.find('(');
    if (paren == 0 || paren == std::string_view::npos)
        return std::nullopt;
    const std::string_view file = text.substr(0, paren);
    const std::size_t colon = file.find(':', hasDriveLetter(file) ? 2 : 0);
    if (colon != std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(paren + 1);
    const std::string_view line = leadingDigits(rest);
    if (line.empty())
        return std::nullopt;
    rest.remove_prefix(line.size());
    if (!rest.empty() && rest[0] == ',') {
        const std::string_view column = leadingDigits(rest.substr(1));
        if (column.empty())
            return std::nullopt;
        rest.remove_prefix(1 + column.size());
    }
    if (!startsWith(rest, ")"))
        return std::nullopt;
    rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == ' ')
        rest.remove_prefix(1);
    if (!startsWith(rest, ":"))
        return std::nullopt;
    return TagPlace{std::string(file), std::string(line), TagLineKind::Message};
}

// file:line[:col] with the file at the start of text: the first ":" followed by digits and
// then by ":", "," or the end. terminators limits what may follow the line number.
std::optional<TagPlace> colonMessage(std::string_view text, TagLineKind kind,
                                     std::string_view terminators = ":,") {
    // Each colon is looked at once, and the digits after it: the time grows with the line.
    for (std::size_t colon = 0; colon < text.size(); ++colon) {
        if (text[colon] != ':')
            continue;
        const std::string_view rest = text.substr(colon + 1);
        // A "tool: text" line names no file at its start; neither does a clock time. The
        // file ends before the first ": " (or ":\t").
        if (!rest.empty() && isBlank(rest[0]))
            return std::nullopt;
        const std::string_view file = text.substr(0, colon);
        const std::string_view line = leadingDigits(rest);
        if (line.empty())
            continue;
        const std::string_view after = text.substr(colon + 1 + line.size());
        const bool ends =
            after.empty() || after == "\r" || terminators.find(after[0]) != std::string_view::npos;
        if (!ends)
            continue;
        if (file.empty() || leadingDigits(file).size() == file.size())
            return std::nullopt;
        return TagPlace{std::string(file), std::string(line), kind};
    }
    return std::nullopt;
}

// Python's traceback entry: File "name", line N
std::optional<TagPlace> pythonMessage(std::string_view text) {
    constexpr std::string_view intro = "File \"";
    if (!startsWith(text, intro))
        return std::nullopt;
    text.remove_prefix(intro.size());
    const std::size_t quote = text.find('"');
    if (quote == 0 || quote == std::string_view::npos)
        return std::nullopt;
    const std::string_view file = text.substr(0, quote);
    std::string_view rest = text.substr(quote + 1);
    constexpr std::string_view lineWord = ", line ";
    if (!startsWith(rest, lineWord))
        return std::nullopt;
    const std::string_view line = leadingDigits(rest.substr(lineWord.size()));
    if (line.empty())
        return std::nullopt;
    return TagPlace{std::string(file), std::string(line), TagLineKind::Message};
}

// make's report of a failed recipe: "make: *** [Makefile:5: all] Error 1" (also "make[2]:").
std::optional<TagPlace> makeMessage(std::string_view text) {
    // The program's name holds no blank: the marker's blank is the line's first.
    constexpr std::string_view marker = ": *** [";
    const std::size_t blank =
        static_cast<std::size_t>(std::find_if(text.begin(), text.end(), isBlank) - text.begin());
    if (blank == text.size() || blank < 2 || !startsWith(text.substr(blank - 1), marker))
        return std::nullopt;
    std::string_view target = text.substr(blank - 1 + marker.size());
    target = target.substr(0, target.find(']'));
    return colonMessage(target, TagLineKind::Message, ":");
}

// gcc's include chain, which says where the next message was included from.
std::optional<TagPlace> includeContext(std::string_view line, std::string_view text) {
    constexpr std::string_view first = "In file included from ";
    constexpr std::string_view next = "from ";
    if (startsWith(text, first))
        return colonMessage(text.substr(first.size()), TagLineKind::Context);
    // The later lines of the chain are indented under the first.
    if (text.size() < line.size() && startsWith(text, next))
        return colonMessage(text.substr(next.size()), TagLineKind::Context);
    return std::nullopt;
}

std::optional<TagPlace> posixMessage(std::string_view line) {
    const std::string_view text = skipBlanks(line);
    if (text.empty())
        return std::nullopt;
    if (auto place = parenMessage(text))
        return place;
    if (auto place = pythonMessage(text))
        return place;
    if (auto place = makeMessage(text))
        return place;
    if (auto place = includeContext(line, text))
        return place;
    for (const std::string_view arrow : {"--> ", "::: "}) {
        if (startsWith(text, arrow))
            return colonMessage(skipBlanks(text.substr(arrow.size())), TagLineKind::Message);
    }
    return colonMessage(text, TagLineKind::Message);
}

} // namespace

TagPlace ParseTagLine(std::string_view line, MessageForms forms) {
    if (forms == MessageForms::Posix) {
        if (auto place = posixMessage(line))
            return *place;
        return classicPlace(line);
    }
    // The classic rule reads every line alike; a line counts as a message when it has the
    // shape of one.
    TagPlace place = classicPlace(line);
    if (parenMessage(skipBlanks(line)))
        place.kind = TagLineKind::Message;
    return place;
}

std::string AbsoluteFileText(std::string_view fileText, std::string_view folder) {
    if (fileText.empty() || folder.empty() || fileText[0] == '/' || hasDriveLetter(fileText))
        return std::string(fileText);
    while (startsWith(fileText, "./") && fileText.size() > 2)
        fileText.remove_prefix(2);
    std::string path(folder);
    if (path.back() != '/')
        path += '/';
    path += fileText;
    return path;
}

std::optional<std::vector<std::string>>
TagJumpCommand(std::string_view editorCmd, std::string_view line, TemplateCase templateCase,
               MessageForms forms, std::string_view folder) {
    if (editorCmd.empty() || line.empty())
        return std::nullopt;
    std::vector<std::string> args = SplitCommandLine(
        templateCase == TemplateCase::Upper ? upperAscii(editorCmd) : std::string(editorCmd));
    TagPlace place = ParseTagLine(line, forms);
    if (forms == MessageForms::Posix)
        place.fileText = AbsoluteFileText(place.fileText, folder);

    // Both placeholders are looked up before either is replaced, so that a "$L" in a file
    // name is left as it is. The later one is replaced first: the earlier one keeps its place.
    std::vector<Placeholder> found;
    if (const auto f = findPlaceholder(args, 'F'))
        found.push_back({*f, place.fileText});
    if (place.lineText) {
        if (const auto l = findPlaceholder(args, 'L'))
            found.push_back({*l, *place.lineText});
    }
    if (found.size() == 2 && found[0].at < found[1].at)
        std::swap(found[0], found[1]);
    for (const Placeholder& p : found)
        args[p.at.arg].replace(p.at.pos, 2, p.text);
    return args;
}

} // namespace kelvane
