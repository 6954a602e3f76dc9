// The settings object's behaviours that hold whatever store it is given: one typed suite, run
// by kelvaneregs_test.cpp against the settings file and by kelvaneregs_win_test.cpp against the
// Windows registry. A backend is a class with
//   void put(const std::vector<Stored>&);         stores values, keys made as needed
//   std::optional<Stored> get(key, name) const;    a stored value, none when absent
//   Strings names(const std::string& key) const;   the key's value names, sorted
//   std::unique_ptr<RegistryStore> open();         a store on it, as a start makes one
//   void clear();                                  removes everything stored
//   static std::string japanese(), dumpTitle();    "grep 日本語 *.txt" and "ダンプ" in the
//                                                  encoding the store keeps texts in
// Key names are below the current user's root: "Software\Halvern\Kelvane\1.0\Options".
#pragma once

#include "KelvaneRegs.h"
#include "RegistryStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace regsuite {

using Strings = std::vector<std::string>;

// One stored value: its type (RegType numbering) and its bytes as the registry keeps them.
struct Stored {
    std::string key;
    std::string name;
    std::uint32_t type = RegSz;
    // Texts carry their closing NUL here and integers are four bytes, lowest first, so a case can
    // also store bytes that do not fit the type.
    std::string bytes;
};

// The trailing backslash lets key names be appended directly. The three keys below are built from
// this one at start-up, so it must stay defined before them.
const std::string kBase = "Software\\Halvern\\Kelvane\\1.0\\";
const std::string kRecent = kBase + "RecentList";
const std::string kTools = kBase + "Tools";
const std::string kOptions = kBase + "Options";

// The closing NUL is added here, so callers pass the bare text; an empty text is stored as one NUL
// byte, which is not the same as an absent value.
inline Stored sz(const std::string& key, const std::string& name, const std::string& text) {
    return {key, name, RegSz, text + '\0'};
}
inline Stored ex(const std::string& key, const std::string& name, const std::string& text) {
    return {key, name, RegExpandSz, text + '\0'};
}
// Lays the integer out lowest byte first whatever the host's byte order: 640 is 0x280 and becomes
// 80 02 00 00. Negative numbers are passed as their 32-bit pattern, 0xffffffff for -1.
inline Stored dw(const std::string& key, const std::string& name, std::uint32_t n) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((n >> (8 * i)) & 0xff);
    return {key, name, RegDword, bytes};
}
// No NUL is added: the bytes are stored exactly as given, which lets a case give a count the wrong
// type.
inline Stored bin(const std::string& key, const std::string& name, const std::string& bytes) {
    return {key, name, RegBinary, bytes};
}

// Keeps the order of both lists. Cases append a value that the first list already holds, such as a
// second Editor, and rely on put letting the later one win.
inline std::vector<Stored> operator+(std::vector<Stored> a, const std::vector<Stored>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A complete options key with values unlike the defaults.
inline std::vector<Stored> fullOptions() {
    // Tool is part of the set although a save never writes it, so a case that stores these options
    // and no commands sees "make" turn up as its one command.
    return {
        sz(kOptions, "Tool", "make"),     sz(kOptions, "Editor", "vi +$L $F"),
        sz(kOptions, "FontName", "Mono"), dw(kOptions, "FontSize", 9),
        dw(kOptions, "CharSet", 1),       dw(kOptions, "State", 2),
        dw(kOptions, "Width", 640),       dw(kOptions, "Height", 480),
        dw(kOptions, "Pane", 100),        dw(kOptions, "SaveTarget", 1),
        dw(kOptions, "PrintTarget", 2),
    };
}

// These are the values when the options key is absent altogether. Once the key exists, a missing
// text reads as empty, so FontName then differs from this list.
inline void expectDefaultOptions(const TKelvaneReg& r) {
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

// Each test gets a fixture, and so a backend, of its own. Within a test the backend outlives every
// settings object the test makes, because locals of the test body go before the fixture does; a
// save at destruction therefore still has its store.
template <class Backend> class KelvaneRegSuite : public ::testing::Test {
protected:
    // Adds to what is stored and removes nothing, so tests that loop over cases clear the backend
    // first.
    void store(const std::vector<Stored>& values) { m_backend.put(values); }
    // Reads the backend as a program start would. The object saves when it is destroyed unless
    // discard was called or it has saved already, so even an unnamed result of this call writes to
    // the backend at the end of its statement.
    std::unique_ptr<TKelvaneReg> start(RecentCompare compare = kDefaultRecentCompare) {
        return std::make_unique<TKelvaneReg>(m_backend.open(), compare);
    }
    // What is stored now: the text, the integer in decimal, or "<none>".
    std::string stored(const std::string& key, const std::string& name) const {
        const std::optional<Stored> v = m_backend.get(key, name);
        if (!v)
            return "<none>";
        // An integer of another length is not decoded and falls through to the text branch.
        if (v->type == RegDword && v->bytes.size() == 4) {
            std::uint32_t n = 0;
            // Starts at the highest byte: 80 02 00 00 goes through 0, 0 and 2 to 0x280, which is
            // 640. The cast to unsigned char keeps a byte such as 0x80 from being sign-extended
            // and setting the bits above it.
            for (int i = 3; i >= 0; --i)
                n = n << 8 | static_cast<unsigned char>(v->bytes[std::size_t(i)]);
            // The signed cast makes four ff bytes read as "-1" instead of 4294967295.
            return std::to_string(static_cast<std::int32_t>(n));
        }
        // Cuts at the first NUL, so expectations are written without the terminator; bytes without
        // a NUL are returned whole.
        return v->bytes.substr(0, v->bytes.find('\0'));
    }
    // Gives 0 for an absent value, so a type check fails cleanly instead of reading an empty
    // optional.
    std::uint32_t typeOf(const std::string& key, const std::string& name) const {
        const std::optional<Stored> v = m_backend.get(key, name);
        return v ? v->type : 0;
    }
    // Every value of the three keys, with its type and bytes.
    std::map<std::pair<std::string, std::string>, std::pair<std::uint32_t, std::string>>
    snapshot() const {
        // Keyed by key and name, so two snapshots compare equal only if the same values exist with
        // the same types and bytes. Values under other keys are not covered.
        std::map<std::pair<std::string, std::string>, std::pair<std::uint32_t, std::string>> all;
        for (const std::string& key : {kRecent, kTools, kOptions}) {
            for (const std::string& name : m_backend.names(key)) {
                const std::optional<Stored> v = m_backend.get(key, name);
                all[{key, name}] = {v->type, v->bytes};
            }
        }
        return all;
    }

    Backend m_backend;
};

// The backend type is left open here; a test program that includes this header supplies it by
// instantiating the suite.
TYPED_TEST_SUITE_P(KelvaneRegSuite);

// Runs a table of stored values through a start. Each case is checked twice, after construction
// and after a further Load, because only Load gives a result that can be compared with loadOk.
TYPED_TEST_P(KelvaneRegSuite, LoadsWhatTheRegistryHolds) {
    struct Case {
        const char* name;
        std::vector<Stored> values;
        // What Load returns. An absent key is no failure, nor is a missing text; a missing integer
        // in a key that exists is one, and so is a value of the wrong type.
        bool loadOk;
        std::function<void(const TKelvaneReg&)> check;
    };
    const Case cases[] = {
        {"first start",
         {},
         true,
         [](const TKelvaneReg& r) {
             // With nothing stored the capacities are 10 history entries and 20 commands, the
             // numbers that later cases fall back to when a count cannot be read.
             EXPECT_EQ(r.RecentMax, 10);
             EXPECT_EQ(r.RecentList, Strings{});
             EXPECT_EQ(r.ToolMax, 20);
             EXPECT_EQ(r.ToolCmds, Strings{});
             EXPECT_EQ(r.ToolTitles, Strings{});
             expectDefaultOptions(r);
             EXPECT_EQ(r.KeyPath, "Software\\Halvern\\Kelvane\\1.0");
         }},
        {"every value",
         std::vector<Stored>{dw(kRecent, "FileCount", 10), sz(kRecent, "File-0", "ls -l"),
                             sz(kRecent, "File-1", "make"), dw(kTools, "Count", 20),
                             sz(kTools, "Tool-0", "grep $1"), sz(kTools, "Title-0", "Search")} +
             fullOptions(),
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
             EXPECT_EQ(r.RecentList, (Strings{"a", "c"}))
                 << "empty slots and File-3 on are skipped";
         }},
        {"FileCount 0",
         {dw(kRecent, "FileCount", 0), sz(kRecent, "File-0", "a")},
         true,
         [](const TKelvaneReg& r) {
             // A capacity of 0 means that no slot is looked at, so the stored File-0 does not
             // appear.
             EXPECT_EQ(r.RecentMax, 0);
             EXPECT_EQ(r.RecentList, Strings{});
         }},
        {"FileCount -1",
         {dw(kRecent, "FileCount", 0xffffffffu), sz(kRecent, "File-0", "a")},
         true,
         [](const TKelvaneReg& r) {
             // The pattern 0xffffffff is read as signed -1 and raised to 0, not taken as a huge
             // capacity.
             EXPECT_EQ(r.RecentMax, 0);
             EXPECT_EQ(r.RecentList, Strings{});
         }},
        {"gap in Tool-n",
         {dw(kTools, "Count", 3), sz(kTools, "Tool-0", "a"), sz(kTools, "Title-0", "A"),
          sz(kTools, "Tool-1", ""), sz(kTools, "Title-1", "B"), sz(kTools, "Tool-2", "c"),
          sz(kTools, "Title-2", "C")},
         true,
         [](const TKelvaneReg& r) {
             // Commands and titles are paired by position. Dropping the empty Tool-1 must drop its
             // title "B" as well, or "c" would be shown under the wrong title.
             EXPECT_EQ(r.ToolMax, 3);
             EXPECT_EQ(r.ToolCmds, (Strings{"a", "c"}));
             EXPECT_EQ(r.ToolTitles, (Strings{"A", "C"}));
         }},
        {"Options Tool stands in for no commands", fullOptions(), true,
         [](const TKelvaneReg& r) {
             // With no command in the Tools key, the options' Tool becomes the only command, with
             // an empty title to keep the two lists the same length.
             EXPECT_EQ(r.ToolCmds, (Strings{"make"}));
             EXPECT_EQ(r.ToolTitles, (Strings{""}));
         }},
        {"Options Tool unused beside a command",
         fullOptions() + std::vector<Stored>{dw(kTools, "Count", 2), sz(kTools, "Tool-0", "x")},
         true,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.ToolCmds, (Strings{"x"}));
             EXPECT_EQ(r.OptionsTool, "make");
         }},
        {"a missing integer keeps only its own default",
         {sz(kOptions, "Tool", "t"), sz(kOptions, "Editor", "e"), sz(kOptions, "FontName", "f"),
          dw(kOptions, "CharSet", 1), dw(kOptions, "State", 2), dw(kTools, "Count", 1),
          sz(kTools, "Tool-0", "z")},
         false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.OptionsTool, "t");
             EXPECT_EQ(r.EditorCmd, "e");
             EXPECT_EQ(r.FontName, "f");
             EXPECT_EQ(r.FontSize, 11);
             EXPECT_EQ(r.CharSet, 1) << "values after the missing one are read";
             EXPECT_EQ(r.WindowState, 2);
             EXPECT_EQ(r.ToolCmds, (Strings{"z"})) << "the Tools key is still read";
         }},
        {"integer stored as text",
         {dw(kOptions, "FontSize", 9), dw(kOptions, "CharSet", 1), sz(kOptions, "State", "2"),
          dw(kOptions, "Width", 640)},
         false,
         [](const TKelvaneReg& r) {
             // The text "2" is not converted to a number: the state falls back to -1, while the
             // Width stored after it is still read.
             EXPECT_EQ(r.FontSize, 9);
             EXPECT_EQ(r.CharSet, 1);
             EXPECT_EQ(r.WindowState, -1);
             EXPECT_EQ(r.Width, 640);
         }},
        {"text stored as integer",
         {sz(kOptions, "Tool", "t"), dw(kOptions, "Editor", 1), sz(kOptions, "FontName", "f"),
          dw(kOptions, "FontSize", 9)},
         false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.OptionsTool, "t");
             // A text of the wrong type gives an empty command, and the texts and integers around
             // it keep their stored values.
             EXPECT_EQ(r.EditorCmd, "");
             EXPECT_EQ(r.FontName, "f");
             EXPECT_EQ(r.FontSize, 9);
         }},
        {"missing text reads as empty",
         {dw(kOptions, "FontSize", 9), dw(kOptions, "CharSet", 1), dw(kOptions, "State", 2),
          dw(kOptions, "Width", 640), dw(kOptions, "Height", 480), dw(kOptions, "Pane", 100),
          dw(kOptions, "SaveTarget", 1), dw(kOptions, "PrintTarget", 2)},
         true,
         [](const TKelvaneReg& r) {
             // The default font applies only when the whole options key is absent; here the key
             // exists, so the missing name is empty and Load still succeeds.
             EXPECT_EQ(r.FontName, "") << "not the default";
             EXPECT_EQ(r.FontSize, 9);
             EXPECT_EQ(r.PrintTarget, 2);
         }},
        {"expandable text taken literally",
         fullOptions() + std::vector<Stored>{ex(kOptions, "Editor", "%E% $F")},
         true,
         [](const TKelvaneReg& r) { EXPECT_EQ(r.EditorCmd, "%E% $F"); }},
        {"RecentList without FileCount",
         std::vector<Stored>{sz(kRecent, "File-0", "a"), dw(kTools, "Count", 1),
                             sz(kTools, "Tool-0", "z")} +
             fullOptions(),
         false,
         [](const TKelvaneReg& r) {
             // The missing count makes Load fail, yet the history is not given up: the slots are
             // read as if the capacity were 10.
             EXPECT_EQ(r.RecentMax, 10);
             EXPECT_EQ(r.RecentList, (Strings{"a"})) << "read with the default capacity";
             EXPECT_EQ(r.ToolCmds, (Strings{"z"}));
             EXPECT_EQ(r.FontSize, 9);
         }},
        {"FileCount stored as binary",
         {bin(kRecent, "FileCount", std::string("\x01\0\0\0", 4)), sz(kRecent, "File-0", "a"),
          sz(kRecent, "File-4", "e")},
         false,
         [](const TKelvaneReg& r) {
             // The four bytes would spell 1, but the type decides. Finding "e" in File-4 shows
             // that the default of 10 was used, since a capacity of 1 would stop after File-0.
             EXPECT_EQ(r.RecentMax, 10);
             EXPECT_EQ(r.RecentList, (Strings{"a", "e"}));
         }},
        {"Count stored as text",
         std::vector<Stored>{dw(kRecent, "FileCount", 1), sz(kRecent, "File-0", "a"),
                             sz(kTools, "Count", "5"), sz(kTools, "Tool-3", "d")} +
             fullOptions(),
         false,
         [](const TKelvaneReg& r) {
             EXPECT_EQ(r.RecentList, (Strings{"a"}));
             EXPECT_EQ(r.FontSize, 9);
             // The text "5" is ignored in favour of the default 20. A following section's failure
             // does not undo the history read before it.
             EXPECT_EQ(r.ToolMax, 20);
             EXPECT_EQ(r.ToolCmds, (Strings{"d"})) << "read with the default capacity";
         }},
        {"a wrong-typed history entry is skipped like an empty one",
         std::vector<Stored>{dw(kRecent, "FileCount", 3), sz(kRecent, "File-0", "a"),
                             dw(kRecent, "File-1", 1), sz(kRecent, "File-2", "c"),
                             dw(kTools, "Count", 1), sz(kTools, "Tool-0", "z")} +
             fullOptions(),
         false,
         [](const TKelvaneReg& r) {
             // The integer in File-1 leaves no hole: "c" moves up to second place, just as it
             // would after an empty slot.
             EXPECT_EQ(r.RecentList, (Strings{"a", "c"}));
             EXPECT_EQ(r.ToolCmds, (Strings{"z"})) << "the Tools key after it is read";
             EXPECT_EQ(r.PrintTarget, 2) << "the options are read";
         }},
        {"a wrong-typed Tool-n is skipped like an empty slot",
         {dw(kTools, "Count", 3), sz(kTools, "Tool-0", "a"), sz(kTools, "Title-0", "A"),
          dw(kTools, "Tool-1", 1), sz(kTools, "Title-1", "B"), sz(kTools, "Tool-2", "c")},
         false,
         [](const TKelvaneReg& r) {
             // Slot 1 goes together with its title "B". Slot 2 has no stored title, so "c" gets an
             // empty one.
             EXPECT_EQ(r.ToolCmds, (Strings{"a", "c"}));
             EXPECT_EQ(r.ToolTitles, (Strings{"A", ""}));
         }},
        {"a command whose title is wrong-typed keeps an empty title",
         {dw(kTools, "Count", 3), sz(kTools, "Tool-0", "a"), sz(kTools, "Title-0", "A"),
          sz(kTools, "Tool-1", "b"), dw(kTools, "Title-1", 1), sz(kTools, "Tool-2", "c"),
          sz(kTools, "Title-2", "C")},
         false,
         [](const TKelvaneReg& r) {
             // Only a bad command drops a slot; a bad title is replaced with an empty one and the
             // command stays.
             EXPECT_EQ(r.ToolCmds, (Strings{"a", "b", "c"}));
             EXPECT_EQ(r.ToolTitles, (Strings{"A", "", "C"}));
         }},
    };
    // Clearing first keeps the values of one case from reaching the next, as store only adds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        this->m_backend.clear();
        this->store(c.values);
        auto reg = this->start();
        c.check(*reg);
        // Holds for every case: code that walks both lists by one index depends on equal lengths.
        EXPECT_EQ(reg->ToolCmds.size(), reg->ToolTitles.size());
        // Loading again must replace the lists, not append to them; the check after it would catch
        // doubled entries.
        EXPECT_EQ(reg->Load(), c.loadOk) << "a second Load reads the same";
        c.check(*reg);
        // Without this the object would save into the backend when it goes out of scope.
        reg->discard();
    }
}

// The capacity is held between 0 and an upper limit, 100 for the history and 1000 for the
// commands. The cases sit on both sides of each limit and at the extremes of a signed 32-bit
// integer.
TYPED_TEST_P(KelvaneRegSuite, ClampsCapacities) {
    struct Case {
        // Refers to one of the key constants, which outlive the table.
        const std::string& key;
        std::uint32_t stored;
        std::int32_t expected;
    } cases[] = {
        {kRecent, 0x80000000u, 0}, {kRecent, 0xffffffffu, 0}, {kRecent, 0x7fffffffu, 100},
        {kRecent, 101, 100},       {kRecent, 100, 100},       {kTools, 0x80000000u, 0},
        {kTools, 0xfffffffeu, 0},  {kTools, 1001, 1000},      {kTools, 1000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + std::to_string(c.stored));
        this->m_backend.clear();
        // Chooses the value names of the section under test; the history and the commands name
        // their count and their slots differently.
        const bool recent = c.key == kRecent;
        const char* count = recent ? "FileCount" : "Count";
        const std::string slot = recent ? "File-" : "Tool-";
        // Slots just inside and just outside the highest capacity.
        this->store({dw(c.key, count, c.stored),
                     sz(c.key, slot + std::to_string(c.expected - 1), "inside"),
                     sz(c.key, slot + std::to_string(c.expected), "outside")});
        // For a stored 101 the expected capacity is 100, so File-99 holds "inside" and must be
        // read while File-100 must not. With an expected 0 the first name becomes "File--1", which
        // is no slot, and the list stays empty.
        auto reg = this->start();
        if (recent) {
            EXPECT_EQ(reg->RecentMax, c.expected);
            EXPECT_EQ(reg->RecentList, c.expected > 0 ? Strings{"inside"} : Strings{});
        } else {
            EXPECT_EQ(reg->ToolMax, c.expected);
            EXPECT_EQ(reg->ToolCmds, c.expected > 0 ? Strings{"inside"} : Strings{});
        }
        ASSERT_TRUE(reg->Save());
        // The save writes the clamped number, so an out-of-range count is corrected in the store
        // too.
        EXPECT_EQ(this->stored(c.key, count), std::to_string(c.expected));
    }
}

TYPED_TEST_P(KelvaneRegSuite, FirstStartWritesEveryValue) {
    // The temporary lives to the end of this statement: it loads an empty store, saves once, and
    // its destructor does not write again.
    ASSERT_TRUE(this->start()->Save());
    Strings recent{"FileCount"};
    for (int n = 0; n < 10; ++n)
        recent.push_back("File-" + std::to_string(n));
    std::sort(recent.begin(), recent.end());
    // Comparing the full list of names shows two things at once: empty slots are written up to the
    // capacity, and nothing else is written.
    EXPECT_EQ(this->m_backend.names(kRecent), recent);
    EXPECT_EQ(this->typeOf(kRecent, "FileCount"), std::uint32_t(RegDword));
    EXPECT_EQ(this->stored(kRecent, "FileCount"), "10");
    EXPECT_EQ(this->typeOf(kRecent, "File-9"), std::uint32_t(RegSz));
    EXPECT_EQ(this->stored(kRecent, "File-9"), "");

    Strings tools{"Count"};
    for (int n = 0; n < 20; ++n) {
        tools.push_back("Tool-" + std::to_string(n));
        tools.push_back("Title-" + std::to_string(n));
    }
    // The backend returns names sorted as strings, where "Tool-10" comes before "Tool-2", so the
    // numeric order built above has to be sorted the same way.
    std::sort(tools.begin(), tools.end());
    EXPECT_EQ(this->m_backend.names(kTools), tools);
    EXPECT_EQ(this->stored(kTools, "Count"), "20");

    EXPECT_EQ(this->m_backend.names(kOptions),
              (Strings{"CharSet", "Editor", "FontName", "FontSize", "Height", "Pane", "PrintTarget",
                       "SaveTarget", "State", "Width"}))
        << "\"Tool\" is never written";
    EXPECT_EQ(this->stored(kOptions, "FontName"), TKelvaneReg::DefaultFontName);
    EXPECT_EQ(this->stored(kOptions, "State"), "-1");
    // Checks the raw bytes of -1, four times ff, because the decoded text alone would not show how
    // the number is laid out.
    EXPECT_EQ(this->m_backend.get(kOptions, "State")->bytes, std::string(4, '\xff'));
    EXPECT_EQ(this->stored(kOptions, "CharSet"), "128");
    EXPECT_EQ(this->stored(kOptions, "FontSize"), "11");
}

TYPED_TEST_P(KelvaneRegSuite, SaveWritesCapacitySlotsAndLeavesHigherOnes) {
    this->store({dw(kRecent, "FileCount", 3), sz(kRecent, "File-0", "a"),
                 sz(kRecent, "File-1", "b"), sz(kRecent, "File-2", "c"),
                 sz(kRecent, "File-3", "d")});
    {
        auto reg = this->start();
        reg->AddRecent("n");
        // The new entry goes to the front and pushes "c" out, as the capacity is 3. The stored "d"
        // was never loaded and does not move up into the list.
        EXPECT_EQ(reg->RecentList, (Strings{"n", "a", "b"}));
    } // saved on destruction
    EXPECT_EQ(this->stored(kRecent, "FileCount"), "3");
    EXPECT_EQ(this->stored(kRecent, "File-0"), "n");
    EXPECT_EQ(this->stored(kRecent, "File-2"), "b");
    EXPECT_EQ(this->stored(kRecent, "File-3"), "d") << "beyond the capacity: left as stored";

    this->m_backend.clear();
    this->store({dw(kRecent, "FileCount", 0), sz(kRecent, "File-0", "old")});
    {
        auto reg = this->start();
        reg->AddRecent("x");
        // With capacity 0 the added entry is dropped at once, and the save then writes the count
        // but no slots, so the old File-0 survives.
        EXPECT_EQ(reg->RecentList, Strings{});
    }
    EXPECT_EQ(this->stored(kRecent, "FileCount"), "0");
    EXPECT_EQ(this->stored(kRecent, "File-0"), "old");
}

TYPED_TEST_P(KelvaneRegSuite, SaveRenumbersCommandsAfterAGap) {
    this->store({dw(kTools, "Count", 3), sz(kTools, "Tool-0", "a"), sz(kTools, "Title-0", "A"),
                 sz(kTools, "Tool-1", ""), sz(kTools, "Title-1", "B"), sz(kTools, "Tool-2", "c"),
                 sz(kTools, "Title-2", "C")});
    // The unnamed object is destroyed at the end of the statement, and that writes the closed-up
    // list back.
    this->start();
    EXPECT_EQ(this->stored(kTools, "Tool-0"), "a");
    EXPECT_EQ(this->stored(kTools, "Tool-1"), "c");
    EXPECT_EQ(this->stored(kTools, "Title-1"), "C");
    // The freed last slot has to be overwritten with empty text. If it kept its old "c", the next
    // start would load that command twice.
    EXPECT_EQ(this->stored(kTools, "Tool-2"), "");
    EXPECT_EQ(this->stored(kTools, "Title-2"), "");
}

TYPED_TEST_P(KelvaneRegSuite, OptionsToolIsNeverWrittenAndComesBack) {
    this->store(fullOptions());
    {
        auto reg = this->start();
        ASSERT_EQ(reg->ToolCmds, (Strings{"make"}));
        // Both lists are emptied together, since they must stay the same length.
        reg->ToolCmds.clear();
        reg->ToolTitles.clear();
    }
    EXPECT_EQ(this->stored(kTools, "Tool-0"), "");
    EXPECT_EQ(this->stored(kOptions, "Tool"), "make");
    // The save left all command slots empty while the options' Tool stayed stored, so the next
    // start falls back on it again: a user who deletes this command sees it return.
    EXPECT_EQ(this->start()->ToolCmds, (Strings{"make"}));
}

// One value stored with the wrong type costs nothing else: it is told once, every other value of
// every section is read, and at the close each section is written back with what the program
// then holds in the broken value's place; values the program does not know stay.
TYPED_TEST_P(KelvaneRegSuite, AWrongTypedValueLosesNothingElse) {
    // Each section also holds a name the program does not know (Extra, Other, Unknown), to show
    // that a save changes single values and does not rebuild the key.
    const std::vector<Stored> base =
        std::vector<Stored>{dw(kRecent, "FileCount", 3),     sz(kRecent, "File-0", "ls"),
                            sz(kRecent, "File-1", "make"),   sz(kRecent, "Extra", "r"),
                            dw(kTools, "Count", 3),          sz(kTools, "Tool-0", "grep $1"),
                            sz(kTools, "Title-0", "Search"), sz(kTools, "Tool-1", "ruvek $1"),
                            sz(kTools, "Title-1", "Dump"),   sz(kTools, "Other", "t"),
                            dw(kOptions, "Unknown", 7)} +
        fullOptions();
    // The expected values follow from the edits made below. With File-1 broken the history is just
    // "ls"; adding "new" moves "ls" into File-1. With Tool-0 broken, "ruvek $1" becomes the first
    // command and is written to Tool-0. Broken counts come back as the defaults 10 and 20, a
    // broken FontSize as 11. WorkFolder is not among the names a first start writes, yet a
    // wrong-typed one is replaced with empty text.
    struct Case {
        Stored broken;
        std::uint32_t typeAfter;
        std::string storedAfter; // what the close writes in its place
    } cases[] = {
        {dw(kRecent, "File-1", 1), RegSz, "ls"},
        {sz(kRecent, "FileCount", "3"), RegDword, "10"},
        {bin(kTools, "Count", "\x02"), RegDword, "20"},
        {dw(kTools, "Tool-0", 1), RegSz, "ruvek $1"},
        {dw(kTools, "Title-1", 1), RegSz, ""},
        {bin(kOptions, "FontSize", "9"), RegDword, "11"},
        {dw(kOptions, "Editor", 1), RegSz, ""},
        {dw(kOptions, "WorkFolder", 1), RegSz, ""},
    };
    for (const auto& c : cases) {
        const std::string& name = c.broken.name;
        SCOPED_TRACE(name);
        this->m_backend.clear();
        // The broken value is appended last so that it replaces the good one of the same name in
        // the base set.
        this->store(base + std::vector<Stored>{c.broken});
        {
            auto reg = this->start();
            const std::string errors = reg->TakeErrors();
            // The message has to contain the value's name, so that the user can tell which setting
            // was not read.
            EXPECT_NE(errors.find(name), std::string::npos) << errors;
            EXPECT_EQ(reg->TakeErrors(), "") << "told once";
            EXPECT_FALSE(reg->RecentList.empty()) << "the history is read";
            EXPECT_FALSE(reg->ToolCmds.empty()) << "the commands are read";
            EXPECT_EQ(reg->PrintTarget, 2) << "the options are read";
            reg->AddRecent("new");
            // A command and its title are pushed as a pair; a command alone would break the equal
            // lengths.
            reg->ToolCmds.push_back("q");
            reg->ToolTitles.push_back("Q");
            reg->Width = 1234;
            // Saving here makes the result visible to the test. The destructor at the end of the
            // block then writes nothing more.
            EXPECT_TRUE(reg->Save());
            EXPECT_EQ(reg->TakeErrors(), "");
        }
        // The type is checked as well as the content: the save must replace the wrong type, or
        // each later start would report the same value again.
        EXPECT_EQ(this->typeOf(c.broken.key, name), c.typeAfter);
        EXPECT_EQ(this->stored(c.broken.key, name), c.storedAfter);
        EXPECT_EQ(this->stored(kRecent, "File-0"), "new");
        EXPECT_EQ(this->stored(kRecent, "Extra"), "r");
        EXPECT_EQ(this->stored(kTools, "Other"), "t");
        EXPECT_EQ(this->stored(kOptions, "Unknown"), "7");
        EXPECT_EQ(this->stored(kOptions, "Tool"), "make");
        EXPECT_EQ(this->stored(kOptions, "Width"), "1234");
        EXPECT_EQ(this->stored(kOptions, "CharSet"), "1");

        auto again = this->start();
        EXPECT_TRUE(again->Load()) << "nothing is broken any more";
        EXPECT_EQ(again->TakeErrors(), "");
        // The empty check comes first because front and back are undefined on an empty vector;
        // this way a lost list shows up as a failed comparison and not as a crash.
        EXPECT_EQ(again->RecentList.empty() ? "<none>" : again->RecentList.front(), "new");
        EXPECT_EQ(again->ToolCmds.empty() ? "<none>" : again->ToolCmds.back(), "q");
        EXPECT_EQ(again->ToolTitles.empty() ? "<none>" : again->ToolTitles.back(), "Q");
        again->discard();
    }
}

// A value merely missing from the options keeps its default, and only that value: the next save
// writes it and keeps every other stored option.
TYPED_TEST_P(KelvaneRegSuite, AMissingOptionIsFilledInAndTheRestKept) {
    this->store(
        {sz(kOptions, "Editor", "e"), sz(kOptions, "FontName", "f"), dw(kOptions, "CharSet", 1)});
    {
        auto reg = this->start();
        // Load returns false for a missing integer, as the table above shows, but no message is
        // kept for it. The two signals differ: only a value that is present and unreadable is
        // reported to the user.
        EXPECT_EQ(reg->TakeErrors(), "") << "a missing value is no error worth a word";
    }
    // The save at the end of the block wrote the stored texts back unchanged and filled in the
    // integers that were absent.
    EXPECT_EQ(this->stored(kOptions, "Editor"), "e");
    EXPECT_EQ(this->stored(kOptions, "FontSize"), "11");
    EXPECT_EQ(this->stored(kOptions, "CharSet"), "1");
    EXPECT_EQ(this->stored(kOptions, "PrintTarget"), "0");
    EXPECT_TRUE(this->start()->Load()) << "the next start reads every option";
}

TYPED_TEST_P(KelvaneRegSuite, SavesExactlyOnce) {
    auto reg = this->start();
    // This first call is the one that writes. What follows shows that neither a second call nor
    // the destructor touches the store again.
    EXPECT_TRUE(reg->Save());
    ASSERT_EQ(this->stored(kOptions, "FontSize"), "11");
    // Stands for another program or instance that changes the store after the save.
    this->store({sz(kOptions, "Editor", "changed elsewhere")});
    const auto now = this->snapshot();
    // An edit after the save is lost on purpose of this test: if a second write took place, "mine"
    // would replace the text stored above and the snapshots would differ.
    reg->EditorCmd = "mine";
    EXPECT_TRUE(reg->Save()) << "a second call gives the first result";
    // Runs the destructor, the other place where a save could happen.
    reg.reset();
    EXPECT_EQ(this->snapshot(), now);

    this->start()->discard();
    EXPECT_EQ(this->snapshot(), now) << "a discarded object writes nothing";
}

TYPED_TEST_P(KelvaneRegSuite, EverythingRoundTrips) {
    // The texts come from the backend because the encoding of stored text depends on the store; a
    // fixed literal would suit only one of them.
    const std::string japanese = TypeParam::japanese();
    const std::string dumpTitle = TypeParam::dumpTitle();
    {
        auto reg = this->start();
        reg->RecentMax = 4;
        // Quotes, backslashes and blanks are used here and in the commands because a store that
        // keeps its values in a text file has to escape them and restore them exactly.
        reg->AddRecent("type \"C:\\dir\\a b.txt\"");
        reg->AddRecent(japanese);
        reg->ToolMax = 5;
        reg->ToolCmds = {"ruvek $1", "echo \\\"$2\\\""};
        reg->ToolTitles = {dumpTitle, ""};
        reg->EditorCmd = "C:\\ED\\ED.EXE \"$F\" -J$L";
        reg->FontName = "Courier New";
        reg->FontSize = 14;
        // Zero differs from the default 128, so this shows that a stored 0 is kept and not taken
        // for a missing value.
        reg->CharSet = 0;
        reg->WindowState = 2;
        reg->Width = 1024;
        reg->Height = 768;
        reg->PaneHeight = 200;
        reg->SaveTarget = 1;
        reg->PrintTarget = 2;
    }
    // The first object saved when its block ended; this one reads everything from a newly opened
    // store, so nothing can be carried over in memory.
    auto reg = this->start();
    EXPECT_EQ(reg->RecentMax, 4);
    // The entry added last comes first, so the order is the reverse of the two calls above.
    EXPECT_EQ(reg->RecentList, (Strings{japanese, "type \"C:\\dir\\a b.txt\""}));
    EXPECT_EQ(reg->ToolMax, 5);
    EXPECT_EQ(reg->ToolCmds, (Strings{"ruvek $1", "echo \\\"$2\\\""}));
    EXPECT_EQ(reg->ToolTitles, (Strings{dumpTitle, ""}));
    EXPECT_EQ(reg->EditorCmd, "C:\\ED\\ED.EXE \"$F\" -J$L");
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

// A new test must be added to this list as well; the test framework stops with an error when a
// test of the suite is defined but not registered.
REGISTER_TYPED_TEST_SUITE_P(KelvaneRegSuite, LoadsWhatTheRegistryHolds, ClampsCapacities,
                            FirstStartWritesEveryValue, SaveWritesCapacitySlotsAndLeavesHigherOnes,
                            SaveRenumbersCommandsAfterAGap, OptionsToolIsNeverWrittenAndComesBack,
                            AWrongTypedValueLosesNothingElse,
                            AMissingOptionIsFilledInAndTheRestKept, SavesExactlyOnce,
                            EverythingRoundTrips);

} // namespace regsuite
