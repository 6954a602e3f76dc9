// Settings that cannot be read or kept are reported in the window, once.
#include "GuiTestSupport.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

class SettingsErrorsTest : public GuiTest {
protected:
    QStringList errorBoxes() const { return messages.filter(QRegularExpression("^error:")); }
};

TEST_F(SettingsErrorsTest, AWrongTypedValueIsShownOnceAtTheStart) {
    writeSettings("REGEDIT4\r\n\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Halvern\\Kelvane\\1.0\\RecentList]\r\n"
                  "\"FileCount\"=dword:0000000a\r\n\"File-0\"=\"ls\"\r\n\"File-1\"=dword:1\r\n");
    auto form = makeForm();
    ASSERT_EQ(errorBoxes().size(), 1) << messages.join('|').toStdString();
    EXPECT_TRUE(errorBoxes()[0].contains("\"File-1\"")) << errorBoxes()[0].toStdString();
    EXPECT_TRUE(errorBoxes()[0].contains(settingsPath())) << errorBoxes()[0].toStdString();
    form->show();
    form->close();
    EXPECT_EQ(errorBoxes().size(), 1) << "not shown again at the close";
    EXPECT_TRUE(readSettings().contains("\"File-1\"=dword:1")) << "the history is kept as stored";
}

TEST_F(SettingsErrorsTest, AReadOnlySettingsFileIsLeftAloneWithOneMessage) {
    writeSettings("REGEDIT4\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(settingsPath()).constData(), 0444), 0);
    auto form = makeForm();
    EXPECT_TRUE(errorBoxes().isEmpty()) << messages.join('|').toStdString();
    form->show();
    form->close();
    ASSERT_EQ(errorBoxes().size(), 1) << messages.join('|').toStdString();
    EXPECT_TRUE(errorBoxes()[0].contains(settingsPath())) << errorBoxes()[0].toStdString();
    EXPECT_EQ(readSettings(), "REGEDIT4\r\n");
}

TEST_F(SettingsErrorsTest, AFifoInPlaceOfTheFileDoesNotHangTheStart) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(settingsPath()).constData(), 0600), 0);
    auto form = makeForm(); // a blocking open would never return
    ASSERT_EQ(errorBoxes().size(), 1) << messages.join('|').toStdString();
    EXPECT_TRUE(errorBoxes()[0].contains(settingsPath()));
    form->show();
    form->close();
    EXPECT_EQ(errorBoxes().size(), 1) << "the same trouble is not told again at the close";
}

} // namespace
