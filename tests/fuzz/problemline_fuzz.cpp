// The problems list's reading of an output line, on any bytes. Beyond crashes and undefined
// behaviour it checks that it lists exactly the lines that tag jump steps to, with tag jump's
// file and line, and that everything it takes is a piece of the line.
#include "ProblemLine.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace kelvane;

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    for (const MessageForms forms : {MessageForms::Classic, MessageForms::Posix}) {
        const TagPlace place = ParseTagLine(line, forms);
        const auto problem = ReadProblemLine(line, forms);
        check(problem.has_value() == (place.kind == TagLineKind::Message));
        if (!problem)
            continue;
        check(problem->fileText == place.fileText);
        check(problem->lineText == place.lineText.value_or(""));
        check(problem->kindText.empty() == (problem->severity == ProblemSeverity::Unknown));
        check(line.find(problem->kindText) != std::string_view::npos);
        check(problem->column.size() < size && problem->text.size() <= size + 2);
    }
    return 0;
}
