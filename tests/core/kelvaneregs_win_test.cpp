// The settings object on the registry itself: what a start loads from the
// values stored there, and what the close writes back.
#include "KelvaneRegs.h"
#include "RegWinStore.h"
#include "TestRegistryKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;
using wintest::TestRegistryKey;

namespace {

const std::string kBase = "Software\\Halvern\\Kelvane\\1.0\\";
const std::string kRecent = kBase + "RecentList";
const std::string kTools = kBase + "Tools";
const std::string kOptions = kBase + "Options";

// One stored value.
struct Stored {
    std::string key;
    std::string name;
    DWORD type;
    std::string text;
    std::uint32_t number = 0;
};

Stored sz(const std::string& key, const std::string& name, const std::string& text) {
    return {key, name, REG_SZ, text};
}
Stored ex(const std::string& key, const std::string& name, const std::string& text) {
    return {key, name, REG_EXPAND_SZ, text};
}
Stored dw(const std::string& key, const std::string& name, std::uint32_t n) {
    return {key, name, REG_DWORD, {}, n};
}

std::vector<Stored> operator+(std::vector<Stored> a, const std::vector<Stored>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A complete options key with values unlike the defaults.
const std::vector<Stored> kFullOptions = {
    sz(kOptions, "Tool", "make"),     sz(kOptions, "Editor", "vi +$L $F"),
    sz(kOptions, "FontName", "Mono"), dw(kOptions, "FontSize", 9),
    dw(kOptions, "CharSet", 1),       dw(kOptions, "State", 2),
    dw(kOptions, "Width", 640),       dw(kOptions, "Height", 480),
    dw(kOptions, "Pane", 100),        dw(kOptions, "SaveTarget", 1),
    dw(kOptions, "PrintTarget", 2),
};

class KelvaneRegWinTest : public ::testing::Test {
protected:
    void store(const std::vector<Stored>& values) {
        for (const Stored& v : values) {
            if (v.type == REG_DWORD)
                m_reg.putDword(v.key, v.name, v.number);
            else
                m_reg.putText(v.key, v.name, v.text, v.type);
        }
    }
    std::unique_ptr<TKelvaneReg> start() {
        return std::make_unique<TKelvaneReg>(std::make_unique<RegWinStore>(m_reg.root()));
    }
    // What the registry holds now: the text, the integer in decimal, or "<none>".
    std::string stored(const std::string& key, const std::string& name) const {
        const auto v = m_reg.get(key, name);
        if (!v.exists)
            return "<none>";
        if (v.type == REG_DWORD)
            return std::to_string(static_cast<std::int32_t>(v.dword()));
        return v.text();
    }
    Strings sortedNames(const std::string& key) const {
        Strings names = m_reg.valueNames(key);
        std::sort(names.begin(), names.end());
        return names;
    }

    TestRegistryKey m_reg;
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

TEST_F(KelvaneRegWinTest, LoadsWhatTheRegistryHolds) {
    struct Case {
        const char* name;
        std::vector<Stored> values;
        bool loadOk;
        std::function<void(const TKelvaneReg&)> check;
    };
    const Case cases[] = {
        {"first start",
         {},
         true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentMax, 10);
             EXPECT_EQ(r.RecentList, Strings{});
             EXPECT_EQ(r.ToolMax, 20);
             EXPECT_EQ(r.ToolCmds, Strings{});
             EXPECT_EQ(r.ToolTitles, Strings{});
             expectDefaultOptions(r);
         }},
        {"every value",
         std::vector<Stored>{dw(kRecent, "FileCount", 10), sz(kRecent, "File-0", "ls -l"),
                             sz(kRecent, "File-1", "make"), dw(kTools, "Count", 20),
                             sz(kTools, "Tool-0", "grep $1"), sz(kTools, "Title-0", "Search")} +
             kFullOptions,
         true,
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
        {"FileCount 3",
         {dw(kRecent, "FileCount", 3), sz(kRecent, "File-0", "a"), sz(kRecent, "File-1", ""),
          sz(kRecent, "File-2", "c"), sz(kRecent, "File-3", "d")},
         true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentMax, 3);
             EXPECT_EQ(r.RecentList, (Strings{"a", "c"})) << "empty slots and File-3 are skipped";
         }},
        {"FileCount 0",
         {dw(kRecent, "FileCount", 0), sz(kRecent, "File-0", "a")},
         true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentMax, 0);
             EXPECT_EQ(r.RecentList, Strings{});
         }},
        {"FileCount -1",
         {dw(kRecent, "FileCount", 0xffffffffu), sz(kRecent, "File-0", "a")},
         true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentMax, 0);
             EXPECT_EQ(r.RecentList, Strings{});
         }},
        {"gap in Tool-n",
         {dw(kTools, "Count", 3), sz(kTools, "Tool-0", "a"), sz(kTools, "Title-0", "A"),
          sz(kTools, "Tool-1", ""), sz(kTools, "Title-1", "B"), sz(kTools, "Tool-2", "c"),
          sz(kTools, "Title-2", "C")},
         true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolMax, 3);
             EXPECT_EQ(r.ToolCmds, (Strings{"a", "c"}));
             EXPECT_EQ(r.ToolTitles, (Strings{"A", "C"}));
         }},
        {"Options Tool stands in for no commands", kFullOptions, true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolCmds, (Strings{"make"}));
             EXPECT_EQ(r.ToolTitles, (Strings{""}));
         }},
        {"Options Tool unused beside a command",
         kFullOptions + std::vector<Stored>{dw(kTools, "Count", 2), sz(kTools, "Tool-0", "x")},
         true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolCmds, (Strings{"x"}));
             EXPECT_EQ(r.OptionsTool, "make");
         }},
        {"missing integer ends the options only",
         {sz(kOptions, "Tool", "t"), sz(kOptions, "Editor", "e"), sz(kOptions, "FontName", "f"),
          dw(kOptions, "CharSet", 1), dw(kOptions, "State", 2), dw(kTools, "Count", 1),
          sz(kTools, "Tool-0", "z")},
         false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.OptionsTool, "t");
             EXPECT_EQ(r.EditorCmd, "e");
             EXPECT_EQ(r.FontName, "f");
             EXPECT_EQ(r.FontSize, 11);
             EXPECT_EQ(r.CharSet, 128) << "values after the missing one keep their defaults";
             EXPECT_EQ(r.WindowState, -1);
             EXPECT_EQ(r.ToolCmds, (Strings{"z"})) << "the Tools key is still read";
         }},
        {"integer stored as text",
         {dw(kOptions, "FontSize", 9), dw(kOptions, "CharSet", 1), sz(kOptions, "State", "2"),
          dw(kOptions, "Width", 640)},
         false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.FontSize, 9);
             EXPECT_EQ(r.CharSet, 1);
             EXPECT_EQ(r.WindowState, -1);
             EXPECT_EQ(r.Width, 0);
         }},
        {"text stored as integer",
         {sz(kOptions, "Tool", "t"), dw(kOptions, "Editor", 1), sz(kOptions, "FontName", "f"),
          dw(kOptions, "FontSize", 9)},
         false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.OptionsTool, "t");
             EXPECT_EQ(r.EditorCmd, "");
             EXPECT_EQ(r.FontName, TKelvaneReg::DefaultFontName);
             EXPECT_EQ(r.FontSize, 11);
         }},
        {"missing text reads as empty",
         {dw(kOptions, "FontSize", 9), dw(kOptions, "CharSet", 1), dw(kOptions, "State", 2),
          dw(kOptions, "Width", 640), dw(kOptions, "Height", 480), dw(kOptions, "Pane", 100),
          dw(kOptions, "SaveTarget", 1), dw(kOptions, "PrintTarget", 2)},
         true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.FontName, "") << "not the default";
             EXPECT_EQ(r.FontSize, 9);
             EXPECT_EQ(r.PrintTarget, 2);
         }},
        {"expandable text taken literally",
         kFullOptions + std::vector<Stored>{ex(kOptions, "Editor", "%E% $F")},
         true,
         [](const TKelvaneReg& r) { EXPECT_EQ(r.EditorCmd, "%E% $F"); }},
        {"RecentList without FileCount",
         std::vector<Stored>{sz(kRecent, "File-0", "a"), dw(kTools, "Count", 1),
                             sz(kTools, "Tool-0", "z")} +
             kFullOptions,
         false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentMax, 10);
             EXPECT_EQ(r.RecentList, Strings{});
             EXPECT_EQ(r.ToolCmds, Strings{}) << "Tools is not read, nor the Tool fallback";
             expectDefaultOptions(r);
         }},
        {"FileCount stored as binary",
         {{kRecent, "FileCount", REG_BINARY, std::string("\x01\0\0", 4)}},
         false,
         [](const TKelvaneReg& r) { EXPECT_EQ(r.RecentMax, 10); }},
        {"Count stored as text",
         std::vector<Stored>{dw(kRecent, "FileCount", 1), sz(kRecent, "File-0", "a"),
                             sz(kTools, "Count", "5")} +
             kFullOptions,
         false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentList, (Strings{"a"}));
             EXPECT_EQ(r.FontSize, 9);
             EXPECT_EQ(r.ToolMax, 20);
             EXPECT_EQ(r.ToolCmds, Strings{}) << "no Tool fallback after an error";
         }},
        {"error in Tool-n keeps what came before",
         {dw(kTools, "Count", 3), sz(kTools, "Tool-0", "a"), sz(kTools, "Title-0", "A"),
          dw(kTools, "Tool-1", 1), sz(kTools, "Tool-2", "c")},
         false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolCmds, (Strings{"a"}));
             EXPECT_EQ(r.ToolTitles, (Strings{"A"}));
         }},
        {"error in a title keeps both lists alike",
         {dw(kTools, "Count", 3), sz(kTools, "Tool-0", "a"), sz(kTools, "Title-0", "A"),
          sz(kTools, "Tool-1", "b"), dw(kTools, "Title-1", 1)},
         false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolCmds, (Strings{"a"}));
             EXPECT_EQ(r.ToolTitles, (Strings{"A"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRegistryKey reg; // a registry of its own for each case
        for (const Stored& v : c.values) {
            if (v.type == REG_DWORD)
                reg.putDword(v.key, v.name, v.number);
            else
                reg.putText(v.key, v.name, v.text, v.type);
        }
        RegWinStore store(reg.root());
        TKelvaneReg settings(store);
        c.check(settings);
        EXPECT_EQ(settings.ToolCmds.size(), settings.ToolTitles.size());
        EXPECT_EQ(settings.Load(), c.loadOk) << "a second Load reads the same";
        c.check(settings);
        settings.discard();
    }
}

TEST_F(KelvaneRegWinTest, FirstStartWritesEveryValue) {
    ASSERT_TRUE(start()->Save());
    Strings recent{"FileCount"};
    for (int n = 0; n < 10; ++n)
        recent.push_back("File-" + std::to_string(n));
    std::sort(recent.begin(), recent.end());
    EXPECT_EQ(sortedNames(kRecent), recent);
    EXPECT_EQ(m_reg.get(kRecent, "FileCount").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(stored(kRecent, "FileCount"), "10");
    EXPECT_EQ(m_reg.get(kRecent, "File-9").type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored(kRecent, "File-9"), "");

    Strings tools{"Count"};
    for (int n = 0; n < 20; ++n) {
        tools.push_back("Tool-" + std::to_string(n));
        tools.push_back("Title-" + std::to_string(n));
    }
    std::sort(tools.begin(), tools.end());
    EXPECT_EQ(sortedNames(kTools), tools);
    EXPECT_EQ(stored(kTools, "Count"), "20");

    EXPECT_EQ(sortedNames(kOptions),
              (Strings{"CharSet", "Editor", "FontName", "FontSize", "Height", "Pane", "PrintTarget",
                       "SaveTarget", "State", "Width"}))
        << "\"Tool\" is never written";
    EXPECT_EQ(stored(kOptions, "FontName"), TKelvaneReg::DefaultFontName);
    EXPECT_EQ(stored(kOptions, "State"), "-1");
    EXPECT_EQ(m_reg.get(kOptions, "State").dword(), 0xffffffffu);
    EXPECT_EQ(stored(kOptions, "CharSet"), "128");
    EXPECT_EQ(stored(kOptions, "FontSize"), "11");
}

TEST_F(KelvaneRegWinTest, SaveWritesCapacitySlotsAndLeavesHigherOnes) {
    store({dw(kRecent, "FileCount", 3), sz(kRecent, "File-0", "a"), sz(kRecent, "File-1", "b"),
           sz(kRecent, "File-2", "c"), sz(kRecent, "File-3", "d")});
    {
        auto reg = start();
        reg->AddRecent("n");
        EXPECT_EQ(reg->RecentList, (Strings{"n", "a", "b"}));
    } // saved on destruction
    EXPECT_EQ(stored(kRecent, "FileCount"), "3");
    EXPECT_EQ(stored(kRecent, "File-0"), "n");
    EXPECT_EQ(stored(kRecent, "File-2"), "b");
    EXPECT_EQ(stored(kRecent, "File-3"), "d") << "beyond the capacity: left as stored";
}

TEST_F(KelvaneRegWinTest, SaveRenumbersCommandsAfterAGap) {
    store({dw(kTools, "Count", 3), sz(kTools, "Tool-0", "a"), sz(kTools, "Title-0", "A"),
           sz(kTools, "Tool-1", ""), sz(kTools, "Title-1", "B"), sz(kTools, "Tool-2", "c"),
           sz(kTools, "Title-2", "C")});
    start();
    EXPECT_EQ(stored(kTools, "Tool-0"), "a");
    EXPECT_EQ(stored(kTools, "Tool-1"), "c");
    EXPECT_EQ(stored(kTools, "Title-1"), "C");
    EXPECT_EQ(stored(kTools, "Tool-2"), "");
    EXPECT_EQ(stored(kTools, "Title-2"), "");
}

TEST_F(KelvaneRegWinTest, OptionsToolIsNeverWrittenAndComesBack) {
    store(kFullOptions);
    {
        auto reg = start();
        ASSERT_EQ(reg->ToolCmds, (Strings{"make"}));
        reg->ToolCmds.clear();
        reg->ToolTitles.clear();
    }
    EXPECT_EQ(stored(kTools, "Tool-0"), "");
    EXPECT_EQ(stored(kOptions, "Tool"), "make");
    EXPECT_EQ(start()->ToolCmds, (Strings{"make"}));
}

TEST_F(KelvaneRegWinTest, SectionsLoadDidNotReadThroughAreNotWrittenBack) {
    // An error in the history ends the load before the other two keys.
    store(std::vector<Stored>{sz(kRecent, "File-0", "a"), dw(kTools, "Count", 1),
                              sz(kTools, "Tool-0", "z")} +
          kFullOptions);
    {
        auto reg = start();
        reg->AddRecent("new");
        reg->FontSize = 30;
        reg->ToolCmds = {"q"};
        reg->ToolTitles = {""};
        EXPECT_TRUE(reg->Save());
    }
    EXPECT_EQ(stored(kRecent, "FileCount"), "<none>");
    EXPECT_EQ(stored(kRecent, "File-0"), "a");
    EXPECT_EQ(stored(kOptions, "FontSize"), "9");
    EXPECT_EQ(stored(kTools, "Tool-0"), "z");
    EXPECT_EQ(stored(kTools, "Count"), "1");
}

TEST_F(KelvaneRegWinTest, EverythingRoundTrips) {
    ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale (LC_ALL=ja_JP.UTF-8)";
    const std::string dumpTitle = "\x83\x5f\x83\x93\x83\x76";           // "ダンプ"
    const std::string japanese = "grep \x93\xfa\x96\x7b\x8c\xea *.txt"; // "grep 日本語 *.txt"
    {
        auto reg = start();
        reg->RecentMax = 4;
        reg->AddRecent("type \"C:\\dir\\a b.txt\"");
        reg->AddRecent(japanese);
        reg->ToolMax = 5;
        reg->ToolCmds = {"ruvek $1", "echo \\\"$2\\\""};
        reg->ToolTitles = {dumpTitle, ""};
        reg->EditorCmd = "C:\\ED\\ED.EXE $F -J$L";
        reg->FontName = "Courier New";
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
    EXPECT_EQ(reg->RecentList, (Strings{japanese, "type \"C:\\dir\\a b.txt\""}));
    EXPECT_EQ(reg->ToolMax, 5);
    EXPECT_EQ(reg->ToolCmds, (Strings{"ruvek $1", "echo \\\"$2\\\""}));
    EXPECT_EQ(reg->ToolTitles, (Strings{dumpTitle, ""}));
    EXPECT_EQ(reg->EditorCmd, "C:\\ED\\ED.EXE $F -J$L");
    EXPECT_EQ(reg->FontName, "Courier New");
    EXPECT_EQ(reg->FontSize, 14);
    EXPECT_EQ(reg->CharSet, 0);
    EXPECT_EQ(reg->WindowState, 2);
    EXPECT_EQ(reg->Width, 1024);
    EXPECT_EQ(reg->Height, 768);
    EXPECT_EQ(reg->PaneHeight, 200);
    EXPECT_EQ(reg->SaveTarget, 1);
    EXPECT_EQ(reg->PrintTarget, 2);
    reg->discard();
}

TEST_F(KelvaneRegWinTest, HistoryIgnoresLetterCaseByTheUserLocale) {
    ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale (LC_ALL=ja_JP.UTF-8)";
    auto reg = start();
    reg->AddRecent("dir");
    reg->AddRecent("ls");
    reg->AddRecent("DIR");
    EXPECT_EQ(reg->RecentList, (Strings{"dir", "ls"})) << "the stored spelling stays";

    // Katakana "ヂ" (0x83 0x61) and "ア" (0x83 0x41): their second bytes look
    // like "a" and "A", yet they are different characters.
    reg->RecentList.clear();
    reg->AddRecent("\x83\x61");
    reg->AddRecent("\x83\x41");
    EXPECT_EQ(reg->RecentList, (Strings{"\x83\x41", "\x83\x61"}));
    reg->discard();
}

} // namespace
