// The Windows rules that the core applies by default in the Windows build:
// "\" and ":" delimit paths, the tag-jump template is upper-cased, the history
// ignores letter case; double-byte characters of code page 932 stay whole; and
// the tag-jump editor starts with CreateProcessA.
#include "Compose.h"
#include "CoreError.h"
#include "KelvaneRegs.h"
#include "ResultFile.h"
#include "TagJump.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using kelvane::ComposeInsertFile;
using kelvane::FileNamePart;
using kelvane::RunEditor;
using kelvane::TagJumpCommand;

namespace {

class CodePage932 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale (LC_ALL=ja_JP.UTF-8)";
    }
};

TEST(WindowsDefaults, AreTheWindowsRules) {
    EXPECT_EQ(kelvane::NativePathStyle, kelvane::PathStyle::Windows);
    EXPECT_EQ(kelvane::NativeTemplateCase, kelvane::TemplateCase::Upper);
    EXPECT_EQ(kDefaultRecentCompare, RecentCompare::IgnoreCase);
    // Without a style argument the Windows path rules apply.
    EXPECT_EQ(ComposeInsertFile("lint $1(N) -o $1(PF).log", R"(C:\My Work\src\main.c)").text,
              R"(lint main.c -o "C:\My Work\src\main".log)");
    EXPECT_EQ(ComposeInsertFile("x $1(D) $1(N)", R"(\\srv\share\f.txt)").text,
              R"(x \\srv\share f.txt)");
    EXPECT_EQ(TagJumpCommand(R"(c:\edit\ed.exe $f /l$l)", R"(src\main.c(45,7): warning)"),
              (std::vector<std::string>{R"(C:\EDIT\ED.EXE)", R"(src\main.c)", "/L45"}));
}

// 0x95 0x5C is one character ("表") whose second byte is the code of "\".
TEST_F(CodePage932, SecondByteOfADoubleByteCharacterIsNoDelimiter) {
    const std::string hyo = "\x95\x5c";
    struct Case {
        std::string file;
        char letter;
        std::string part;
    } cases[] = {
        {"C:\\" + hyo, 'N', hyo},
        {"C:\\" + hyo, 'P', "C:\\"},
        {"C:\\" + hyo, 'D', "C:\\"},
        {"C:\\" + hyo, 'F', hyo},
        {"C:\\" + hyo, 'E', ""},
        {"C:\\" + hyo + "\\a.txt", 'N', "a.txt"},
        {"C:\\" + hyo + "\\a.txt", 'P', "C:\\" + hyo + "\\"},
        // The byte before the final "\" is a second byte, not a "\": D drops it.
        {"C:\\" + hyo + "\\a.txt", 'D', "C:\\" + hyo},
        {"C:\\d\\" + hyo + ".txt", 'F', hyo},
        {"C:\\d\\" + hyo + ".txt", 'E', ".txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNamePart(c.file, c.letter), c.part) << c.file << " " << c.letter;
    EXPECT_EQ(ComposeInsertFile("cd $1(D)", "C:\\" + hyo + "\\a b.txt").text, "cd C:\\" + hyo);
}

TEST_F(CodePage932, DroppedNameIsNotCutInsideACharacter) {
    // 253 single bytes, then a character on the bytes 254 and 255.
    const std::string path = "C:\\" + std::string(250, 'a') + "\x95\x5c";
    EXPECT_EQ(kelvane::DroppedFileName(path), path.substr(0, 253));
    const std::string fits = "C:\\" + std::string(249, 'a') + "\x95\x5c" + "b";
    EXPECT_EQ(kelvane::DroppedFileName(fits), fits.substr(0, 254));
}

TEST_F(CodePage932, UpperCasingLeavesDoubleByteCharactersWhole) {
    // "ヂ" is 0x83 0x61: its second byte must not become "A" (0x83 0x41 is "ア").
    EXPECT_EQ(TagJumpCommand("c:\\\x83\x61\\ed.exe $f -j$l", "\x83\x61.c(3)"),
              (std::vector<std::string>{"C:\\\x83\x61\\ED.EXE", "\x83\x61.c", "-J3"}));
}

// The editor's command line, as the started program received it, through
// th_cmdline and the file it names in TH_CMDLINE_OUT.
class EditorStart : public ::testing::Test {
protected:
    void SetUp() override {
        m_record = m_dir.file("record.txt");
        SetEnvironmentVariableA("TH_CMDLINE_OUT", m_record.c_str());
    }
    void TearDown() override { SetEnvironmentVariableA("TH_CMDLINE_OUT", nullptr); }

    // The record once the editor wrote it; empty after ten seconds without one.
    std::string waitForRecord() const {
        for (int i = 0; i < 1000; ++i) {
            if (GetFileAttributesA(m_record.c_str()) != INVALID_FILE_ATTRIBUTES)
                return wintest::ReadFileBytes(m_record);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    wintest::TempDir m_dir;
    std::string m_record;
};

TEST_F(EditorStart, UpperCasedCommandLineStartsTheEditor) {
    // The helper is found beside this program although its name arrives upper-cased. The file
    // text is quoted as the C run time splits it, whatever it holds.
    const struct {
        const char* templ;
        const char* line;
        const char* received;
    } cases[] = {
        {"th_cmdline \"$f\" -j$l", "my src.c(42): error: oops", "TH_CMDLINE \"my src.c\" -J42"},
        {"th_cmdline $f -j$l", R"(a" -x "b(1): e)", R"(TH_CMDLINE "a\" -x \"b" -J1)"},
        {"th_cmdline $f -j$l", R"(my dir\(3))", R"(TH_CMDLINE "my dir\\" -J3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        DeleteFileA(m_record.c_str());
        const auto command = TagJumpCommand(c.templ, c.line);
        ASSERT_TRUE(command.has_value());
        ASSERT_NO_THROW(RunEditor(*command));
        EXPECT_EQ(waitForRecord(), c.received);
    }
}

TEST_F(EditorStart, MissingEditorIsReported) {
    const struct {
        std::vector<std::string> args;
        const char* commandLine;
    } cases[] = {
        {{"KELVANE-NO-SUCH-EDITOR", "FOO.C"}, "KELVANE-NO-SUCH-EDITOR FOO.C"},
        {{"C:\\KELVANE-NO-SUCH-FOLDER\\ED.EXE", "MY FOO.C"},
         "C:\\KELVANE-NO-SUCH-FOLDER\\ED.EXE \"MY FOO.C\""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        try {
            RunEditor(c.args);
            ADD_FAILURE() << "reported as started";
        } catch (const kelvane::CoreError& e) {
            EXPECT_EQ(e.kind(), kelvane::CoreError::Kind::CannotStart);
            EXPECT_EQ(e.subject(), c.commandLine);
            EXPECT_NE(e.code().value(), 0) << "the system's error code is kept";
        }
    }
}

// A save that a Windows call refuses carries that call's error code, not a guess.
TEST(SaveOnWindows, FailureCarriesTheWindowsErrorCode) {
    const std::string path = "C:\\KELVANE-NO-SUCH-FOLDER\\out.txt";
    try {
        kelvane::SaveResultFile(path, [](const kelvane::ContentSink& sink) { sink("x"); });
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const kelvane::CoreError& e) {
        EXPECT_EQ(e.kind(), kelvane::CoreError::Kind::CannotCreate);
        EXPECT_EQ(e.subject(), path);
        EXPECT_EQ(e.code(), kelvane::WindowsCode(ERROR_PATH_NOT_FOUND)) << e.what();
        EXPECT_EQ(e.errorNumber(), 0);
    }
}

} // namespace
