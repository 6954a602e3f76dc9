// The tag jump's reading of an output line and the editor's arguments built from it, on any
// bytes. Beyond crashes and undefined behaviour it checks that the file text taken from the
// line always lands whole in one argument, and that the command line given to a Windows
// editor splits back into exactly the arguments.
//
// The input is an output line; when it holds a line break, what comes before the first one is
// the editor template and the rest the line.
#include "ArgSplit.h"
#include "TagJump.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kelvane;

void check(bool condition) {
    if (!condition)
        std::abort();
}

void checkJoinSplitsBack(const std::vector<std::string>& args) {
    check(SplitCommandLine(JoinCommandLine(args)) == args);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineBreak = input.find('\n');
    const std::string_view line =
        lineBreak == std::string_view::npos ? input : input.substr(lineBreak + 1);

    for (const MessageForms forms : {MessageForms::Classic, MessageForms::Posix}) {
        const TagPlace place = ParseTagLine(line, forms);
        if (line.empty())
            continue;
        // A fixed template: the file text is exactly the third argument.
        const auto args = TagJumpCommand("ed +$L $F", line, TemplateCase::Keep, forms, "/w");
        check(args && args->size() == 3 && (*args)[0] == "ed");
        check((*args)[2] == (forms == MessageForms::Posix ? AbsoluteFileText(place.fileText, "/w")
                                                          : place.fileText));
        checkJoinSplitsBack(*args);
    }

    // A template from the input: as many arguments as it splits into, whatever the line holds.
    if (lineBreak != std::string_view::npos && lineBreak > 0 && !line.empty()) {
        const std::string_view templ = input.substr(0, lineBreak);
        const auto args = TagJumpCommand(templ, line, TemplateCase::Upper, MessageForms::Posix);
        // Upper-casing the template changes no quote, blank or backslash.
        check(args && args->size() == SplitCommandLine(templ).size());
        checkJoinSplitsBack(*args);
    }
    return 0;
}
