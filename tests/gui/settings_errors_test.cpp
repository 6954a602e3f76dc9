// Settings that cannot be read or kept are reported in the window, once.
#include "GuiTestSupport.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

// Runs the main window against settings that are damaged, read-only, replaced by a FIFO, or paired
// with a linked lock file, and checks which error boxes result. Each test prepares its files
// first, because makeForm() reads the settings and closing the form writes them. Boxes land in the
// messages list, so the count from errorBoxes() after the start and again after the close shows at
// which step a failure was told.
class SettingsErrorsTest : public GuiTest {
protected:
    // The anchor keeps "notice:" entries out of the count. The list is filtered anew on each call,
    // so a later call also sees boxes added since.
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
    const QByteArray saved = readSettings();
    // File-1 held a number where text belongs, so it is saved as an empty string. The saved lines
    // end in a bare LF, though the input used CR LF.
    EXPECT_TRUE(saved.contains("\"File-0\"=\"ls\"\n\"File-1\"=\"\"\n"))
        << "the broken value is replaced by what the history holds: " << saved.toStdString();
}

TEST_F(SettingsErrorsTest, AReadOnlySettingsFileIsLeftAloneWithOneMessage) {
    writeSettings("REGEDIT4\r\n");
    // Mode 0444 still permits reading, so the start stays silent and the trouble shows only when
    // the close tries to save.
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
    // mkfifo() fails on an existing path, so no writeSettings() may come before it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(settingsPath()).constData(), 0600), 0);
    auto form = makeForm(); // a blocking open would never return
    ASSERT_EQ(errorBoxes().size(), 1) << messages.join('|').toStdString();
    EXPECT_TRUE(errorBoxes()[0].contains(settingsPath()));
    form->show();
    form->close();
    EXPECT_EQ(errorBoxes().size(), 1) << "the same trouble is not told again at the close";
}

// A symbolic link in place of the lock file is not followed: the close says so, naming it, and
// the file it points at is left alone.
TEST_F(SettingsErrorsTest, ALinkInPlaceOfTheLockFileIsToldAtTheClose) {
    writeSettings("REGEDIT4\r\n");
    const QString mine = settingsPath() + ".notes";
    QFile notes(mine);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("mine");
    notes.close();
    ASSERT_TRUE(QFile::link(mine, settingsPath() + ".lock"));
    auto form = makeForm();
    EXPECT_TRUE(errorBoxes().isEmpty()) << messages.join('|').toStdString();
    form->show();
    form->close();
    ASSERT_EQ(errorBoxes().size(), 1) << messages.join('|').toStdString();
    EXPECT_TRUE(errorBoxes()[0].contains("symbolic link")) << errorBoxes()[0].toStdString();
    EXPECT_TRUE(errorBoxes()[0].contains(settingsPath() + ".lock"));
    // Reading the target again shows that it was neither truncated nor written through the link.
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "mine");
}

} // namespace
