// RegWinStore on the registry itself: typed reads, keys opened with and
// without creating them, writes as other programs see them.
#include "RegWinStore.h"
#include "TestRegistryKey.h"

#include <gtest/gtest.h>

#include <string>

using kelvane::CoreError;
using Kind = CoreError::Kind;
using wintest::TestRegistryKey;

namespace {

const std::string kKey = "Software\\Test\\Key";

// GoogleTest builds a new fixture for each test, so SetUp refills the key and no test sees what
// another wrote through its store. Each test gives its RegWinStore the root of m_reg. Values go in
// through one of the two and are checked through the other, so a mistake in the store cannot hide
// behind its own reads.
class RegWinStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_reg.putText(kKey, "Text", "plain");
        m_reg.putText(kKey, "Expand", "%HOME%", REG_EXPAND_SZ);
        m_reg.putDword(kKey, "Count", 10);
        m_reg.putDword(kKey, "Minus", 0xffffffffu);
        // The explicit length keeps the embedded zeros, which a plain literal would lose at the
        // first one. The five bytes are "a", "b", a zero after each, and the zero that ends the
        // list.
        m_reg.put(kKey, "Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
        // These are the same four bytes a little-endian REG_DWORD of 12 has, so only the stored
        // type tells the two apart.
        m_reg.put(kKey, "Blob", REG_BINARY, std::string("\x0c\0\0\0", 4));
        m_reg.put(kKey, "Big", REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\x0c", 4));
        m_reg.put(kKey, "Qword", REG_QWORD, std::string("\x0c\0\0\0\0\0\0\0", 8));
        // Three bytes with no terminating zero, so a reader must go by the stored size.
        m_reg.put(kKey, "Unterminated", REG_SZ, "abc");
        // An empty name addresses the key's unnamed default value.
        m_reg.putText(kKey, "", "default");
    }

    TestRegistryKey m_reg;
};

TEST_F(RegWinStoreTest, ReadsTextAndIntegers) {
    RegWinStore store(m_reg.root());
    ASSERT_TRUE(store.openKey(kKey, false));
    EXPECT_EQ(store.readString("Text"), "plain");
    EXPECT_EQ(store.readString("TEXT"), "plain") << "value names ignore letter case";
    EXPECT_EQ(store.readString("Expand"), "%HOME%") << "expandable text is taken literally";
    EXPECT_EQ(store.readString("Unterminated"), "abc");
    EXPECT_EQ(store.readString(""), "default");
    EXPECT_EQ(store.readString("Missing"), "") << "a missing text is empty text";
    EXPECT_EQ(store.readInteger("Count"), 10);
    // The stored 0xffffffff comes back as a signed 32-bit number, hence -1.
    EXPECT_EQ(store.readInteger("Minus"), -1);
}

TEST_F(RegWinStoreTest, MissingIntegersAndWrongTypesAreErrors) {
    RegWinStore store(m_reg.root());
    ASSERT_TRUE(store.openKey(kKey, false));
    struct Case {
        const char* name;
        bool integer;
        Kind expected;
    } cases[] = {
        {"Missing", true, Kind::NotFound}, {"Text", true, Kind::WrongType},
        {"Expand", true, Kind::WrongType}, {"Blob", true, Kind::WrongType},
        {"Big", true, Kind::WrongType},    {"Qword", true, Kind::WrongType},
        {"Count", false, Kind::WrongType}, {"Multi", false, Kind::WrongType},
        {"Blob", false, Kind::WrongType},
    };
    // "Blob" is listed twice because both read methods must reject it; the trace shows just the
    // name, not which read failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            if (c.integer)
                store.readInteger(c.name);
            else
                store.readString(c.name);
            ADD_FAILURE() << "no error";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), c.expected);
            // The message must contain the value's name, so a caller can tell which setting was
            // bad.
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
}

TEST_F(RegWinStoreTest, WithoutAnOpenKeyEveryAccessIsAnError) {
    RegWinStore store(m_reg.root());
    // The first pass uses a store that never had a key; the second uses one whose key was opened
    // and closed again. Both states must fail alike.
    for (int i = 0; i < 2; ++i) {
        try {
            store.readString("Text");
            ADD_FAILURE() << "no error";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), Kind::NoKey);
        }
        EXPECT_THROW(store.readInteger("Count"), CoreError);
        EXPECT_THROW(store.writeString("Text", "x"), CoreError);
        EXPECT_THROW(store.writeInteger("Count", 1), CoreError);
        ASSERT_TRUE(store.openKey(kKey, false));
        store.closeKey();
    }
}

TEST_F(RegWinStoreTest, OpensKeysWithAndWithoutCreating) {
    RegWinStore store(m_reg.root());
    EXPECT_FALSE(store.openKey("Software\\Other", false));
    EXPECT_FALSE(m_reg.hasKey("Software\\Other")) << "opening without creating creates nothing";
    // This key was never filled itself; it exists as the parent of kKey.
    EXPECT_TRUE(store.openKey("Software\\Test", false));
    // The store still has "Software\\Test" open here. Reading "plain" next proves that it moved to
    // the new key, since a missing text would read as "".
    EXPECT_TRUE(store.openKey("SOFTWARE\\test\\KEY", false)) << "key names ignore letter case";
    EXPECT_EQ(store.readString("Text"), "plain");
    // Three levels are missing below "Software", and one call has to create them all.
    ASSERT_TRUE(store.openKey("Software\\Other\\Deep\\Deeper", true));
    store.writeString("A", "b");
    EXPECT_EQ(m_reg.get("Software\\Other\\Deep\\Deeper", "A").text(), "b");
}

TEST_F(RegWinStoreTest, WritesTypedValuesThatReplaceWhateverWasThere) {
    RegWinStore store(m_reg.root());
    ASSERT_TRUE(store.openKey(kKey, false));
    store.writeString("Count", "ten"); // was an integer
    store.writeInteger("Text", -1);    // was text
    store.writeString("Empty", "");
    store.flush();

    const auto count = m_reg.get(kKey, "Count");
    EXPECT_EQ(count.type, static_cast<DWORD>(REG_SZ));
    // The length of 4 counts the zero; without it the expected string would be just "ten".
    EXPECT_EQ(count.bytes, std::string("ten\0", 4)) << "stored with its terminating zero";
    const auto text = m_reg.get(kKey, "Text");
    EXPECT_EQ(text.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(text.dword(), 0xffffffffu) << "-1 is stored as its bit pattern";
    const auto empty = m_reg.get(kKey, "Empty");
    // Checked through m_reg because readString gives "" for a missing value as well as for an
    // empty one.
    EXPECT_TRUE(empty.exists);
    EXPECT_EQ(empty.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(store.readString("Empty"), "");
    // The type follows the last write, so the former integer is now refused as one.
    EXPECT_THROW(store.readInteger("Count"), CoreError);
    EXPECT_EQ(store.readInteger("Text"), -1);
}

TEST_F(RegWinStoreTest, TextsAreStoredInTheAnsiCodePage) {
    // A fatal check, as the bytes below spell the expected characters in code page 932.
    ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale (LC_ALL=ja_JP.UTF-8)";
    const std::string dump = "\x83\x5f\x83\x93\x83\x76"; // "ダンプ" in code page 932
    RegWinStore store(m_reg.root());
    ASSERT_TRUE(store.openKey(kKey, false));
    store.writeString("Title", dump);
    EXPECT_EQ(store.readString("Title"), dump);

    // The registry holds the characters, as a Unicode program reads them.
    HKEY key = nullptr;
    // The wide-character calls bypass both the store and the ANSI conversion, so a wrong
    // conversion that happens to round-trip still shows.
    ASSERT_EQ(RegOpenKeyExW(m_reg.root(), L"Software\\Test\\Key", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // Zero-filled, so the three characters end in a zero even if the value was stored without one.
    wchar_t text[16] = {};
    // The size is in bytes, not characters.
    DWORD size = sizeof text;
    ASSERT_EQ(
        RegQueryValueExW(key, L"Title", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(std::wstring(text), L"\u30c0\u30f3\u30d7");
}

} // namespace
