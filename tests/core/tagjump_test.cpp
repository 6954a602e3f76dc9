#include "TagJump.h"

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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using kelvane::RunEditor;
using kelvane::TagJumpCommand;
using kelvane::TemplateCase;

namespace {

struct TagCase {
    std::string templ;
    std::string line;
    std::string expected;
};

void checkTable(const std::vector<TagCase>& cases, TemplateCase templateCase) {
    for (const TagCase& c : cases) {
        const std::optional<std::string> command = TagJumpCommand(c.templ, c.line, templateCase);
        ASSERT_TRUE(command.has_value()) << c.templ << " | " << c.line;
        EXPECT_EQ(*command, c.expected) << c.templ << " | " << c.line;
    }
}

TEST(TagJumpTest, UpperCasedTemplate) {
    checkTable(
        {
            {R"(C:\EDIT\ED.EXE $F -J$L)", "foo.c(123): error: undeclared identifier",
             R"(C:\EDIT\ED.EXE foo.c -J123)"},
            {R"(c:\edit\ed.exe $f /l$l)", R"(src\main.c(45,7): warning)",
             R"(C:\EDIT\ED.EXE src\main.c /L45)"},
            {R"(C:\EDIT\ED.EXE $F -J$L)", "Makefile:12: missing separator",
             R"(C:\EDIT\ED.EXE Makefile:12: missing separator -J$L)"},
            {R"(C:\EDIT\ED.EXE $F -J$L)", "(12) note", R"(C:\EDIT\ED.EXE  -J12)"},
            {R"(C:\EDIT\ED.EXE $F -J$L)", "foo.c(abc)", R"(C:\EDIT\ED.EXE foo.c -J)"},
            {R"(C:\EDIT\ED.EXE $F $F)", "foo.c(1)", R"(C:\EDIT\ED.EXE foo.c $F)"},
            {R"(C:\EDIT\ED.EXE)", "foo.c(1)", R"(C:\EDIT\ED.EXE)"},
            // The inserted texts keep their case.
            {R"(c:\ed "$f" -j$l)", R"(  My src\Main.c(7))", R"(C:\ED "  My src\Main.c" -J7)"},
        },
        TemplateCase::Upper);
}

TEST(TagJumpTest, TemplateKeptAsTyped) {
    checkTable(
        {
            {"/usr/bin/vim +$l $f", "src/main.c(45,7): warning", "/usr/bin/vim +45 src/main.c"},
            {"/opt/Ed/ed $F -J$L", "foo.c(123): error: undeclared identifier",
             "/opt/Ed/ed foo.c -J123"},
            {"/opt/Ed/ed $f -j$l", "Makefile:12: missing separator",
             "/opt/Ed/ed Makefile:12: missing separator -j$l"},
            {"/opt/Ed/ed $F -J$L", "(12) note", "/opt/Ed/ed  -J12"},
            {"/opt/Ed/ed $F -J$L", "foo.c(abc)", "/opt/Ed/ed foo.c -J"},
            {"/opt/Ed/ed $F $f", "foo.c(1)", "/opt/Ed/ed foo.c $f"},
            {"/opt/Ed/ed", "foo.c(1)", "/opt/Ed/ed"},
            {"/opt/Ed/ed $F -J$L", "  foo.c(3)", "/opt/Ed/ed   foo.c -J3"},
            {"/opt/Ed/ed \"$F\" +$L", "my file.c(7): note", "/opt/Ed/ed \"my file.c\" +7"},
            // A placeholder inside the output line is text, not a placeholder.
            {"/opt/Ed/ed $F -J$L", "a$Lb.c(5)", "/opt/Ed/ed a$Lb.c -J5"},
            {"/opt/Ed/ed -J$L $F", "a$Fb.c(5)", "/opt/Ed/ed -J5 a$Fb.c"},
        },
        TemplateCase::Keep);
}

TEST(TagJumpTest, NothingToStartWithoutTemplateOrLine) {
    EXPECT_FALSE(TagJumpCommand("", "foo.c(1)", TemplateCase::Keep).has_value());
    EXPECT_FALSE(TagJumpCommand("ed $F", "", TemplateCase::Keep).has_value());
    EXPECT_FALSE(TagJumpCommand("ed $F", "", TemplateCase::Upper).has_value());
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
    const auto command = TagJumpCommand(m_editor + " +$L \"$F\"", "my src.c(42): error: oops");
    ASSERT_TRUE(command.has_value());
    ASSERT_TRUE(RunEditor(*command));
    const std::string record = waitForRecord();
    EXPECT_NE(record.find("arg=+42\narg=my src.c\n"), std::string::npos) << record;
}

TEST_F(FakeEditorTest, EditorIsDetachedAndInheritsNoOpenFile) {
    // An open descriptor without close-on-exec, as a careless library might leave one.
    const int opened = ::open("/dev/zero", O_RDONLY);
    const int leaked = ::dup2(opened, 37);
    ::close(opened);
    ASSERT_EQ(leaked, 37);

    ASSERT_TRUE(RunEditor(m_editor + " x"));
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
    const bool started = RunEditor("fake-ed \"a b\" c");
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(started);
    EXPECT_NE(waitForRecord().find("arg=a b\narg=c\n"), std::string::npos);
}

TEST_F(FakeEditorTest, MissingOrUnusableProgramIsReported) {
    const std::string plain = m_dir + "/plain.txt";
    std::ofstream(plain) << "not a program\n";
    ::chmod(plain.c_str(), 0644);

    EXPECT_FALSE(RunEditor(m_dir + "/no-such-editor foo.c"));
    EXPECT_FALSE(RunEditor("kelvane-no-such-editor foo.c"));
    EXPECT_FALSE(RunEditor(plain + " foo.c"));
    EXPECT_FALSE(RunEditor(m_dir + " foo.c"));
    EXPECT_FALSE(RunEditor(""));
    EXPECT_FALSE(RunEditor("   "));
}

#endif

} // namespace
