/*
 * Checks how counts and running times are turned into text and how the separator between digit
 * groups is found. FormatCount takes the separator as an argument, so its tests do not depend on
 * the machine, while ThousandsSeparator reads the user's locale from the environment. Its tests
 * therefore set LC_ALL through ScopedEnv, which restores it when the scope ends.
 */
#include "NumberFormat.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <locale.h>
#endif

namespace kelvane {
namespace {

TEST(FormatCount, GroupsDigitsByThree) {
    EXPECT_EQ(FormatCount(0, ","), "0");
    EXPECT_EQ(FormatCount(7, ","), "7");
    EXPECT_EQ(FormatCount(999, ","), "999");
    EXPECT_EQ(FormatCount(1000, ","), "1,000");
    EXPECT_EQ(FormatCount(5000, ","), "5,000");
    EXPECT_EQ(FormatCount(99999, ","), "99,999");
    EXPECT_EQ(FormatCount(100000, ","), "100,000");
    EXPECT_EQ(FormatCount(1234567, ","), "1,234,567");
    EXPECT_EQ(FormatCount(4294967295u, ","), "4,294,967,295");
    // The largest 64-bit value has 20 digits, so the leading group holds two and six separators
    // follow.
    EXPECT_EQ(FormatCount(UINT64_MAX, ","), "18,446,744,073,709,551,615");
}

TEST(FormatCount, UsesTheGivenSeparator) {
    EXPECT_EQ(FormatCount(1234567, "."), "1.234.567");
    // A separator may be several bytes long and goes in whole. The literal is split because the
    // digits after \xAF would be read as part of the escape.
    EXPECT_EQ(FormatCount(1234567, "\xE2\x80\xAF"), "1\xE2\x80\xAF"
                                                    "234\xE2\x80\xAF"
                                                    "567");
    EXPECT_EQ(FormatCount(1234567, ""), "1234567");
}

TEST(FormatCount, PanelTexts) {
    EXPECT_EQ(FormatCount(5000, ",") + " bytes", "5,000 bytes");
    EXPECT_EQ(FormatCount(0, ",") + " lines", "0 lines");
}

#ifndef _WIN32
// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. m_had
    // tells a variable that was unset from one that was empty.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a literal does.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(FormatElapsed, ShortRunsInSecondsLongOnesInMinutesAndHours) {
    // Times are cut, not rounded: 59999 ms gives 59.9, never 60.0. A negative time counts as zero.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0.00 秒"},
        {7, "0.00 秒"},
        {420, "0.42 秒"},
        {9999, "9.99 秒"},
        {10000, "10.0 秒"},
        {59999, "59.9 秒"},
        {60000, "1分00秒"},
        {125000, "2分05秒"},
        {3599999, "59分59秒"},
        {3600000, "1時間00分00秒"},
        {3725000, "1時間02分05秒"},
        {-5, "0.00 秒"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(FormatElapsed(ms), text) << ms;
}

TEST(ThousandsSeparator, FallsBackToCommaInTheCLocale) {
    ScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(ThousandsSeparator(), ",");
    // Destroyed before the first guard, so LC_ALL goes back to "C" and then to its original value.
    ScopedEnv all2("LC_ALL", "C.UTF-8");
    EXPECT_EQ(ThousandsSeparator(), ",");
}

TEST(ThousandsSeparator, FallsBackToCommaForAnUnknownLocale) {
    ScopedEnv all("LC_ALL", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(ThousandsSeparator(), ",");
}

TEST(ThousandsSeparator, LeavesTheGlobalLocaleAlone) {
    std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ThousandsSeparator();
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before);
}

// Only where the machine has generated these locales.
TEST(ThousandsSeparator, ReadsTheUsersLocale) {
    struct {
        const char* locale;
        const char* separator;
    } cases[] = {{"en_US.UTF-8", ","}, {"de_DE.UTF-8", "."}};
    int tried = 0;
    for (auto& c : cases) {
        // newlocale returns null for a locale the machine lacks, and that case is passed over.
        if (locale_t loc = newlocale(LC_NUMERIC_MASK, c.locale, static_cast<locale_t>(0))) {
            freelocale(loc);
            ScopedEnv all("LC_ALL", c.locale);
            EXPECT_EQ(ThousandsSeparator(), c.separator) << c.locale;
            ++tried;
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "no en_US or de_DE locale on this machine";
}

#endif // !_WIN32

} // namespace
} // namespace kelvane
