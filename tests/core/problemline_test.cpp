/*
 * Feeds single lines of tool output to ReadProblemLine and compares the whole ProblemLine that
 * comes back. One table holds lines that must be read, with each expected place, kind word,
 * severity and text; a second list holds lines that must give no result. The MessageForms argument
 * picks the accepted layouts, so both tests also cover the classic forms beside the POSIX ones.
 * The calls share no state.
 */
#include "ProblemLine.h"

#include <gtest/gtest.h>

#include <string>

using kelvane::MessageForms;
using kelvane::ProblemLine;
using kelvane::ProblemSeverity;
using kelvane::ReadProblemLine;

namespace {

// The braces of expected follow the order file, line, column, kind word, severity, text. Line and
// column are strings, and an absent part is "" rather than zero.
struct Case {
    const char* line;
    ProblemLine expected;
    // Rows without a third item are read with the POSIX forms; the classic rows name theirs.
    MessageForms forms = MessageForms::Posix;
};

} // namespace

TEST(ProblemLine, ReadsThePlaceTheKindAndTheText) {
    using enum ProblemSeverity;
    // The kind word keeps the tool's spelling while the severity is normalised: "fatal error"
    // gives Error, "remark" gives Other, and no kind gives Unknown. A code moves to the front of
    // the text, so "error[E0425]: cannot find value" becomes kind "error" and text "E0425: cannot
    // find value".
    const Case cases[] = {
        {"bad.c:3:12: error: 'y' undeclared here",
         {"bad.c", "3", "12", "error", Error, "'y' undeclared here"}},
        {"src/a.cc:7:1: warning: unused variable 'x' [-Wunused-variable]",
         {"src/a.cc", "7", "1", "warning", Warning, "unused variable 'x' [-Wunused-variable]"}},
        {"a.h:2:3: note: declared here", {"a.h", "2", "3", "note", Note, "declared here"}},
        {"x.c:1:1: fatal error: y.h: No such file",
         {"x.c", "1", "1", "fatal error", Error, "y.h: No such file"}},
        {"x.c:9: Warning: odd", {"x.c", "9", "", "Warning", Warning, "odd"}},
        {"x.c:9:remark: fine", {"x.c", "9", "", "remark", Other, "fine"}},
        // No kind: shown as the tool wrote it, all of it text.
        {"main.c:3: undefined reference to `f'",
         {"main.c", "3", "", "", Unknown, "undefined reference to `f'"}},
        {"notes.txt:12:the plan: later", {"notes.txt", "12", "", "", Unknown, "the plan: later"}},
        {"grep.c:40:    int errors: 1;", {"grep.c", "40", "", "", Unknown, "int errors: 1;"}},
        {"a.c:5", {"a.c", "5", "", "", Unknown, ""}},
        {"a.c:5:6", {"a.c", "5", "6", "", Unknown, ""}},
        {"a.c:5,", {"a.c", "5", "", "", Unknown, ""}},
        {"a.c:5: errors: 3", {"a.c", "5", "", "", Unknown, "errors: 3"}},
        {"a.c:5: error", {"a.c", "5", "", "", Unknown, "error"}},
        {"a.c:5: error[E1 : x", {"a.c", "5", "", "", Unknown, "error[E1 : x"}},
        // Codes lead the text.
        {"foo.c(12): error C2065: 'x': undeclared",
         {"foo.c", "12", "", "error", Error, "C2065: 'x': undeclared"}},
        {"foo.c(12,5) : warning C4996: old",
         {"foo.c", "12", "5", "warning", Warning, "C4996: old"}},
        {"lib.rs:3:5: error[E0425]: cannot find value",
         {"lib.rs", "3", "5", "error", Error, "E0425: cannot find value"}},
        {"   indented.c:4: ERROR: loud", {"indented.c", "4", "", "ERROR", Error, "loud"}},
        {"win.c:4: error: crlf\r", {"win.c", "4", "", "error", Error, "crlf"}},
        // The other forms tag jump steps to.
        {"  --> src/main.rs:2:5", {"src/main.rs", "2", "5", "", Unknown, ""}},
        {"  File \"t.py\", line 3, in <module>", {"t.py", "3", "", "", Unknown, "in <module>"}},
        {"make: *** [Makefile:5: all] Error 1",
         {"Makefile", "5", "", "Error", Error, "[Makefile:5: all] Error 1"}},
        {"make[2]: *** [sub/Makefile:9: x.o] Error 2",
         {"sub/Makefile", "9", "", "Error", Error, "[sub/Makefile:9: x.o] Error 2"}},
        // The classic forms keep blanks before the file.
        {" foo.c(3): error: e", {" foo.c", "3", "", "error", Error, "e"}, MessageForms::Classic},
        {"foo.c(3,4) : note: n", {"foo.c", "3", "4", "note", Note, "n"}, MessageForms::Classic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto problem = ReadProblemLine(c.line, c.forms);
        // Must be ASSERT: the next line dereferences the result, which is empty for an unread
        // line.
        ASSERT_TRUE(problem);
        EXPECT_EQ(*problem, c.expected);
    }
}

// Near misses: a name without a line number, a time of day, a source excerpt, and a number that is
// not numeric.
TEST(ProblemLine, LinesThatAreNoMessageAreNotListed) {
    for (const char* line : {"", "hello", "bad.c: In function 'main':",
                             "In file included from a.c:3:", "    3 | int x = y;",
                             "12:30:01 started", "gcc: error: no input files", "foo.c(abc): x"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(ReadProblemLine(line, MessageForms::Posix));
    }
    // The classic forms want the line number in parentheses, so a colon place is no message to
    // them.
    EXPECT_FALSE(ReadProblemLine("Makefile:12: missing separator", MessageForms::Classic));
}
