/*
 * Exercises the REGEDIT4 text format in memory, with no file involved. parse turns text into a
 * Document of sections and entries and counts the lines it could not use; findSection, findValue
 * and keyExists look things up; ensureSection and putValue change it; format turns it back into
 * text. The tests check both directions, so lines that nobody changed must come back as they were
 * read.
 */
#include "RegEdit4.h"

#include <gtest/gtest.h>

#include <string>

using namespace regedit4;

namespace {

// Gives nullptr for a missing key as well as for a missing value, so a test cannot tell the two
// apart here. The pointer is for looking into doc and must not outlive it.
const Value* valueIn(Document& doc, std::string_view key, std::string_view name) {
    Section* s = findSection(doc, key);
    return s ? findValue(*s, name) : nullptr;
}

TEST(RegEdit4Test, ReadsEveryKindOfValue) {
    Document doc = parse("\xEF\xBB\xBFREGEDIT4\r\n"
                         "[HKEY_CURRENT_USER\\K]\r\n"
                         "\"Text\"=\"a \\\"b\\\" \\\\ c\"\r\n"
                         "\"Num\"=dword:0000000A\r\n"
                         "\"Short\"=dword:1\r\n"
                         "\"Expand\"=hex(2):25,00\r\n"
                         "\"Blob\"=hex:01,\\\r\n"
                         "  02\r\n"
                         "@=\"default\"\r\n");
    EXPECT_EQ(doc.dropped, 0);
    // Data is the raw registry bytes: texts include their final NUL and a dword is four bytes, low
    // byte first. The explicit lengths keep those NULs, which a plain literal would cut off:
    // "default" is 7 characters, so 8 bytes.
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string data;
    } cases[] = {
        {"Text", RegSz, std::string("a \"b\" \\ c\0", 10)},
        {"num", RegDword, std::string("\x0a\0\0\0", 4)},
        {"Short", RegDword, std::string("\x01\0\0\0", 4)},
        {"Expand", RegExpandSz, std::string("%\0", 2)},
        {"Blob", RegBinary, "\x01\x02"},
        {"", RegSz, std::string("default\0", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is asked for in lower case and "Num" as "num", so lookups must ignore letter
        // case.
        const Value* v = valueIn(doc, "hkey_current_user\\k", c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, c.type);
        EXPECT_EQ(v->data, c.data);
    }
    EXPECT_EQ(valueIn(doc, "HKEY_CURRENT_USER\\K", "Missing"), nullptr);
}

// Odd spacing, an upper-case hex digit, comments and a folded hex list would all change if format
// rebuilt untouched lines from their values.
TEST(RegEdit4Test, FormatGivesBackEveryLineItRead) {
    const std::string text = "REGEDIT4\n"
                             "; before any key\n"
                             "\n"
                             "[HKEY_CURRENT_USER\\A]\n"
                             "  \"Spaced\" = dword:0000000A   \n"
                             "; inside\n"
                             "\"Blob\"=hex:01,\\\n"
                             "  02\n"
                             "\n"
                             "[HKEY_LOCAL_MACHINE\\Other]\n"
                             "\"X\"=\"y\"\n";
    EXPECT_EQ(format(parse(text)), text);
}

TEST(RegEdit4Test, CountsWhatItCannotUse) {
    // dropped counts physical lines, not values. A hex value folded over two lines therefore
    // counts 2 when it is bad or shadowed, and an unusable header counts together with the value
    // below it.
    struct Case {
        const char* name;
        std::string lines;
        int dropped;
    } cases[] = {
        {"bad dword", "\"A\"=dword:12x\n", 1},
        {"nine digits", "\"A\"=dword:123456789\n", 1},
        {"free text", "words\n", 1},
        {"unknown escape", "\"A\"=\"a\\qb\"\n", 1},
        {"hex continued at the end", "\"A\"=hex:01,\\\n", 1},
        {"continued bad hex", "\"A\"=hex:01,\\\n  zz\n", 2},
        {"shadowed duplicate", "\"A\"=\"1\"\n\"a\"=\"2\"\n", 1},
        {"shadowed continued value", "\"A\"=hex:01,\\\n  02\n\"A\"=\"2\"\n", 2},
        {"broken header and its value", "[HKEY_CURRENT_USER\\B\n\"A\"=\"1\"\n", 2},
        {"deletion header", "[-HKEY_CURRENT_USER\\B]\n\"A\"=\"1\"\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "Good" stands before the bad lines and must stay readable whatever follows it.
        Document doc = parse("REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Good\"=\"g\"\n" + c.lines);
        EXPECT_EQ(doc.dropped, c.dropped);
        EXPECT_NE(valueIn(doc, "HKEY_CURRENT_USER\\K", "Good"), nullptr);
    }
    // This text has no REGEDIT4 line; parsing accepts that, and format writes the line anyway.
    Document later = parse("[HKEY_CURRENT_USER\\K]\n\"A\"=\"1\"\n\"a\"=\"2\"\n");
    EXPECT_EQ(valueIn(later, "HKEY_CURRENT_USER\\K", "A")->data, std::string("2\0", 2))
        << "the later line wins";
    EXPECT_EQ(format(later), "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"a\"=\"2\"\n");
}

TEST(RegEdit4Test, PutValueReplacesInPlaceOrAddsAfterTheLastValue) {
    Document doc = parse("REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"A\"=\"1\"\n\"B\"=\"2\"\n\n"
                         "; trailing comment\n");
    // The key is spelled with a small "k" but must match the stored "K" instead of adding a
    // section. k is last used before the later ensureSection call adds another one.
    Section& k = ensureSection(doc, "HKEY_CURRENT_USER\\k");
    // Replacing changes type and data but keeps the name as the file spells it: the output has
    // "A", not "a".
    putValue(k, Value{"a", RegDword, std::string("\x05\0\0\0", 4)});
    // A new value goes right after "B", ahead of the blank line and the trailing comment.
    putValue(k, Value{"C", RegSz, std::string("new\0", 4)});
    // A quoted text cannot hold a line break, so this one is written as hex(1): nine characters
    // and the NUL make ten bytes.
    putValue(k, Value{"D", RegSz, std::string("two\nlines\0", 10)});
    putValue(ensureSection(doc, "HKEY_CURRENT_USER\\New"), Value{"", RegSz, std::string("d\0", 2)});
    EXPECT_EQ(format(doc), "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n"
                           "\"A\"=dword:00000005\n"
                           "\"B\"=\"2\"\n"
                           "\"C\"=\"new\"\n"
                           "\"D\"=hex(1):74,77,6f,0a,6c,69,6e,65,73,00\n"
                           "\n; trailing comment\n"
                           "\n[HKEY_CURRENT_USER\\New]\n"
                           "@=\"d\"\n"
                           "\n");
    // Values added after the parse are found like those read.
    EXPECT_NE(valueIn(doc, "HKEY_CURRENT_USER\\K", "d"), nullptr);
    EXPECT_NE(valueIn(doc, "HKEY_CURRENT_USER\\K", "b"), nullptr);
    EXPECT_NE(valueIn(doc, "HKEY_CURRENT_USER\\NEW", ""), nullptr);
}

// A key exists when it is stored or is a whole-component parent of a stored key. "Software\Maker"
// counts through "App", while "Software\Mak" is only a prefix of a name and does not.
TEST(RegEdit4Test, KeysExistAboveStoredKeys) {
    Document doc = parse("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Maker\\App]\n");
    EXPECT_TRUE(keyExists(doc, "HKEY_CURRENT_USER"));
    EXPECT_TRUE(keyExists(doc, "HKEY_CURRENT_USER\\SOFTWARE"));
    EXPECT_TRUE(keyExists(doc, "HKEY_CURRENT_USER\\Software\\Maker\\app"));
    EXPECT_FALSE(keyExists(doc, "HKEY_CURRENT_USER\\Software\\Mak"));
    EXPECT_FALSE(keyExists(doc, "HKEY_CURRENT_USER\\Software\\Maker\\App\\Sub"));
}

// Many values in one key: every one is kept and found (the index, not a scan, finds them).
TEST(RegEdit4Test, ManyValuesInOneKey) {
    std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n";
    for (int i = 0; i < 20000; ++i)
        text += "\"File-" + std::to_string(i) + "\"=\"cmd " + std::to_string(i) + "\"\n";
    Document doc = parse(text);
    EXPECT_EQ(doc.dropped, 0);
    ASSERT_EQ(doc.sections.size(), 1u);
    // The text has no blank or comment lines, so entries and values are equal in number.
    EXPECT_EQ(doc.sections[0].entries.size(), 20000u);
    const Value* v = valueIn(doc, "HKEY_CURRENT_USER\\K", "file-12345");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data, std::string("cmd 12345\0", 10));
    EXPECT_EQ(format(doc), text);
}

} // namespace
