/*
 * Splits one line of tool output into place, kind and message text. ParseTagLine first decides
 * whether the line is a message and which file and line it names; ReadProblemLine then walks the
 * line again to find where that place ends. afterPlace strips the place and takes the column, and
 * readKind divides the remainder into severity and text. Arrow lines, quoted Python files and make
 * reports are tried after the plain place, in that order. The helpers fill one shared ProblemLine,
 * whose fileText must be set before afterPlace runs.
 */
#include "ProblemLine.h"

#include "LineScan.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvane {

namespace {

using namespace scan;

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Only a is folded, and only over ASCII letters, so lower must already be lower case and the
// locale plays no part. The lengths must agree too: "errors" does not match "error".
bool sameLetters(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

std::optional<ProblemSeverity> severityOf(std::string_view word) {
    // New entries must be in lower case, since sameLetters folds only the word from the line.
    static constexpr std::array<std::pair<std::string_view, ProblemSeverity>, 16> words{{
        {"error", ProblemSeverity::Error},
        {"fatal error", ProblemSeverity::Error},
        {"fatal", ProblemSeverity::Error},
        {"critical", ProblemSeverity::Error},
        {"panic", ProblemSeverity::Error},
        {"warning", ProblemSeverity::Warning},
        {"warn", ProblemSeverity::Warning},
        {"caution", ProblemSeverity::Warning},
        {"note", ProblemSeverity::Note},
        {"remark", ProblemSeverity::Other},
        {"info", ProblemSeverity::Other},
        {"information", ProblemSeverity::Other},
        {"hint", ProblemSeverity::Other},
        {"help", ProblemSeverity::Other},
        {"message", ProblemSeverity::Other},
        {"debug", ProblemSeverity::Other},
    }};
    for (const auto& [known, severity] : words)
        if (sameLetters(word, known))
            return severity;
    return std::nullopt;
}

// The kind word at the start of rest (blanks skipped), with its code and ":"; the text behind
// it goes to problem.text. Without a known kind the whole rest is the text.
void readKind(std::string_view rest, ProblemLine& problem) {
    rest = skipBlanks(rest);
    // Stored first, so that each early return below leaves the whole rest as the text and the
    // severity Unknown.
    problem.text = std::string(rest);
    std::size_t end = 0;
    while (end < rest.size() && isLetter(rest[end]))
        ++end;
    // "fatal error": two words.
    if (sameLetters(rest.substr(0, end), "fatal") && end + 1 < rest.size() && rest[end] == ' ' &&
        isLetter(rest[end + 1])) {
        std::size_t second = end + 1;
        while (second < rest.size() && isLetter(rest[second]))
            ++second;
        // In "fatal error C1083: x" end moves from 5 to 11; before any other second word it stays
        // behind "fatal".
        if (sameLetters(rest.substr(0, second), "fatal error"))
            end = second;
    }
    const std::string_view word = rest.substr(0, end);
    const auto severity = severityOf(word);
    if (!severity)
        return;
    std::string_view after = rest.substr(end);
    std::string_view code;
    if (startsWith(after, "[")) {
        const std::size_t close = after.find(']');
        if (close == std::string_view::npos)
            return;
        code = after.substr(1, close - 1);
        after.remove_prefix(close + 1);
    } else if (startsWith(after, " ") && after.size() > 1 && isLetter(after[1])) {
        // A code such as "C2065": letters and digits, at least one digit, then ":".
        std::size_t n = 1;
        bool digit = false;
        while (n < after.size() && (isLetter(after[n]) || isDigit(after[n]))) {
            digit = digit || isDigit(after[n]);
            ++n;
        }
        // Otherwise after still begins with the blank and fails the colon test below, so "error in
        // module: x" stays plain text without a kind.
        if (digit && n < after.size() && after[n] == ':') {
            code = after.substr(1, n - 1);
            after.remove_prefix(n);
        }
    }
    if (!startsWith(after, ":"))
        return;
    after = skipBlanks(after.substr(1));
    problem.kindText = std::string(word);
    problem.severity = *severity;
    // The code moves in front of the message: "error[E0425]: no value" gives the text "E0425: no
    // value".
    problem.text =
        code.empty() ? std::string(after) : std::string(code) + ": " + std::string(after);
}

// The place at the start of text, as file(line[,col])[ ]: or file:line[:col][:,]; the rest
// of the line behind it, or none when text does not begin with that shape.
std::optional<std::string_view> afterPlace(std::string_view text, ProblemLine& problem) {
    if (!startsWith(text, problem.fileText))
        return std::nullopt;
    std::string_view rest = text.substr(problem.fileText.size());
    if (startsWith(rest, "(")) {
        rest.remove_prefix(1 + leadingDigits(rest.substr(1)).size());
        if (startsWith(rest, ",")) {
            problem.column = std::string(leadingDigits(rest.substr(1)));
            rest.remove_prefix(1 + problem.column.size());
        }
        if (!startsWith(rest, ")"))
            return std::nullopt;
        rest.remove_prefix(1);
        // Drops just the blank, so that the next test removes the colon after both "):" and ") :".
        if (startsWith(rest, " :"))
            rest.remove_prefix(1);
        if (startsWith(rest, ":"))
            rest.remove_prefix(1);
        return rest;
    }
    if (!startsWith(rest, ":"))
        return std::nullopt;
    rest.remove_prefix(1 + leadingDigits(rest.substr(1)).size());
    if (startsWith(rest, ":")) {
        const std::string_view column = leadingDigits(rest.substr(1));
        const std::string_view behind = rest.substr(1 + column.size());
        // The digits count as a column only when the line ends there or ':' or ',' follows. In
        // "a.c:12:5: error" the column is 5; in "a.c:12:30 items" the 30 stays and becomes part of
        // the text.
        if (!column.empty() && (behind.empty() || behind[0] == ':' || behind[0] == ',')) {
            problem.column = std::string(column);
            rest = behind;
        }
    }
    if (startsWith(rest, ":") || startsWith(rest, ","))
        rest.remove_prefix(1);
    return rest;
}

} // namespace

std::optional<ProblemLine> ReadProblemLine(std::string_view line, MessageForms forms) {
    TagPlace place = ParseTagLine(line, forms);
    if (place.kind != TagLineKind::Message)
        return std::nullopt;
    ProblemLine problem;
    problem.fileText = std::move(place.fileText);
    problem.lineText = place.lineText.value_or(std::string());
    // Output with CRLF line ends would otherwise carry the carriage return into the text.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);

    // The classic rule keeps the blanks before the file in its text.
    const std::string_view text = forms == MessageForms::Classic ? line : skipBlanks(line);
    if (const auto rest = afterPlace(text, problem)) {
        readKind(*rest, problem);
        return problem;
    }
    for (const std::string_view arrow : {"--> ", "::: "}) {
        if (!startsWith(text, arrow))
            continue;
        // Once the arrow matches, the problem is returned whether or not a place follows; without
        // one its text is empty.
        if (const auto rest = afterPlace(skipBlanks(text.substr(arrow.size())), problem))
            readKind(*rest, problem);
        return problem;
    }
    constexpr std::string_view python = "File \"";
    if (startsWith(text, python)) {
        // File "name", line N, in function
        const std::size_t quoted = python.size() + problem.fileText.size() + 1;
        std::string_view rest = text.substr(std::min(quoted, text.size()));
        rest.remove_prefix(std::min(rest.size(), std::string_view(", line ").size()));
        rest.remove_prefix(leadingDigits(rest).size());
        if (startsWith(rest, ","))
            rest.remove_prefix(1);
        problem.text = std::string(skipBlanks(rest));
        return problem;
    }
    // make: "prog: *** [file:line: target] Error N": a failed recipe. The text is the
    // report from its bracket on; "Error" behind the bracket makes it an error.
    const std::size_t stars = text.find("*** ");
    // For "make: *** [Makefile:3: all] Error 2" the report is "[Makefile:3: all] Error 2"; a line
    // without the stars is kept whole.
    const std::string_view report = stars == std::string_view::npos ? text : text.substr(stars + 4);
    problem.text = std::string(report);
    const std::size_t close = report.find(']');
    if (close != std::string_view::npos &&
        startsWith(skipBlanks(report.substr(close + 1)), "Error")) {
        problem.kindText = "Error";
        problem.severity = ProblemSeverity::Error;
    }
    return problem;
}

} // namespace kelvane
