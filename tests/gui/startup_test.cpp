// Start-up, switches, window lifecycle, mode and caption, layout of the main window.
#include "GuiTestSupport.h"

#include "KelvaneRegs.h"
#include <QDir>

#include <QLabel>
#include <QMenu>
#include <QSplitter>

namespace {

// Creates the main window over prepared or absent settings and checks the active command, the
// layout and what a close stores. Settings must be written before makeForm(), which reads them;
// ParseSwitches() then picks the active command, and form->close() saves the state that
// readSettings() returns as raw text. kTwoCommands serves the tests that need stored commands: its
// second entry has an empty title, which the caption test relies on. The last two tests check
// plain text functions and need no window.
const QByteArray kTwoCommands = "REGEDIT4\r\n\r\n"
                                "[HKEY_CURRENT_USER\\Software\\Halvern\\Kelvane\\1.0\\Tools]\r\n"
                                "\"Count\"=dword:00000014\r\n"
                                "\"Tool-0\"=\"make all\"\r\n"
                                "\"Title-0\"=\"Build\"\r\n"
                                "\"Tool-1\"=\"ls -l $1\"\r\n"
                                "\"Title-1\"=\"\"\r\n";

// One row of the switch table: the arguments, what ParseSwitches() must return, and the state it
// must leave behind.
struct SwitchCase {
    QStringList args;
    bool result;
    QString activeCmd;
    // Counts from 0 while the switch counts from 1, so "-x2" gives 1. It is -1 when the command
    // text came from an argument instead of the stored list.
    int index;
    // Compared as a whole and in order, so an empty list asserts that nothing was shown.
    QStringList messages;
};

} // namespace

class StartupTest : public GuiTest {};

TEST_F(StartupTest, SwitchesSelectCommandsOrEndWithUsage) {
    const QString usage = "notice:Usage: kelvane [-xCmdIndex] | [Cmdline]";
    const QString bad = "notice:Bad CmdIndex.";
    // Arguments are taken left to right and the last usable one wins: "tpl" then "-x2" ends at
    // index 1, the reverse order at the template. A bad index is reported and leaves the first
    // stored command active. Usage stops the parsing, so in "-x1", "-h", "-x9" the last switch
    // adds no message.
    const SwitchCase cases[] = {
        {{}, true, "make all", 0, {}},
        {{"-x2"}, true, "ls -l $1", 1, {}},
        {{"-X2"}, true, "ls -l $1", 1, {}},
        {{"-x3"}, true, "make all", 0, {bad}},
        {{"-x0"}, true, "make all", 0, {bad}},
        {{"-x-1"}, true, "make all", 0, {bad}},
        {{"-xabc"}, true, "make all", 0, {bad}},
        {{"-x"}, true, "make all", 0, {bad}},
        {{"-h"}, false, "make all", 0, {usage}},
        {{"-"}, false, "make all", 0, {usage}},
        {{"-x1", "-h", "-x9"}, false, "make all", 0, {usage}},
        // A leading "/" is a path here, so it is a template.
        {{"/usr/bin/make"}, true, "/usr/bin/make", -1, {}},
        {{"/X1"}, true, "/X1", -1, {}},
        {{"gcc -c $1"}, true, "gcc -c $1", -1, {}},
        {{"one", "two"}, true, "two", -1, {}},
        {{"-x1", "tpl"}, true, "tpl", -1, {}},
        {{"tpl", "-x2"}, true, "ls -l $1", 1, {}},
        {{"", "-x2"}, true, "ls -l $1", 1, {}},
    };
    // Count is 0x14, or 20, but just two commands are given, and "-x3" is still refused.
    writeSettings(kTwoCommands);
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.args.join(u'|').toStdString());
        // The list outlives each form, so it is emptied before the next one is made; messages from
        // the start would then count too.
        messages.clear();
        // Parsing changes ActiveCmd and ActiveCmdIndex, so each case needs a fresh form to begin
        // from the first stored command.
        auto form = makeForm();
        EXPECT_EQ(form->Compose().ParseSwitches(c.args), c.result);
        EXPECT_EQ(form->Compose().ActiveCmd, c.activeCmd);
        EXPECT_EQ(form->Compose().ActiveCmdIndex, c.index);
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(StartupTest, BadIndexBeeps) {
    writeSettings(kTwoCommands);
    auto form = makeForm();
    // The counter is a running total, so only the difference across the call is meaningful.
    const int before = BeepCount();
    form->Compose().ParseSwitches({"-x7"});
    EXPECT_EQ(BeepCount(), before + 1);
}

TEST_F(StartupTest, FirstStartHasNoActiveCommandAndDesignLayout) {
    auto form = makeForm();
    const MainWidgets w(form.get());
    EXPECT_TRUE(form->Compose().ParseSwitches({}));
    form->show();
    EXPECT_TRUE(form->Compose().IsCommandMode());
    EXPECT_EQ(form->windowTitle(), "Kelvane");
    EXPECT_EQ(form->Compose().ActiveCmdIndex, -1);
    EXPECT_TRUE(form->Compose().ActiveCmd.isEmpty());
    EXPECT_EQ(w.StdErr->height(), 71);
    EXPECT_TRUE(w.SaveBothItem->isChecked());
    EXPECT_TRUE(w.PrtBothItem->isChecked());
    // Panels 0 to 2 belong to stdout and 3 to 5 to stderr, with the same three widths repeated.
    const QString texts[] = {"stdout", "", "", "stderr", "", ""};
    const int widths[] = {55, 120, 100, 55, 120, 100};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(form->StatusPanel(i)->text(), texts[i]);
        EXPECT_EQ(form->StatusPanel(i)->width(), widths[i]);
    }
    // The last panel, unused in the original design, shows the working folder
    // in at least its design width.
    EXPECT_EQ(form->StatusPanel(6)->toolTip(), QDir::toNativeSeparators(QDir::currentPath()));
    EXPECT_GE(form->StatusPanel(6)->width(), 50);
    form->close();
}

TEST_F(StartupTest, WindowStateSizePaneAndAreasRoundTrip) {
    {
        auto form = makeForm();
        const MainWidgets w(form.get());
        form->show();
        form->resize(700, 500);
        // Lets the event loop deliver the resize before the pane heights are measured.
        QTest::qWait(20);
        const int total = w.StdOut->height() + w.StdErr->height();
        // QSplitter redistributes the space when the requested sizes do not add up to what it has.
        // Asking for exactly the current total keeps the lower pane at 120.
        w.Splitter1->setSizes({total - 120, 120});
        QTest::qWait(20);
        w.SaveStdErrItem->setChecked(true);
        w.PrtStdOutItem->setChecked(true);
        const int pane = w.StdErr->height();
        EXPECT_EQ(pane, 120);
        form->close();
    }
    const QByteArray stored = readSettings();
    // The values are hexadecimal: 2bc is 700, 1f4 is 500 and 78 is 120, the sizes set above.
    EXPECT_TRUE(stored.contains("\"Width\"=dword:000002bc")) << stored.constData();
    EXPECT_TRUE(stored.contains("\"Height\"=dword:000001f4"));
    EXPECT_TRUE(stored.contains("\"Pane\"=dword:00000078"));
    EXPECT_TRUE(stored.contains("\"State\"=dword:00000000"));
    // Areas are stored as 1 for stdout and 2 for stderr; 0 stands for both.
    EXPECT_TRUE(stored.contains("\"SaveTarget\"=dword:00000002"));
    EXPECT_TRUE(stored.contains("\"PrintTarget\"=dword:00000001"));

    // A second form reads the file the first one saved, which proves the values are restored as
    // well as written.
    auto again = makeForm();
    const MainWidgets againWidgets(again.get());
    again->show();
    QTest::qWait(20);
    EXPECT_EQ(again->size(), QSize(700, 500));
    EXPECT_EQ(againWidgets.StdErr->height(), 120);
    EXPECT_TRUE(againWidgets.SaveStdErrItem->isChecked());
    EXPECT_FALSE(againWidgets.SaveBothItem->isChecked());
    EXPECT_TRUE(againWidgets.PrtStdOutItem->isChecked());
    again->close();
}

TEST_F(StartupTest, MaximisedKeepsTheStoredSize) {
    {
        auto form = makeForm();
        form->show();
        form->resize(700, 500);
        QTest::qWait(20);
        form->close();
    }
    {
        auto form = makeForm();
        form->show();
        // Maximising changes the real window size, yet the close must store the earlier 700 by
        // 500, so that leaving the maximised state has a size to return to.
        form->setWindowState(Qt::WindowMaximized);
        QTest::qWait(20);
        form->close();
    }
    const QByteArray stored = readSettings();
    EXPECT_TRUE(stored.contains("\"State\"=dword:00000002"));
    EXPECT_TRUE(stored.contains("\"Width\"=dword:000002bc"));
    EXPECT_TRUE(stored.contains("\"Height\"=dword:000001f4"));
    // Never shown: the maximised state must already be set when makeForm() returns.
    auto form = makeForm();
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
}

TEST_F(StartupTest, UnknownAreaValueKeepsDesignAndStoresZero) {
    // Both targets hold 3, outside the known 0 to 2. The form then keeps its default of both
    // areas, and the close replaces each 3 with 0.
    writeSettings(
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Halvern\\Kelvane\\1.0\\Options]\r\n"
        "\"Tool\"=\"\"\r\n\"Editor\"=\"\"\r\n\"FontName\"=\"IPAGothic\"\r\n"
        "\"FontSize\"=dword:0000000b\r\n\"CharSet\"=dword:00000080\r\n"
        "\"State\"=dword:ffffffff\r\n\"Width\"=dword:00000000\r\n"
        "\"Height\"=dword:00000000\r\n\"Pane\"=dword:00000000\r\n"
        "\"SaveTarget\"=dword:00000003\r\n\"PrintTarget\"=dword:00000003\r\n");
    auto form = makeForm();
    const MainWidgets w(form.get());
    EXPECT_TRUE(w.SaveBothItem->isChecked());
    EXPECT_TRUE(w.PrtBothItem->isChecked());
    form->show();
    form->close();
    const QByteArray stored = readSettings();
    EXPECT_TRUE(stored.contains("\"SaveTarget\"=dword:00000000"));
    EXPECT_TRUE(stored.contains("\"PrintTarget\"=dword:00000000"));
}

TEST_F(StartupTest, UsageEndWritesNothing) {
    auto form = makeForm();
    EXPECT_FALSE(form->Compose().ParseSwitches({"-q"}));
    // Destroys the form without show() or close(), as when usage ends the program, so no settings
    // file may appear.
    form.reset();
    EXPECT_FALSE(QFile::exists(settingsPath()));
}

TEST_F(StartupTest, ModeButtonsAndCaption) {
    writeSettings(kTwoCommands);
    auto form = makeForm();
    const MainWidgets w(form.get());
    // Selects index 1, whose stored title is empty, so the caption falls back to the command line.
    form->Compose().ParseSwitches({"-x2"});
    form->show();
    // A command without a title shows its command line.
    EXPECT_EQ(form->windowTitle(), "ls -l $1");
    EXPECT_TRUE(form->Compose().IsCommandMode());
    w.Cmdline->setText("typed");
    // BlueBtn leaves command mode and YellowBtn returns to it. Neither the typed text nor the
    // caption may change on the way.
    QTest::mouseClick(w.BlueBtn, Qt::LeftButton);
    EXPECT_FALSE(form->Compose().IsCommandMode());
    EXPECT_TRUE(w.YellowBtn->isVisible());
    EXPECT_EQ(w.Cmdline->text(), "typed");
    EXPECT_EQ(form->windowTitle(), "ls -l $1");
    QTest::mouseClick(w.YellowBtn, Qt::LeftButton);
    EXPECT_TRUE(form->Compose().IsCommandMode());

    // Assigning these fields does not refresh the title by itself, hence the UpdateCaption() call.
    // Index 0 has the title "Build"; with -1 there is no stored title and ActiveCmd is shown.
    form->Compose().ActiveCmdIndex = 0;
    form->Compose().ActiveCmd = "make all";
    form->Compose().UpdateCaption();
    EXPECT_EQ(form->windowTitle(), "Build");
    form->Compose().ActiveCmdIndex = -1;
    form->Compose().ActiveCmd = "tpl $1";
    form->Compose().UpdateCaption();
    EXPECT_EQ(form->windowTitle(), "tpl $1");
    form->close();
}

TEST_F(StartupTest, CommandPanelLayout) {
    auto form = makeForm();
    form->show();
    const MainWidgets w(form.get());
    const int widths[] = {634, 300, 91, 60};
    for (int panel : widths) {
        SCOPED_TRACE(panel);
        w.CmdPanel->resize(panel, 36);
        QTest::qWait(5);
        // The fixed parts take 91 pixels: a panel of 300 leaves 209 for the edit field and one of
        // 91 leaves 0. At 60 the difference is -31, which is clamped to 0, and the button then
        // stays at x = 33.
        const int expected = std::max(0, panel - 18 - 52 - 21);
        EXPECT_EQ(w.Cmdline->x(), 27);
        EXPECT_EQ(w.Cmdline->width(), expected);
        EXPECT_EQ(w.ExecBtn->x(), 27 + expected + 6);
    }
    w.CmdPanel->resize(634, 36);
    QTest::qWait(5);
    // Literal values for the 634 pixel panel, so the check does not rest on the formula above: 634
    // - 91 = 543 and 27 + 543 + 6 = 576.
    EXPECT_EQ(w.Cmdline->width(), 543);
    EXPECT_EQ(w.ExecBtn->x(), 576);
    form->close();
}

TEST_F(StartupTest, TallerPaneAbsorbsHeightChanges) {
    auto form = makeForm();
    form->show();
    const MainWidgets w(form.get());
    // A window system may apply a resize later: wait until it has.
    const auto resize = [&](int height) {
        // The width stays the same, so only the height can move the splitter.
        form->resize(634, height);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->height() == height; }, 2000)) << height;
        QTest::qWait(20);
    };
    resize(385);
    // Baseline for the first case: StdOut is the taller pane here, so the next 100 pixels must
    // leave this height unchanged.
    const int err = w.StdErr->height();
    resize(485);
    EXPECT_EQ(w.StdErr->height(), err) << "the taller StdOut grows";

    const int total = w.StdOut->height() + w.StdErr->height();
    // Makes StdErr the taller pane. The window then shrinks by 50, so absorbing is tested in both
    // directions.
    w.Splitter1->setSizes({40, total - 40});
    QTest::qWait(20);
    const int out = w.StdOut->height();
    resize(435);
    EXPECT_EQ(w.StdOut->height(), out) << "now StdErr is taller and absorbs";

    // Equal heights need an even height to share (frames differ between
    // window systems).
    if ((w.StdOut->height() + w.StdErr->height()) % 2 != 0)
        resize(form->height() + 1);
    // Exact because the sum was made even just before; an odd sum would leave one pane a pixel
    // taller and there would be no tie to test.
    const int half = (w.StdOut->height() + w.StdErr->height()) / 2;
    w.Splitter1->setSizes({half, half});
    QTest::qWait(20);
    // Stops here if the split is not exactly equal, since the tie check below would then mean
    // nothing.
    ASSERT_EQ(w.StdErr->height(), half);
    resize(form->height() + 40);
    EXPECT_EQ(w.StdOut->height(), half) << "equal heights: StdErr absorbs";
    form->close();
}

TEST_F(StartupTest, MenusCarryTheirCaptionsAndShortcuts) {
    auto form = makeForm();
    const MainWidgets w(form.get());
    EXPECT_EQ(w.FileMenu->title(), "ファイル(&F)");
    EXPECT_EQ(w.FileRunItem->text(), "ファイルを選択して実行(&E)...");
    EXPECT_EQ(w.FileRunItem->shortcut(), QKeySequence("Ctrl+E"));
    EXPECT_EQ(w.aCutItem->text(), "切り取り(T)");
    EXPECT_EQ(w.aFindItem->shortcut(), QKeySequence("Ctrl+F3"));
    EXPECT_EQ(w.TagJumpItem->shortcut(), QKeySequence("F10"));
    // Compared exactly: this text closes with a full-width parenthesis, while RecentItem uses a
    // plain one.
    EXPECT_EQ(w.NoneCmdItem->text(), "(なし）");
    EXPECT_EQ(w.RecentItem->text(), "(なし)");
    EXPECT_EQ(w.SelectAllItem->text(), "全て選択(&A)");
    // The radio groups keep exactly one mark.
    w.SaveStdOutItem->trigger();
    EXPECT_TRUE(w.SaveStdOutItem->isChecked());
    EXPECT_FALSE(w.SaveBothItem->isChecked());
    // Triggering the marked item again must not clear it, as it would with an ordinary checkable
    // item. The print group is separate and keeps its own mark.
    w.SaveStdOutItem->trigger();
    EXPECT_TRUE(w.SaveStdOutItem->isChecked());
    EXPECT_TRUE(w.PrtBothItem->isChecked());
}

// The last character decides. A digit, a question mark or a Japanese character also gets the full
// stop; an ending ".", ")" or "-" and an empty text stay as they are.
TEST(Messages, ErrorBoxAddsAFullStopAfterLettersOnly) {
    const std::pair<QString, QString> cases[] = {
        {"Disk full", "Disk full."},
        {"done.", "done."},
        {"ファイル書き込みエラー", "ファイル書き込みエラー."},
        {"count: 9", "count: 9."},
        {"what?", "what?."},
        {"(x)", "(x)"},
        {"a-", "a-"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ErrorBoxText(in), out) << in.toStdString();
}

// The title is the file name after the last slash, cut at its first dot, so "kelvane.test.bin"
// gives "kelvane". The first letter keeps its case and the rest become lower case: "KeLVANE" turns
// into "Kelvane".
TEST(Messages, ApplicationTitleFromProgramName) {
    EXPECT_EQ(ApplicationTitle("/usr/bin/Kelvane"), "Kelvane");
    EXPECT_EQ(ApplicationTitle("C:/tools/KELVANE.EXE"), "Kelvane");
    EXPECT_EQ(ApplicationTitle("kelvane.test.bin"), "kelvane");
    EXPECT_EQ(ApplicationTitle("/opt/KeLVANE"), "Kelvane");
}
