// The problems list's reading of an output line: the file, line and column that tag jump
// finds, and behind them the kind of the message as the tool wrote it ("error", "fatal
// error", "Warning", "note", ...) and its text.
#pragma once

#include "TagJump.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

// What the kind counts as. Other: a kind word the list knows but does not count ("remark",
// "info", "help"); Unknown: the tool wrote no kind.
enum class ProblemSeverity { Error, Warning, Note, Other, Unknown };

struct ProblemLine {
    std::string fileText;
    std::string lineText;
    std::string column;   // digits; empty when the message names none
    std::string kindText; // as written; empty when the tool wrote none
    ProblemSeverity severity = ProblemSeverity::Unknown;
    std::string text; // the message behind the place and the kind

    bool operator==(const ProblemLine&) const = default;
};

// A message that tag jump steps to (kind Message); no value for any other line. The kind is
// a known word (in any letter case), an optional code in brackets ("error[E0425]") or after a
// blank ("error C2065"), then ":"; the code then leads the text. make's report of a failed
// recipe is an error. Reads the line once, front to back.
std::optional<ProblemLine> ReadProblemLine(std::string_view line,
                                           MessageForms forms = NativeMessageForms);

} // namespace kelvane
