#include "TagJump.h"

#include "ArgSplit.h"
#include "CoreError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using kelvane::AbsoluteFileText;
using kelvane::MessageForms;
using kelvane::ParseTagLine;
using kelvane::RunEditor;
using kelvane::TagJumpCommand;
using kelvane::TagLineKind;
using kelvane::TagPlace;
using kelvane::TemplateCase;

namespace {

using Args = std::vector<std::string>;

struct TagCase {
    std::string templ;
    std::string line;
    Args expected;
};

// The template rules, with the classic reading of the line.
void checkTable(const std::vector<TagCase>& cases, TemplateCase templateCase) {
    for (const TagCase& c : cases) {
        const std::optional<Args> command =
            TagJumpCommand(c.templ, c.line, templateCase, MessageForms::Classic);
        ASSERT_TRUE(command.has_value()) << c.templ << " | " << c.line;
        EXPECT_EQ(*command, c.expected) << c.templ << " | " << c.line;
    }
}

TEST(TagJumpTest, UpperCasedTemplate) {
    checkTable(
        {
            {R"(C:\EDIT\ED.EXE $F -J$L)",
             "foo.c(123): error: undeclared identifier",
             {R"(C:\EDIT\ED.EXE)", "foo.c", "-J123"}},
            {R"(c:\edit\ed.exe $f /l$l)",
             R"(src\main.c(45,7): warning)",
             {R"(C:\EDIT\ED.EXE)", R"(src\main.c)", "/L45"}},
            // The whole line is the file text, one argument.
            {R"(C:\EDIT\ED.EXE $F -J$L)",
             "Makefile:12: missing separator",
             {R"(C:\EDIT\ED.EXE)", "Makefile:12: missing separator", "-J$L"}},
            // An empty file text is still an argument of its own.
            {R"(C:\EDIT\ED.EXE $F -J$L)", "(12) note", {R"(C:\EDIT\ED.EXE)", "", "-J12"}},
            {R"(C:\EDIT\ED.EXE $F -J$L)", "foo.c(abc)", {R"(C:\EDIT\ED.EXE)", "foo.c", "-J"}},
            {R"(C:\EDIT\ED.EXE $F $F)", "foo.c(1)", {R"(C:\EDIT\ED.EXE)", "foo.c", "$F"}},
            {R"(C:\EDIT\ED.EXE)", "foo.c(1)", {R"(C:\EDIT\ED.EXE)"}},
            // The inserted texts keep their case.
            {R"(c:\ed "$f" -j$l)",
             R"(  My src\Main.c(7))",
             {R"(C:\ED)", R"(  My src\Main.c)", "-J7"}},
        },
        TemplateCase::Upper);
}

TEST(TagJumpTest, TemplateKeptAsTyped) {
    checkTable(
        {
            {"/usr/bin/vim +$l $f",
             "src/main.c(45,7): warning",
             {"/usr/bin/vim", "+45", "src/main.c"}},
            {"/opt/Ed/ed $F -J$L",
             "foo.c(123): error: undeclared identifier",
             {"/opt/Ed/ed", "foo.c", "-J123"}},
            {"/opt/Ed/ed $f -j$l",
             "Makefile:12: missing separator",
             {"/opt/Ed/ed", "Makefile:12: missing separator", "-j$l"}},
            {"/opt/Ed/ed $F -J$L", "(12) note", {"/opt/Ed/ed", "", "-J12"}},
            {"/opt/Ed/ed $F -J$L", "foo.c(abc)", {"/opt/Ed/ed", "foo.c", "-J"}},
            {"/opt/Ed/ed $F $f", "foo.c(1)", {"/opt/Ed/ed", "foo.c", "$f"}},
            {"/opt/Ed/ed", "foo.c(1)", {"/opt/Ed/ed"}},
            {"/opt/Ed/ed $F -J$L", "  foo.c(3)", {"/opt/Ed/ed", "  foo.c", "-J3"}},
            // Quotes in the template group its own text; they are not needed around "$F".
            {"/opt/Ed/ed \"$F\" +$L", "my file.c(7): note", {"/opt/Ed/ed", "my file.c", "+7"}},
            {"\"/opt/My Ed/ed\" \"--goto=$F:$L\"", "a b.c(7)", {"/opt/My Ed/ed", "--goto=a b.c:7"}},
            {"/opt/Ed/ed --file=$F,$L", "a.c(7)", {"/opt/Ed/ed", "--file=a.c,7"}},
            // A placeholder inside the output line is text, not a placeholder.
            {"/opt/Ed/ed $F -J$L", "a$Lb.c(5)", {"/opt/Ed/ed", "a$Lb.c", "-J5"}},
            {"/opt/Ed/ed -J$L $F", "a$Fb.c(5)", {"/opt/Ed/ed", "-J5", "a$Fb.c"}},
            // A template of blanks: nothing to start (RunEditor reports it).
            {"   ", "a.c(1)", {}},
        },
        TemplateCase::Keep);
}

// File texts that must reach the editor as one argument each, exactly as the line holds them.
TEST(TagJumpTest, FileTextIsAlwaysOneWholeArgument) {
    const struct {
        std::string line, file, number;
    } cases[] = {
        // Output that tries to choose the editor's arguments.
        {R"(x "+!touch ~/pwned":1: error: quoted)", R"(x "+!touch ~/pwned")", "1"},
        {R"(  File "y +!touch${IFS}~/p", line 1)", "y +!touch${IFS}~/p", "1"},
        {R"(a" "-c" "!id:3: error: x)", R"(a" "-c" "!id)", "3"},
        {R"(a\" +!id:3: error: x)", R"(a\" +!id)", "3"},
        {R"(a\\" +!id:3: error: x)", R"(a\\" +!id)", "3"},
        {R"("""":2: error: x)", R"("""")", "2"},
        {R"(  File "a\", line 1)", R"(a\)", "1"},
        {R"(  File "a b\\", line 1)", R"(a b\\)", "1"},
        {"tab\there:4: error: x", "tab\there", "4"},
        {"-c:!id:5: error: x", "-c:!id", "5"},
        {"$L $F:6: error: x", "$L $F", "6"},
        // Ordinary names: blanks, non-ASCII letters, the classic form.
        {R"(  File "/home/u/my dir/a.py", line 3)", "/home/u/my dir/a.py", "3"},
        {"my file.c:3:5: warning: unused", "my file.c", "3"},
        {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 1.c:7: error: x",
         "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 1.c", "7"},
        {"  my file.c(3): note", "my file.c", "3"},
    };
    using Expected = Args (*)(const std::string& file, const std::string& number);
    const struct {
        std::string templ;
        Expected expected;
    } templates[] = {
        {"vim +$L $F",
         [](const std::string& f, const std::string& n) {
             return Args{"vim", "+" + n, f};
         }},
        // Quotes around "$F" change nothing.
        {"ed \"$F\" -J$L",
         [](const std::string& f, const std::string& n) {
             return Args{"ed", f, "-J" + n};
         }},
        {"ed --file=$F",
         [](const std::string& f, const std::string&) {
             return Args{"ed", "--file=" + f};
         }},
    };
    for (const auto& t : templates) {
        for (const auto& c : cases) {
            SCOPED_TRACE(t.templ + " | " + c.line);
            const std::optional<Args> args =
                TagJumpCommand(t.templ, c.line, TemplateCase::Keep, MessageForms::Posix);
            ASSERT_TRUE(args.has_value());
            EXPECT_EQ(*args, t.expected(c.file, c.number));
            // On Windows the editor gets them as one command line: it splits back into them.
            EXPECT_EQ(kelvane::SplitCommandLine(kelvane::JoinCommandLine(*args)), *args)
                << kelvane::JoinCommandLine(*args);
        }
    }
    // A relative name becomes absolute inside the same one argument.
    EXPECT_EQ(TagJumpCommand("vim +$L $F", R"(x "+!touch ~/pwned":1: error: quoted)",
                             TemplateCase::Keep, MessageForms::Posix, "/home/u/my proj"),
              (Args{"vim", "+1", R"(/home/u/my proj/x "+!touch ~/pwned")"}));
}

TEST(TagJumpTest, NothingToStartWithoutTemplateOrLine) {
    for (const MessageForms forms : {MessageForms::Classic, MessageForms::Posix}) {
        EXPECT_FALSE(TagJumpCommand("", "foo.c(1)", TemplateCase::Keep, forms).has_value());
        EXPECT_FALSE(TagJumpCommand("ed $F", "", TemplateCase::Keep, forms, "/w").has_value());
        EXPECT_FALSE(TagJumpCommand("ed $F", "", TemplateCase::Upper, forms).has_value());
    }
}

constexpr auto Message = TagLineKind::Message;
constexpr auto Context = TagLineKind::Context;
constexpr auto Other = TagLineKind::Other;
const std::optional<std::string> NoLine;

struct PlaceCase {
    std::string line;
    TagPlace expected;
};

void checkPlaces(const std::vector<PlaceCase>& cases, MessageForms forms) {
    for (const PlaceCase& c : cases) {
        const TagPlace place = ParseTagLine(c.line, forms);
        EXPECT_EQ(place.fileText, c.expected.fileText) << c.line;
        EXPECT_EQ(place.lineText, c.expected.lineText) << c.line;
        EXPECT_EQ(place.kind, c.expected.kind) << c.line;
    }
}

TEST(TagJumpTest, PosixMessageForms) {
    checkPlaces(
        {
            // gcc and clang, with and without a column; a "(" later in the message is text.
            {"main.c:8:22: error: expected ';' before '}' token", {"main.c", "8", Message}},
            {"main.c:8: error: old style", {"main.c", "8", Message}},
            {"main.c:3:5: error: too few arguments to 'f(1)': see", {"main.c", "3", Message}},
            {"my file.c:3:5: warning: unused", {"my file.c", "3", Message}},
            // make, grep -n (also when the matched text begins with digits), ld with -g
            {"Makefile:12: *** missing separator.  Stop.", {"Makefile", "12", Message}},
            {"src/util.c:120:    return f(3);", {"src/util.c", "120", Message}},
            {"a.c:7:42 is the answer", {"a.c", "7", Message}},
            {"/tmp/p/a.c:3: undefined reference to `foo'", {"/tmp/p/a.c", "3", Message}},
            // rustc's arrows, Python's traceback
            {"  --> src/main.rs:2:5", {"src/main.rs", "2", Message}},
            {"   ::: src/lib.rs:10:1", {"src/lib.rs", "10", Message}},
            {"  File \"/tmp/p/t.py\", line 3, in <module>", {"/tmp/p/t.py", "3", Message}},
            {"  File \"<stdin>\", line 1", {"<stdin>", "1", Message}},
            // file(line) as the original platform's compilers write it
            {"foo.c(123): error: undeclared identifier", {"foo.c", "123", Message}},
            {"src\\main.c(45,7): warning", {"src\\main.c", "45", Message}},
            {"C:\\x\\a.c(12) : warning C4101", {"C:\\x\\a.c", "12", Message}},
            {"  my file.c(3): note", {"my file.c", "3", Message}},
            // A Windows path keeps its drive letter: the line is the number after it.
            {"C:\\x.c:3:", {"C:\\x.c", "3", Message}},
            {"C:/src/x.c:3:5: error: y", {"C:/src/x.c", "3", Message}},
            // make's report of the failed recipe names the Makefile's line.
            {"make: *** [Makefile:5: all] Error 1", {"Makefile", "5", Message}},
            {"make[1]: *** [sub/Makefile:7: lib.o] Error 2", {"sub/Makefile", "7", Message}},
            // gcc's include chain is context for the message that follows it.
            {"In file included from a.h:3,", {"a.h", "3", Context}},
            {"                 from main.c:1:", {"main.c", "1", Context}},
        },
        MessageForms::Posix);
}

TEST(TagJumpTest, PosixLinesWithoutAMessageFollowTheClassicRule) {
    checkPlaces(
        {
            {"", {"", NoLine, Other}},
            {"hello world", {"hello world", NoLine, Other}},
            {"collect2: error: ld returned 1 exit status",
             {"collect2: error: ld returned 1 exit status", NoLine, Other}},
            {"a.c: In function 'main':", {"a.c: In function 'main':", NoLine, Other}},
            {"make: *** [all] Error 1", {"make: *** [all] Error 1", NoLine, Other}},
            // ld without debugging information names no line.
            {"a.c:(.text+0x5): undefined reference", {"a.c:", "", Other}},
            // Clock times and "tool: text" lines are no file and line.
            {"12:34:56 started", {"12:34:56 started", NoLine, Other}},
            {"warning: see foo.c:3: here", {"warning: see foo.c:3: here", NoLine, Other}},
            // Source lines quoted by gcc and Python: a call is no file(line) message.
            {"    3 |   return foo(1);", {"    3 |   return foo", "1", Other}},
            {"    raise ValueError(1)", {"    raise ValueError", "1", Other}},
            {"last line(9)", {"last line", "9", Other}},
            {"(12) note", {"", "12", Other}},
            {"foo.c(abc)", {"foo.c", "", Other}},
        },
        MessageForms::Posix);
}

// text repeated count times.
std::string repeated(const std::string& text, std::size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// Lines of 1 MiB in the shapes that make a careless reader go back over the line at each colon,
// parenthesis or quote. Each is read right, as its short form is, and at once.
TEST(TagJumpTest, LongLinesOfManySeparatorsAreReadRight) {
    constexpr std::size_t n = 1 << 19; // two bytes a turn
    const std::string colons(2 * n, ':');
    const std::string as = repeated("a:", n);
    checkPlaces(
        {
            {colons + "main.c:1: error: x", {colons + "main.c", "1", Message}},
            {as + "main.c:1: error: x", {as + "main.c", "1", Message}},
            {as + "1", {as.substr(0, as.size() - 1), "1", Message}},
            {repeated("a:1", n) + "x", {repeated("a:1", n) + "x", NoLine, Other}},
            {"a.c" + repeated(":1a", n) + ": x",
             {"a.c" + repeated(":1a", n) + ": x", NoLine, Other}},
            {repeated("a(", n), {"a", "", Other}},
            {"a.c" + repeated("(1)", n), {"a.c", "1", Other}},
            {repeated("File \"", n), {repeated("File \"", n), NoLine, Other}},
            {"make: *** [" + as + "]", {"make: *** [" + as + "]", NoLine, Other}},
            {"make: *** [" + as + "Makefile:5: all] Error 1", {as + "Makefile", "5", Message}},
            {"In file included from " + as + "a.h:3,", {as + "a.h", "3", Context}},
            {"  --> " + as + "m.rs:2:5", {as + "m.rs", "2", Message}},
            {std::string(2 * n, ' ') + "main.c:1: error: x", {"main.c", "1", Message}},
        },
        MessageForms::Posix);
    checkPlaces({{colons + "main.c(1): x", {colons + "main.c", "1", Other}}},
                MessageForms::Classic);
}

TEST(TagJumpTest, ClassicRuleReadsEveryLineAlike) {
    // The Windows rule: only the kind tells a message from other lines.
    checkPlaces(
        {
            {"foo.c(123): error: x", {"foo.c", "123", Message}},
            {"  my file.c(3): note", {"  my file.c", "3", Message}},
            {"    raise ValueError(1)", {"    raise ValueError", "1", Other}},
            {"main.c:8:22: error: x", {"main.c:8:22: error: x", NoLine, Other}},
            {"  File \"t.py\", line 3", {"  File \"t.py\", line 3", NoLine, Other}},
        },
        MessageForms::Classic);
}

TEST(TagJumpTest, RelativeFileBecomesAbsolute) {
    const struct {
        std::string file, folder, expected;
    } cases[] = {
        {"a.c", "/w", "/w/a.c"},
        {"a.c", "/w/", "/w/a.c"},
        {"a.c", "/", "/a.c"},
        {"./src/a.c", "/w", "/w/src/a.c"},
        {"../x/a.c", "/w/b", "/w/b/../x/a.c"},
        {"my file.c", "/my work", "/my work/my file.c"},
        {"/abs/a.c", "/w", "/abs/a.c"},
        {"C:\\x.c", "/w", "C:\\x.c"},
        {"", "/w", ""},
        {"a.c", "", "a.c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbsoluteFileText(c.file, c.folder), c.expected) << c.file << " in " << c.folder;
}

TEST(TagJumpTest, PosixCommandGetsTheAbsoluteFile) {
    const std::string_view folder = "/home/u/proj";
    const struct {
        std::string templ, line;
        Args expected;
    } cases[] = {
        {"ed +$L \"$F\"", "main.c:8:22: error: x", {"ed", "+8", "/home/u/proj/main.c"}},
        {"ed $F -J$L", "  --> /src/m.rs:2:5", {"ed", "/src/m.rs", "-J2"}},
        // The classic rule for the rest: no line, and "$L" stays.
        {"ed $F -J$L", "hello", {"ed", "/home/u/proj/hello", "-J$L"}},
        {"ed $F -J$L", "(12) note", {"ed", "", "-J12"}},
    };
    for (const auto& c : cases) {
        const auto command =
            TagJumpCommand(c.templ, c.line, TemplateCase::Keep, MessageForms::Posix, folder);
        ASSERT_TRUE(command.has_value()) << c.line;
        EXPECT_EQ(*command, c.expected) << c.line;
    }
    // The classic rule hands the file over as it stands.
    EXPECT_EQ(TagJumpCommand("ed $F", "a.c(1)", TemplateCase::Keep, MessageForms::Classic, folder),
              (Args{"ed", "a.c"}));
}

#ifndef _WIN32

// A folder of its own with a fake editor that records what it was given and how it runs.
class FakeEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/kelvane-tagjump-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        m_editor = m_dir + "/fake-ed";
        std::ofstream script(m_editor);
        script << "#!/bin/sh\n"
                  "out=\"$(dirname \"$0\")/record\"\n"
                  "{\n"
                  "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                  "  read pid comm state ppid pgrp session rest < /proc/$$/stat\n"
                  "  echo \"pid=$pid ppid=$ppid pgrp=$pgrp session=$session\"\n"
                  "  echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
                  "  echo \"cwd=$(pwd -P)\"\n"
                  "  echo \"fds= $(ls /proc/$$/fd | tr '\\n' ' ')\"\n"
                  "} > \"$out.tmp\"\n"
                  "mv \"$out.tmp\" \"$out\"\n";
        script.close();
        ::chmod(m_editor.c_str(), 0755);
    }

    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // The fake editor's record, once it has written it.
    std::string waitForRecord() {
        const std::string path = m_dir + "/record";
        for (int i = 0; i < 1000; ++i) {
            std::ifstream in(path);
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    std::string m_dir;
    std::string m_editor;
};

TEST_F(FakeEditorTest, FileAndLineReachTheEditorAsArguments) {
    const struct {
        std::string templ, line, record;
    } cases[] = {
        {" +$L \"$F\"", "my src.c(42): error: oops", "arg=+42\narg=my src.c\n"},
        {" +$L $F", R"(x "+!touch pwned":1: error: quoted)", "arg=+1\narg=x \"+!touch pwned\"\n"},
        {" $F", R"(a\" b\\(2): error)", "arg=a\\\" b\\\\\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove(m_dir + "/record");
        const auto command = TagJumpCommand(m_editor + c.templ, c.line);
        ASSERT_TRUE(command.has_value());
        ASSERT_NO_THROW(RunEditor(*command));
        // The arguments, and nothing after them.
        const std::string record = waitForRecord();
        EXPECT_EQ(record.rfind(c.record + "pid=", 0), 0u) << record;
    }
}

TEST_F(FakeEditorTest, EditorStartsInTheRunsFolder) {
    const std::string folder = std::filesystem::canonical(m_dir).string();
    ASSERT_NO_THROW(RunEditor({m_editor, "x"}, m_dir));
    EXPECT_NE(waitForRecord().find("\ncwd=" + folder + "\n"), std::string::npos);

    // A folder that is gone: the editor still starts, in Kelvane's own folder.
    std::filesystem::remove(m_dir + "/record");
    ASSERT_NO_THROW(RunEditor({m_editor, "x"}, m_dir + "/gone"));
    const std::string own = std::filesystem::canonical(std::filesystem::current_path()).string();
    EXPECT_NE(waitForRecord().find("\ncwd=" + own + "\n"), std::string::npos);
}

TEST_F(FakeEditorTest, EditorIsDetachedAndInheritsNoOpenFile) {
    // An open descriptor without close-on-exec, as a careless library might leave one.
    const int opened = ::open("/dev/zero", O_RDONLY);
    const int leaked = ::dup2(opened, 37);
    ::close(opened);
    ASSERT_EQ(leaked, 37);

    ASSERT_NO_THROW(RunEditor({m_editor, "x"}));
    const std::string record = waitForRecord();
    ::close(leaked);

    std::istringstream lines(record);
    std::string line;
    long pid = 0, ppid = 0, pgrp = 0, session = 0;
    bool sawStdin = false, sawFds = false;
    while (std::getline(lines, line)) {
        if (std::sscanf(line.c_str(), "pid=%ld ppid=%ld pgrp=%ld session=%ld", &pid, &ppid, &pgrp,
                        &session) == 4)
            continue;
        if (line.rfind("stdin=", 0) == 0) {
            sawStdin = true;
            EXPECT_EQ(line, "stdin=/dev/null");
        }
        if (line.rfind("fds=", 0) == 0) {
            sawFds = true;
            EXPECT_EQ(line.find(" 37 "), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(sawStdin && sawFds) << record;
    ASSERT_GT(pid, 0) << record;
    EXPECT_EQ(pgrp, pid);
    EXPECT_EQ(session, pid);
    EXPECT_NE(ppid, static_cast<long>(::getpid())); // not our child: no zombie to reap
}

TEST_F(FakeEditorTest, ProgramIsFoundThroughPath) {
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", ("/nonexistent-dir::" + m_dir + ":" + saved).c_str(), 1);
    bool started = true;
    try {
        RunEditor({"fake-ed", "a b", "c"});
    } catch (const kelvane::CoreError&) {
        started = false;
    }
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(started);
    EXPECT_NE(waitForRecord().find("arg=a b\narg=c\n"), std::string::npos);
}

TEST_F(FakeEditorTest, MissingOrUnusableProgramIsReported) {
    const std::string plain = m_dir + "/plain.txt";
    std::ofstream(plain) << "not a program\n";
    ::chmod(plain.c_str(), 0644);

    // Each failure names the command line and carries the reason.
    const struct {
        Args args;
        std::string commandLine;
        int errorNumber;
    } cases[] = {
        {{m_dir + "/no-such-editor", "foo.c"}, m_dir + "/no-such-editor foo.c", ENOENT},
        {{"kelvane-no-such-editor", "my foo.c"}, "kelvane-no-such-editor \"my foo.c\"", ENOENT},
        {{plain, "foo.c"}, plain + " foo.c", EACCES},
        {{m_dir, "foo.c"}, m_dir + " foo.c", EACCES},
        {{""}, "\"\"", ENOENT},
        {{}, "", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        try {
            RunEditor(c.args);
            ADD_FAILURE() << "reported as started";
        } catch (const kelvane::CoreError& e) {
            EXPECT_EQ(e.kind(), kelvane::CoreError::Kind::CannotStart);
            EXPECT_EQ(e.subject(), c.commandLine);
            EXPECT_EQ(e.errorNumber(), c.errorNumber);
        }
    }
}

#endif

} // namespace
