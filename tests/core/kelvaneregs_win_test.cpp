// The settings object on the registry itself: the shared behaviours (KelvaneRegsSuite.h) run on
// a registry key of the test's own, then what only Windows does (texts in the ANSI code page,
// the history compared without letter case by the user's locale).
#include "KelvaneRegs.h"
#include "KelvaneRegsSuite.h"
#include "RegWinStore.h"
#include "TestRegistryKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;
using wintest::TestRegistryKey;

namespace {

// A registry key of the test's own, read and written with the plain registry calls.
class RegistryBackend {
public:
    void put(const std::vector<regsuite::Stored>& values) {
        for (const auto& v : values)
            m_reg->put(v.key, v.name, v.type, v.bytes);
    }
    std::optional<regsuite::Stored> get(const std::string& key, const std::string& name) const {
        const TestRegistryKey::Value v = m_reg->get(key, name);
        if (!v.exists)
            return std::nullopt;
        return regsuite::Stored{key, name, v.type, v.bytes};
    }
    Strings names(const std::string& key) const {
        Strings names = m_reg->valueNames(key);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::unique_ptr<RegistryStore> open() { return std::make_unique<RegWinStore>(m_reg->root()); }
    void clear() { m_reg = std::make_unique<TestRegistryKey>(); }
    // Texts pass through the ANSI code page, 932 under the Japanese locale the tests run in.
    static std::string japanese() { return "grep \x93\xfa\x96\x7b\x8c\xea *.txt"; }
    static std::string dumpTitle() { return "\x83\x5f\x83\x93\x83\x76"; }

private:
    std::unique_ptr<TestRegistryKey> m_reg = std::make_unique<TestRegistryKey>();
};

} // namespace

namespace regsuite {
INSTANTIATE_TYPED_TEST_SUITE_P(Registry, KelvaneRegSuite, RegistryBackend);
} // namespace regsuite

namespace {

TEST(KelvaneRegWinTest, RunsUnderTheJapaneseCodePage) {
    EXPECT_EQ(GetACP(), 932u) << "run under a Japanese locale (LC_ALL=ja_JP.UTF-8)";
}

TEST(KelvaneRegWinTest, HistoryIgnoresLetterCaseByTheUserLocale) {
    ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale (LC_ALL=ja_JP.UTF-8)";
    RegistryBackend backend;
    TKelvaneReg reg(backend.open());
    reg.AddRecent("dir");
    reg.AddRecent("ls");
    reg.AddRecent("DIR");
    EXPECT_EQ(reg.RecentList, (Strings{"dir", "ls"})) << "the stored spelling stays";

    // Katakana "ヂ" (0x83 0x61) and "ア" (0x83 0x41): their second bytes look
    // like "a" and "A", yet they are different characters.
    reg.RecentList.clear();
    reg.AddRecent("\x83\x61");
    reg.AddRecent("\x83\x41");
    EXPECT_EQ(reg.RecentList, (Strings{"\x83\x41", "\x83\x61"}));
    reg.discard();
}

} // namespace
