#include "KelvaneRegs.h"
#include "RegFileStore.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

const std::string kKey = "[HKEY_CURRENT_USER\\Software\\Halvern\\Kelvane\\1.0\\";
const std::string kRecent = kKey + "RecentList]\n";
const std::string kTools = kKey + "Tools]\n";
const std::string kOptions = kKey + "Options]\n";

// A complete options key with values unlike the defaults.
const std::string kFullOptions = kOptions + "\"Tool\"=\"make\"\n"
                                            "\"Editor\"=\"vi +$L $F\"\n"
                                            "\"FontName\"=\"Mono\"\n"
                                            "\"FontSize\"=dword:00000009\n"
                                            "\"CharSet\"=dword:00000001\n"
                                            "\"State\"=dword:00000002\n"
                                            "\"Width\"=dword:00000280\n"
                                            "\"Height\"=dword:000001e0\n"
                                            "\"Pane\"=dword:00000064\n"
                                            "\"SaveTarget\"=dword:00000001\n"
                                            "\"PrintTarget\"=dword:00000002\n";

std::string dword(std::uint32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    return buf;
}

class KelvaneRegTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir =
            fs::temp_directory_path() / ("kelvane-regs-" + std::to_string(std::random_device()()));
        ASSERT_TRUE(fs::create_directory(m_dir));
        m_file = m_dir / "kelvane" / "registry.reg";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void writeFile(const std::string& sections) {
        fs::create_directories(m_file.parent_path());
        std::ofstream(m_file, std::ios::binary) << "REGEDIT4\n\n" << sections;
    }
    std::string fileText() const {
        std::ifstream in(m_file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::unique_ptr<TKelvaneReg> start(RecentCompare compare = kDefaultRecentCompare) {
        return std::make_unique<TKelvaneReg>(std::make_unique<RegFileStore>(m_file), compare);
    }
    // What the file holds now, as a later start reads it.
    std::string stored(const std::string& key, const std::string& name) {
        RegFileStore store(m_file);
        if (!store.openKey("Software\\Halvern\\Kelvane\\1.0\\" + key, false))
            return "<no key>";
        try {
            return store.readString(name);
        } catch (const kelvane::CoreError&) {
            return std::to_string(store.readInteger(name));
        }
    }

    fs::path m_dir;
    fs::path m_file;
};

void expectDefaultOptions(const TKelvaneReg& r) {
    EXPECT_EQ(r.OptionsTool, "");
    EXPECT_EQ(r.EditorCmd, "");
    EXPECT_EQ(r.FontName, TKelvaneReg::DefaultFontName);
    EXPECT_EQ(r.FontSize, 11);
    EXPECT_EQ(r.CharSet, 128);
    EXPECT_EQ(r.WindowState, -1);
    EXPECT_EQ(r.Width, 0);
    EXPECT_EQ(r.Height, 0);
    EXPECT_EQ(r.PaneHeight, 0);
    EXPECT_EQ(r.SaveTarget, 0);
    EXPECT_EQ(r.PrintTarget, 0);
}

TEST_F(KelvaneRegTest, LoadsWhatTheRegistryHolds) {
    struct Case {
        const char* name;
        bool loadOk;
        std::function<void(const TKelvaneReg&)> check;
    };
    const Case cases[] = {
        {"first start", true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentMax, 10);
             EXPECT_EQ(r.RecentList, Strings{});
             EXPECT_EQ(r.ToolMax, 20);
             EXPECT_EQ(r.ToolCmds, Strings{});
             EXPECT_EQ(r.ToolTitles, Strings{});
             expectDefaultOptions(r);
             EXPECT_EQ(r.KeyPath, "Software\\Halvern\\Kelvane\\1.0");
         }},
        {"every value", true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentList, (Strings{"ls -l", "make"}));
             EXPECT_EQ(r.ToolCmds, (Strings{"grep $1"}));
             EXPECT_EQ(r.ToolTitles, (Strings{"Search"}));
             EXPECT_EQ(r.OptionsTool, "make");
             EXPECT_EQ(r.EditorCmd, "vi +$L $F");
             EXPECT_EQ(r.FontName, "Mono");
             EXPECT_EQ(r.FontSize, 9);
             EXPECT_EQ(r.CharSet, 1);
             EXPECT_EQ(r.WindowState, 2);
             EXPECT_EQ(r.Width, 640);
             EXPECT_EQ(r.Height, 480);
             EXPECT_EQ(r.PaneHeight, 100);
             EXPECT_EQ(r.SaveTarget, 1);
             EXPECT_EQ(r.PrintTarget, 2);
         }},
        {"FileCount 3", true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentMax, 3);
             EXPECT_EQ(r.RecentList, (Strings{"a", "c"}))
                 << "empty slots and File-3 on are skipped";
         }},
        {"FileCount 0", true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentMax, 0);
             EXPECT_EQ(r.RecentList, Strings{});
         }},
        {"gap in Tool-n", true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolMax, 3);
             EXPECT_EQ(r.ToolCmds, (Strings{"a", "c"}));
             EXPECT_EQ(r.ToolTitles, (Strings{"A", "C"}));
         }},
        {"Options Tool stands in for no commands", true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolCmds, (Strings{"make"}));
             EXPECT_EQ(r.ToolTitles, (Strings{""}));
         }},
        {"Options Tool unused beside a command", true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolCmds, (Strings{"x"}));
             EXPECT_EQ(r.OptionsTool, "make");
         }},
        {"missing integer ends the options only", false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.OptionsTool, "t");
             EXPECT_EQ(r.EditorCmd, "e");
             EXPECT_EQ(r.FontName, "f");
             EXPECT_EQ(r.FontSize, 11);
             EXPECT_EQ(r.CharSet, 128) << "values after the missing one keep their defaults";
             EXPECT_EQ(r.WindowState, -1);
             EXPECT_EQ(r.ToolCmds, (Strings{"z"})) << "the Tools key is still read";
         }},
        {"integer stored as text", false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.FontSize, 9);
             EXPECT_EQ(r.CharSet, 1);
             EXPECT_EQ(r.WindowState, -1);
             EXPECT_EQ(r.Width, 0);
         }},
        {"text stored as integer", false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.OptionsTool, "t");
             EXPECT_EQ(r.EditorCmd, "");
             EXPECT_EQ(r.FontName, TKelvaneReg::DefaultFontName);
             EXPECT_EQ(r.FontSize, 11);
         }},
        {"missing text reads as empty", true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.FontName, "") << "not the default";
             EXPECT_EQ(r.FontSize, 9);
             EXPECT_EQ(r.PrintTarget, 2);
         }},
        {"expandable text taken literally", true,
         [](const TKelvaneReg& r) { EXPECT_EQ(r.EditorCmd, "%E% $F"); }},
        {"RecentList without FileCount", false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentMax, 10);
             EXPECT_EQ(r.RecentList, Strings{});
             EXPECT_EQ(r.ToolCmds, Strings{}) << "Tools is not read, nor the Tool fallback";
             expectDefaultOptions(r);
         }},
        {"Count stored as text", false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentList, (Strings{"a"}));
             EXPECT_EQ(r.FontSize, 9);
             EXPECT_EQ(r.ToolMax, 20);
             EXPECT_EQ(r.ToolCmds, Strings{}) << "no Tool fallback after an error";
         }},
        {"error in Tool-n keeps what came before", false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolCmds, (Strings{"a"}));
             EXPECT_EQ(r.ToolTitles, (Strings{"A"}));
         }},
        {"error in a title keeps both lists alike", false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolCmds, (Strings{"a"}));
             EXPECT_EQ(r.ToolTitles, (Strings{"A"}));
         }},
    };
    // The stored files, by case name; a case without one starts with no file at all.
    const std::map<std::string, std::string> files = {
        {"every value", kRecent +
                            "\"FileCount\"=dword:0000000a\n\"File-0\"=\"ls -l\"\n"
                            "\"File-1\"=\"make\"\n" +
                            kTools +
                            "\"Count\"=dword:00000014\n\"Tool-0\"=\"grep $1\"\n"
                            "\"Title-0\"=\"Search\"\n" +
                            kFullOptions},
        {"FileCount 3", kRecent +
                            "\"FileCount\"=dword:00000003\n\"File-0\"=\"a\"\n\"File-1\"=\"\"\n"
                            "\"File-2\"=\"c\"\n\"File-3\"=\"d\"\n"},
        {"FileCount 0", kRecent + "\"FileCount\"=dword:00000000\n\"File-0\"=\"a\"\n"},
        {"gap in Tool-n", kTools + "\"Count\"=dword:00000003\n\"Tool-0\"=\"a\"\n\"Title-0\"=\"A\"\n"
                                   "\"Tool-1\"=\"\"\n\"Title-1\"=\"B\"\n"
                                   "\"Tool-2\"=\"c\"\n\"Title-2\"=\"C\"\n"},
        {"Options Tool stands in for no commands", kFullOptions},
        {"Options Tool unused beside a command",
         kFullOptions + kTools + "\"Count\"=dword:00000002\n\"Tool-0\"=\"x\"\n"},
        {"missing integer ends the options only",
         kOptions +
             "\"Tool\"=\"t\"\n\"Editor\"=\"e\"\n\"FontName\"=\"f\"\n"
             "\"CharSet\"=dword:00000001\n\"State\"=dword:00000002\n" +
             kTools + "\"Count\"=dword:00000001\n\"Tool-0\"=\"z\"\n"},
        {"integer stored as text", kOptions + "\"FontSize\"=dword:00000009\n"
                                              "\"CharSet\"=dword:00000001\n\"State\"=\"2\"\n"
                                              "\"Width\"=dword:00000280\n"},
        {"text stored as integer",
         kOptions + "\"Tool\"=\"t\"\n\"Editor\"=dword:00000001\n\"FontName\"=\"f\"\n"
                    "\"FontSize\"=dword:00000009\n"},
        {"missing text reads as empty",
         kOptions +
             "\"FontSize\"=dword:00000009\n\"CharSet\"=dword:00000001\n"
             "\"State\"=dword:00000002\n\"Width\"=dword:00000280\n\"Height\"=dword:000001e0\n"
             "\"Pane\"=dword:00000064\n\"SaveTarget\"=dword:00000001\n"
             "\"PrintTarget\"=dword:00000002\n"},
        {"expandable text taken literally",
         std::regex_replace(kFullOptions, std::regex("\"Editor\"=.*"),
                            "\"Editor\"=hex(2):25,45,25,20,24,46,00")},
        {"RecentList without FileCount", kRecent + "\"File-0\"=\"a\"\n" + kFullOptions + kTools +
                                             "\"Count\"=dword:00000001\n\"Tool-0\"=\"z\"\n"},
        {"Count stored as text", kRecent + "\"FileCount\"=dword:00000001\n\"File-0\"=\"a\"\n" +
                                     kFullOptions + kTools + "\"Count\"=\"5\"\n"},
        {"error in Tool-n keeps what came before",
         kTools + "\"Count\"=dword:00000003\n\"Tool-0\"=\"a\"\n\"Title-0\"=\"A\"\n"
                  "\"Tool-1\"=dword:00000001\n\"Tool-2\"=\"c\"\n"},
        {"error in a title keeps both lists alike",
         kTools + "\"Count\"=dword:00000003\n\"Tool-0\"=\"a\"\n\"Title-0\"=\"A\"\n"
                  "\"Tool-1\"=\"b\"\n\"Title-1\"=dword:00000001\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_file.parent_path());
        auto file = files.find(c.name);
        if (file != files.end())
            writeFile(file->second);
        RegFileStore store(m_file);
        TKelvaneReg reg(store);
        c.check(reg);
        EXPECT_EQ(reg.ToolCmds.size(), reg.ToolTitles.size());
        EXPECT_EQ(reg.Load(), c.loadOk) << "a second Load reads the same";
        c.check(reg);
        reg.discard();
    }
}

TEST_F(KelvaneRegTest, ClampsCapacities) {
    struct Case {
        const char* key;
        std::uint32_t stored;
        std::int32_t expected;
    } cases[] = {
        {"RecentList", 0x80000000u, 0},
        {"RecentList", 0xffffffffu, 0},
        {"RecentList", 0x7fffffffu, 100},
        {"RecentList", 101, 100},
        {"RecentList", 100, 100},
        {"Tools", 0x80000000u, 0},
        {"Tools", 0xfffffffeu, 0},
        {"Tools", 1001, 1000},
        {"Tools", 1000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored));
        fs::remove_all(m_file.parent_path());
        bool recent = std::string(c.key) == "RecentList";
        const char* count = recent ? "\"FileCount\"=" : "\"Count\"=";
        const char* slot = recent ? "File-" : "Tool-";
        // Slots just inside and just outside the highest capacity.
        std::string last = std::to_string(c.expected - 1);
        writeFile(kKey + c.key + "]\n" + count + dword(c.stored) + "\n\"" + slot + last +
                  "\"=\"inside\"\n\"" + slot + std::to_string(c.expected) + "\"=\"outside\"\n");
        auto reg = start();
        if (recent) {
            EXPECT_EQ(reg->RecentMax, c.expected);
            EXPECT_EQ(reg->RecentList, c.expected > 0 ? Strings{"inside"} : Strings{});
        } else {
            EXPECT_EQ(reg->ToolMax, c.expected);
            EXPECT_EQ(reg->ToolCmds, c.expected > 0 ? Strings{"inside"} : Strings{});
        }
        ASSERT_TRUE(reg->Save());
        EXPECT_EQ(stored(c.key, recent ? "FileCount" : "Count"), std::to_string(c.expected));
    }
}

TEST_F(KelvaneRegTest, FirstStartWritesEveryValue) {
    ASSERT_TRUE(start()->Save());
    std::string expected = "REGEDIT4\n\n" + kRecent + "\"FileCount\"=dword:0000000a\n";
    for (int n = 0; n < 10; ++n)
        expected += "\"File-" + std::to_string(n) + "\"=\"\"\n";
    expected += "\n" + kTools + "\"Count\"=dword:00000014\n";
    for (int n = 0; n < 20; ++n)
        expected +=
            "\"Tool-" + std::to_string(n) + "\"=\"\"\n\"Title-" + std::to_string(n) + "\"=\"\"\n";
    expected += "\n" + kOptions +
                "\"Editor\"=\"\"\n"
                "\"FontName\"=\"" +
                std::string(TKelvaneReg::DefaultFontName) +
                "\"\n"
                "\"FontSize\"=dword:0000000b\n"
                "\"CharSet\"=dword:00000080\n"
                "\"State\"=dword:ffffffff\n"
                "\"Width\"=dword:00000000\n"
                "\"Height\"=dword:00000000\n"
                "\"Pane\"=dword:00000000\n"
                "\"SaveTarget\"=dword:00000000\n"
                "\"PrintTarget\"=dword:00000000\n"
                "\n";
    EXPECT_EQ(fileText(), expected);
}

TEST_F(KelvaneRegTest, SaveWritesCapacitySlotsAndLeavesHigherOnes) {
    writeFile(kRecent + "\"FileCount\"=dword:00000003\n\"File-0\"=\"a\"\n\"File-1\"=\"b\"\n"
                        "\"File-2\"=\"c\"\n\"File-3\"=\"d\"\n");
    {
        auto reg = start();
        reg->AddRecent("n");
        EXPECT_EQ(reg->RecentList, (Strings{"n", "a", "b"}));
    } // saved on destruction
    EXPECT_EQ(stored("RecentList", "FileCount"), "3");
    EXPECT_EQ(stored("RecentList", "File-0"), "n");
    EXPECT_EQ(stored("RecentList", "File-2"), "b");
    EXPECT_EQ(stored("RecentList", "File-3"), "d") << "beyond the capacity: left as stored";

    writeFile(kRecent + "\"FileCount\"=dword:00000000\n\"File-0\"=\"old\"\n");
    {
        auto reg = start();
        reg->AddRecent("x");
        EXPECT_EQ(reg->RecentList, Strings{});
    }
    EXPECT_EQ(stored("RecentList", "FileCount"), "0");
    EXPECT_EQ(stored("RecentList", "File-0"), "old");
}

TEST_F(KelvaneRegTest, SaveRenumbersCommandsAfterAGap) {
    writeFile(kTools + "\"Count\"=dword:00000003\n\"Tool-0\"=\"a\"\n\"Title-0\"=\"A\"\n"
                       "\"Tool-1\"=\"\"\n\"Title-1\"=\"B\"\n\"Tool-2\"=\"c\"\n\"Title-2\"=\"C\"\n");
    start();
    EXPECT_EQ(stored("Tools", "Tool-0"), "a");
    EXPECT_EQ(stored("Tools", "Tool-1"), "c");
    EXPECT_EQ(stored("Tools", "Title-1"), "C");
    EXPECT_EQ(stored("Tools", "Tool-2"), "");
    EXPECT_EQ(stored("Tools", "Title-2"), "");
}

TEST_F(KelvaneRegTest, OptionsToolIsNeverWrittenAndComesBack) {
    writeFile(kFullOptions);
    {
        auto reg = start();
        ASSERT_EQ(reg->ToolCmds, (Strings{"make"}));
        reg->ToolCmds.clear();
        reg->ToolTitles.clear();
    }
    EXPECT_EQ(stored("Tools", "Tool-0"), "");
    EXPECT_EQ(stored("Options", "Tool"), "make");
    EXPECT_EQ(start()->ToolCmds, (Strings{"make"}));
}

TEST_F(KelvaneRegTest, SectionsLoadDidNotReadThroughAreNotWrittenBack) {
    // An error in the history ends the load before the other two keys.
    const std::string broken = kRecent + "\"File-0\"=\"a\"\n" + kFullOptions + kTools +
                               "\"Count\"=dword:00000001\n\"Tool-0\"=\"z\"\n";
    writeFile(broken);
    {
        auto reg = start();
        reg->AddRecent("new");
        reg->FontSize = 30;
        reg->ToolCmds = {"q"};
        reg->ToolTitles = {""};
        EXPECT_TRUE(reg->Save());
    }
    EXPECT_EQ(fileText(), "REGEDIT4\n\n" + broken) << "nothing stored was replaced";

    // An error among the commands: that key stays as stored, the others are written.
    writeFile(kRecent + "\"FileCount\"=dword:00000002\n" + kOptions +
              "\"FontSize\"=dword:00000009\n" + kTools +
              "\"Count\"=dword:00000003\n\"Tool-0\"=\"a\"\n\"Tool-1\"=dword:00000001\n"
              "\"Tool-2\"=\"c\"\n");
    {
        auto reg = start();
        reg->AddRecent("new");
        reg->FontSize = 30;
        reg->ToolCmds.push_back("q");
        reg->ToolTitles.emplace_back();
    }
    EXPECT_EQ(stored("RecentList", "File-0"), "new");
    EXPECT_EQ(stored("Options", "FontSize"), "30");
    EXPECT_EQ(stored("Tools", "Tool-1"), "1") << "still the stored integer";
    EXPECT_EQ(stored("Tools", "Tool-2"), "c");
    EXPECT_EQ(stored("Tools", "Count"), "3");
}

TEST_F(KelvaneRegTest, OptionsThatEndedEarlyAreWrittenWhole) {
    writeFile(kOptions + "\"Editor\"=\"e\"\n\"FontName\"=\"f\"\n\"CharSet\"=dword:00000001\n");
    start();
    EXPECT_EQ(stored("Options", "Editor"), "e");
    EXPECT_EQ(stored("Options", "FontSize"), "11");
    EXPECT_EQ(stored("Options", "CharSet"), "128");
    EXPECT_EQ(stored("Options", "PrintTarget"), "0");
    EXPECT_TRUE(start()->Load()) << "the next start reads every option";
}

TEST_F(KelvaneRegTest, SaveKeepsWhatOthersWroteSinceTheLoad) {
    writeFile(kRecent + "\"FileCount\"=dword:00000002\n\"File-0\"=\"a\"\n" + kFullOptions);
    auto reg = start();
    reg->AddRecent("b");
    reg->Width = 800;

    // Another program writes while this one runs.
    std::ofstream(m_file, std::ios::app)
        << "\n[HKEY_CURRENT_USER\\Software\\Someone\\Else]\n\"Kept\"=\"yes\"\n";
    {
        RegFileStore other(m_file);
        ASSERT_TRUE(other.openKey("Software\\Halvern\\Kelvane\\1.0\\Options", false));
        other.writeString("Extra", "theirs");
        other.writeInteger("Width", 1);
        other.closeKey();
        ASSERT_TRUE(other.openKey("Software\\Halvern\\Kelvane\\1.0\\RecentList", false));
        other.writeString("File-7", "beyond");
        other.flush();
    }

    ASSERT_TRUE(reg->Save());
    EXPECT_EQ(stored("Options", "Width"), "800");
    EXPECT_EQ(stored("Options", "Extra"), "theirs");
    EXPECT_EQ(stored("Options", "Tool"), "make");
    EXPECT_EQ(stored("RecentList", "File-0"), "b");
    EXPECT_EQ(stored("RecentList", "File-1"), "a");
    EXPECT_EQ(stored("RecentList", "File-7"), "beyond");
    RegFileStore check(m_file);
    ASSERT_TRUE(check.openKey("Software\\Someone\\Else", false));
    EXPECT_EQ(check.readString("Kept"), "yes");
}

TEST_F(KelvaneRegTest, AFileWithBadLinesIsBackedUpOnce) {
    const std::string original =
        "REGEDIT4\n\n" + kFullOptions + "\"Width\"=dword:oops\n" + "a line somebody typed\n";
    fs::create_directories(m_file.parent_path());
    std::ofstream(m_file, std::ios::binary) << original;
    fs::path backup = m_file;
    backup += ".bak";
    {
        auto reg = start();
        EXPECT_EQ(reg->Width, 640) << "what can be read is read";
        EXPECT_EQ(reg->PrintTarget, 2);
    }
    std::ifstream in(backup, std::ios::binary);
    std::ostringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str(), original);
    EXPECT_EQ(stored("Options", "Width"), "640");

    std::ofstream(backup, std::ios::binary) << "sentinel";
    start();
    std::ifstream again(backup, std::ios::binary);
    std::string text;
    std::getline(again, text);
    EXPECT_EQ(text, "sentinel") << "a clean file is not backed up again";
}

TEST_F(KelvaneRegTest, EverythingRoundTripsAndForeignKeysStay) {
    writeFile("[HKEY_CURRENT_USER\\Software\\Foreign]\n\"Kept\"=dword:00000007\n");
    {
        auto reg = start();
        reg->RecentMax = 4;
        reg->AddRecent("type \"C:\\dir\\a b.txt\"");
        reg->AddRecent("grep 日本語 *.txt");
        reg->ToolMax = 5;
        reg->ToolCmds = {"ruvek $1", "echo \\\"$2\\\""};
        reg->ToolTitles = {"ダンプ", ""};
        reg->EditorCmd = "vi +$L \"$F\"";
        reg->FontName = "IPAGothic";
        reg->FontSize = 14;
        reg->CharSet = 0;
        reg->WindowState = 2;
        reg->Width = 1024;
        reg->Height = 768;
        reg->PaneHeight = 200;
        reg->SaveTarget = 1;
        reg->PrintTarget = 2;
    }
    auto reg = start();
    EXPECT_EQ(reg->RecentMax, 4);
    EXPECT_EQ(reg->RecentList, (Strings{"grep 日本語 *.txt", "type \"C:\\dir\\a b.txt\""}));
    EXPECT_EQ(reg->ToolMax, 5);
    EXPECT_EQ(reg->ToolCmds, (Strings{"ruvek $1", "echo \\\"$2\\\""}));
    EXPECT_EQ(reg->ToolTitles, (Strings{"ダンプ", ""}));
    EXPECT_EQ(reg->EditorCmd, "vi +$L \"$F\"");
    EXPECT_EQ(reg->FontName, "IPAGothic");
    EXPECT_EQ(reg->FontSize, 14);
    EXPECT_EQ(reg->CharSet, 0);
    EXPECT_EQ(reg->WindowState, 2);
    EXPECT_EQ(reg->Width, 1024);
    EXPECT_EQ(reg->Height, 768);
    EXPECT_EQ(reg->PaneHeight, 200);
    EXPECT_EQ(reg->SaveTarget, 1);
    EXPECT_EQ(reg->PrintTarget, 2);
    RegFileStore check(m_file);
    ASSERT_TRUE(check.openKey("Software\\Foreign", false));
    EXPECT_EQ(check.readInteger("Kept"), 7);
}

TEST_F(KelvaneRegTest, SavesExactlyOnce) {
    auto reg = start();
    EXPECT_TRUE(reg->Save());
    ASSERT_TRUE(fs::exists(m_file));
    writeFile(kOptions + "\"Editor\"=\"changed elsewhere\"\n");
    const std::string now = fileText();
    reg->EditorCmd = "mine";
    EXPECT_TRUE(reg->Save()) << "a second call gives the first result";
    reg.reset();
    EXPECT_EQ(fileText(), now);

    start()->discard();
    EXPECT_EQ(fileText(), now) << "a discarded object writes nothing";
}

TEST_F(KelvaneRegTest, LoadAndSaveErrorsAreSwallowed) {
    // Reading finds no file, but the lock file cannot be opened for the save.
    RegFileStore store(m_file);
    fs::create_directories(store.lockPath());
    std::optional<TKelvaneReg> reg;
    ASSERT_NO_THROW(reg.emplace(store));
    EXPECT_EQ(reg->RecentMax, 10);
    reg->AddRecent("ls");
    EXPECT_FALSE(reg->Save());
    EXPECT_NO_THROW(reg.reset());

    // An unreadable file loads as defaults and is not replaced.
    fs::remove_all(m_file.parent_path());
    fs::create_directories(m_file);
    auto unreadable = start();
    EXPECT_EQ(unreadable->FontSize, 11);
    EXPECT_FALSE(unreadable->Save());
    EXPECT_TRUE(fs::is_directory(m_file));
}

// One wrong-typed value must not go unnoticed: the user is told once, naming the file and the
// value; the section it stands in keeps its stored lines, and what was read is written back.
TEST_F(KelvaneRegTest, AWrongTypedValueIsReportedOnceAndKeptAsStored) {
    const std::string recent = kRecent + "\"FileCount\"=dword:00000003\n\"File-0\"=\"ls\"\n"
                                         "\"File-1\"=dword:1\n\"File-2\"=\"make\"\n";
    writeFile(recent + kFullOptions);
    {
        auto reg = start();
        EXPECT_EQ(reg->RecentList, (Strings{"ls"}));
        const std::string errors = reg->TakeErrors();
        EXPECT_NE(errors.find("\"File-1\""), std::string::npos) << errors;
        EXPECT_NE(errors.find(m_file.string()), std::string::npos) << errors;
        EXPECT_EQ(reg->TakeErrors(), "") << "told once";
        reg->AddRecent("new");
        EXPECT_TRUE(reg->Save());
        EXPECT_EQ(reg->TakeErrors(), "");
    }
    EXPECT_NE(fileText().find(recent), std::string::npos) << "the history keeps its lines";

    // In the commands, after the history and the options were read: those are written back.
    writeFile(kRecent + "\"FileCount\"=dword:00000002\n" + kFullOptions + kTools +
              "\"Count\"=dword:00000002\n\"Tool-0\"=\"a\"\n\"Title-0\"=dword:1\n");
    {
        auto reg = start();
        EXPECT_NE(reg->TakeErrors().find("\"Title-0\""), std::string::npos);
        reg->AddRecent("new");
        reg->Width = 1234;
    }
    EXPECT_EQ(stored("RecentList", "File-0"), "new");
    EXPECT_EQ(stored("Options", "Width"), "1234");
    EXPECT_NE(fileText().find("\"Title-0\"=dword:1\n"), std::string::npos) << fileText();

    // A value merely missing from the options is filled by its default without a word.
    writeFile(kOptions + "\"Editor\"=\"e\"\n");
    EXPECT_EQ(start()->TakeErrors(), "");
}

#ifndef _WIN32
// A settings file that cannot be read or written is reported once, naming the file, whether the
// trouble shows at the start, at the save, or at both.
TEST_F(KelvaneRegTest, SettingsErrorsAreReportedOnce) {
    writeFile(kFullOptions);
    ::chmod(m_file.c_str(), 0444);
    {
        auto reg = start();
        EXPECT_EQ(reg->FontSize, 9);
        EXPECT_EQ(reg->TakeErrors(), "");
        reg->FontSize = 20;
        EXPECT_FALSE(reg->Save());
        const std::string errors = reg->TakeErrors();
        EXPECT_NE(errors.find(m_file.string()), std::string::npos) << errors;
        EXPECT_NE(errors.find("read-only"), std::string::npos) << errors;
        EXPECT_EQ(errors.find('\n'), std::string::npos) << "one message: " << errors;
    }
    EXPECT_EQ(stored("Options", "FontSize"), "9") << "the read-only file is left alone";

    fs::remove(m_file);
    ASSERT_EQ(::mkfifo(m_file.c_str(), 0600), 0);
    auto reg = start();
    const std::string errors = reg->TakeErrors();
    EXPECT_NE(errors.find(m_file.string()), std::string::npos) << errors;
    EXPECT_FALSE(reg->Save());
    EXPECT_EQ(reg->TakeErrors(), "") << "the same trouble at the save is not told again";
    EXPECT_EQ(fs::status(m_file).type(), fs::file_type::fifo);
}
#endif // !_WIN32

TEST_F(KelvaneRegTest, AddRecentKeepsTheHistoryRule) {
    struct Case {
        const char* name;
        RecentCompare compare;
        std::int32_t max;
        Strings start;
        Strings added;
        Strings expected;
    } cases[] = {
        {"new text goes first", RecentCompare::Exact, 10, {"b", "a"}, {"c"}, {"c", "b", "a"}},
        {"a repeat moves to the head",
         RecentCompare::Exact,
         10,
         {"a", "b", "c"},
         {"c"},
         {"c", "a", "b"}},
        {"exact: another case is another entry",
         RecentCompare::Exact,
         10,
         {},
         {"dir", "ls", "DIR"},
         {"DIR", "ls", "dir"}},
        {"ignoring case: the stored spelling stays",
         RecentCompare::IgnoreCase,
         10,
         {},
         {"dir", "ls", "DIR"},
         {"dir", "ls"}},
        {"ignoring case: the first equal entry moves",
         RecentCompare::IgnoreCase,
         10,
         {"b", "A", "a"},
         {"a"},
         {"A", "b", "a"}},
        {"a full history drops the oldest",
         RecentCompare::Exact,
         3,
         {"c", "b", "a"},
         {"d"},
         {"d", "c", "b"}},
        {"a repeat in a full history drops nothing",
         RecentCompare::Exact,
         3,
         {"c", "b", "a"},
         {"a"},
         {"a", "c", "b"}},
        {"capacity 0 keeps nothing", RecentCompare::Exact, 0, {}, {"x", "y"}, {}},
        {"empty text is not recorded", RecentCompare::Exact, 10, {"a"}, {""}, {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reg = start(c.compare);
        reg->RecentMax = c.max;
        reg->RecentList = c.start;
        for (const auto& text : c.added)
            reg->AddRecent(text);
        EXPECT_EQ(reg->RecentList, c.expected);
        reg->discard();
    }

    // Ten entries plus an eleventh different one: the oldest goes.
    auto reg = start();
    for (int i = 0; i < 11; ++i)
        reg->AddRecent("cmd" + std::to_string(i));
    ASSERT_EQ(reg->RecentList.size(), 10u);
    EXPECT_EQ(reg->RecentList.front(), "cmd10");
    EXPECT_EQ(reg->RecentList.back(), "cmd1");
    reg->discard();
}

// The default font is "ＭＳ ゴシック" in the locale's encoding.
TEST_F(KelvaneRegTest, DefaultsFollowThePlatform) {
#ifdef _WIN32
    EXPECT_STREQ(TKelvaneReg::DefaultFontName,
                 "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e");
    const Strings history{"make"};
#else
    EXPECT_STREQ(TKelvaneReg::DefaultFontName, "ＭＳ ゴシック");
    const Strings history{"MAKE", "make"};
#endif
    // The history compares as file names do: exactly here, without case on Windows.
    auto reg = start();
    reg->AddRecent("make");
    reg->AddRecent("MAKE");
    EXPECT_EQ(reg->RecentList, history);
    reg->discard();
}

#ifndef _WIN32
TEST_F(KelvaneRegTest, IgnoringCaseFollowsTheLocale) {
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale";
    auto reg = start(RecentCompare::IgnoreCase);
    reg->AddRecent("type ÄRGER.TXT");
    reg->AddRecent("ls");
    reg->AddRecent("type ärger.txt");
    // From a byte that is not valid UTF-8 on, the rest must match exactly.
    reg->AddRecent("a\xff"
                   "B");
    reg->AddRecent("a\xff"
                   "b");
    EXPECT_EQ(reg->RecentList, (Strings{"a\xff"
                                        "b",
                                        "a\xff"
                                        "B",
                                        "type ÄRGER.TXT", "ls"}));
    reg->discard();
    std::setlocale(LC_CTYPE, previous.c_str());
}
#endif // !_WIN32

} // namespace
