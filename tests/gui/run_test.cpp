// Running a command from the main window: counts, panes, errors, stop, and
// the screen-line count.
#include "GuiTestSupport.h"
#include "KelvaneRegs.h"

#include <QLabel>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/types.h>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// By the values the tests expect, panels 1 and 2 hold the byte and line counts of standard output,
// 4 and 5 those of standard error.
QString panel(TKelvaneForm& f, int i) {
    return f.StatusPanel(i)->text();
}

#ifdef _WIN32
bool processExists(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    // A process handle becomes signaled when its process ends, so a wait of zero milliseconds that
    // times out means it still runs. Opening it proves less: an ended process can be opened while
    // another handle to it is held.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
#else
bool processExists(pid_t pid) {
    // Signal 0 delivers nothing and only checks that the process can be signalled. One that has
    // ended but is not yet reaped still counts as existing, so callers should poll.
    return ::kill(pid, 0) == 0;
}
#endif

} // namespace

// Gives each test its own window. RunCommand handles events while the command runs and returns
// after its end, so a test acts during a run through timers set beforehand and checks results
// straight after it.
class RunTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        form = makeForm();
        w = MainWidgets(form.get());
        form->show();
        // A run never reaches its end through a locale-dependent separator here.
        qputenv("LC_NUMERIC", "C");
    }
    void TearDown() override {
        // The window goes first, in the reverse order of SetUp; the widgets in w must not be used
        // after this.
        form.reset();
        GuiTest::TearDown();
    }
    void run(const QString& line) { form->RunCommand(line); }

    std::unique_ptr<TKelvaneForm> form;
    MainWidgets w;
};

TEST_F(RunTest, CollectsBothStreamsIntoTheirPanesWithCounts) {
    run(helper("th_writebytes") + " --err=7 5000");
    EXPECT_EQ(panel(*form, 1), "5,000 bytes");
    EXPECT_EQ(panel(*form, 4), "7 bytes");
    EXPECT_EQ(form->PaneBytes(w.StdOut).size(), 5000u);
    EXPECT_EQ(form->PaneBytes(w.StdErr).size(), 7u);
    // A widget has the keyboard focus only in an active window, so the check is waived where the
    // window was not activated.
    EXPECT_TRUE(w.StdOut->hasFocus() || !form->isActiveWindow());
    EXPECT_EQ(PaneCaret(w.StdOut), 0);
    EXPECT_TRUE(w.ExecBtn->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

TEST_F(RunTest, LineCountsFollowLineEnds) {
    // A break at the very end opens no further line, CR LF is one break, a lone CR is one too, and
    // text without a final break still counts: "a\r\nb" gives 2, "\n\n\n" gives 3. The doubled
    // backslashes leave the escapes for printf to turn into bytes.
    const std::pair<QString, QString> cases[] = {
        {"printf a\\nb\\n", "2 lines"}, {"printf a\\r\\nb", "2 lines"},
        {"printf a\\rb", "2 lines"},    {"printf \"\"", "0 lines"},
        {"printf x", "1 lines"},        {"printf \\n\\n\\n", "3 lines"},
    };
    for (const auto& [line, count] : cases) {
        SCOPED_TRACE(line.toStdString());
        run(line);
        EXPECT_EQ(panel(*form, 2), count);
        EXPECT_EQ(panel(*form, 5), "0 lines");
    }
    run("printf a\\r\\nb");
    // The pane shows CR LF as one line break, while the kept bytes still have both characters.
    EXPECT_EQ(PaneText(w.StdOut), "a\nb");
    EXPECT_EQ(form->PaneBytes(w.StdOut), "a\r\nb");
}

TEST_F(RunTest, TrimsRecordsHistoryAndIgnoresBlankLines) {
    run("   \t ");
    EXPECT_TRUE(form->KelvaneReg()->RecentList.empty());
    EXPECT_EQ(panel(*form, 1), "");
    run("  printf hi \t");
    ASSERT_EQ(form->KelvaneReg()->RecentList.size(), 1u);
    EXPECT_EQ(form->KelvaneReg()->RecentList[0], "printf hi");
    EXPECT_EQ(PaneText(w.StdOut), "hi");
    // A blank line leaves the panes as they were.
    run(" ");
    EXPECT_EQ(PaneText(w.StdOut), "hi");
}

TEST_F(RunTest, ModeAfterwardsFollowsTheActiveCommand) {
    form->Compose().SetCommandMode(true);
    run("printf x");
    // Command mode was on before the run, so the run itself must have switched it off.
    EXPECT_FALSE(form->Compose().IsCommandMode()) << "no active command: edit mode";
    form->Compose().ActiveCmd = "printf $1";
    run("printf x");
    EXPECT_TRUE(form->Compose().IsCommandMode());
}

TEST_F(RunTest, MissingProgramIsACommandError) {
    run("no-such-program-kelvane");
    // The program and the reason follow the unchanged first line.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("notice:Command Error\nno-such-program-kelvane: "))
        << messages[0].toStdString();
    // The expected reason comes from the system's own message table, so the check holds in
    // whatever language that is.
    EXPECT_TRUE(messages[0].endsWith(QString::fromLocal8Bit(std::strerror(ENOENT))))
        << messages[0].toStdString();
    // A command that could not be found still fills the counts with zeros, whereas a launcher that
    // fails to start leaves them blank.
    EXPECT_EQ(panel(*form, 1), "0 bytes");
    EXPECT_EQ(panel(*form, 2), "0 lines");
    EXPECT_EQ(panel(*form, 4), "0 bytes");
    EXPECT_EQ(panel(*form, 5), "0 lines");
    EXPECT_EQ(form->KelvaneReg()->RecentList.front(), "no-such-program-kelvane");
}

TEST_F(RunTest, MissingLauncherIsASpawnError) {
    auto noLauncher = makeForm(dirPath("no-tessaly"));
    const MainWidgets other(noLauncher.get());
    // Old output and an old count are planted so that the checks below show the failed start
    // clearing them.
    SetPaneText(other.StdOut, "old");
    noLauncher->StatusPanel(1)->setText("9 bytes");
    noLauncher->RunCommand("printf x");
    EXPECT_EQ(messages, QStringList{"plain:Spawn Error #2"});
    EXPECT_TRUE(PaneText(other.StdOut).isEmpty());
    for (int i : {1, 2, 4, 5})
        EXPECT_EQ(noLauncher->StatusPanel(i)->text(), "") << i;
    EXPECT_EQ(noLauncher->KelvaneReg()->RecentList.front(), "printf x");
    EXPECT_TRUE(other.ExecBtn->isEnabled());
}

TEST_F(RunTest, CommandReadingItsInputEnds) {
    // The run returns only when the command ends, so a command left waiting for input would hang
    // here rather than fail a check.
    run(helper("th_readstdin"));
    EXPECT_EQ(PaneText(w.StdOut), "0\n");
}

TEST_F(RunTest, OutputWrittenJustBeforeTheEndIsKept) {
    run(helper("th_writebytes") + " --delay-ms=300 --err=3000 100000");
    EXPECT_EQ(form->PaneBytes(w.StdOut).size(), 100000u);
    EXPECT_EQ(form->PaneBytes(w.StdErr).size(), 3000u);
    EXPECT_EQ(panel(*form, 1), "100,000 bytes");
}

TEST_F(RunTest, InvalidTextIsShownAndKeptByteForByte) {
    run("printf a\\0b\\377c\\n");
    const std::string bytes = form->PaneBytes(w.StdOut);
    // The length is given because a plain literal would be cut at its zero byte; the six bytes are
    // a, 0, b, 0xFF, c and the line feed.
    EXPECT_EQ(bytes, std::string_view("a\0b\377c\n", 6));
    const QString shown = PaneText(w.StdOut);
    // The zero byte and 0xFF each show as one replacement character, so the text keeps its length
    // though the bytes differ.
    EXPECT_EQ(shown, QString("a") + QChar(QChar::ReplacementCharacter) + "b" +
                         QChar(QChar::ReplacementCharacter) + "c\n");
}

TEST_F(RunTest, StopEndsTheCommandAndTheChildItStarted) {
    EXPECT_FALSE(w.StopItem->isEnabled());
    bool sawEnabled = false;
    // Fires from inside the run below, late enough for the helper to have printed both process
    // ids.
    QTimer::singleShot(700, form.get(), [&] {
        sawEnabled = w.StopItem->isEnabled() && !w.ExecBtn->isEnabled();
        w.StopItem->trigger();
    });
    run(helper("th_spawnchild") + " 20000 20000");
    EXPECT_TRUE(sawEnabled);
    EXPECT_FALSE(w.StopItem->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << "a stopped run is no Command Error";
    const QStringList lines = PaneText(w.StdOut).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << PaneText(w.StdOut).toStdString();
    // Each line is a word, a space and a process id. Text that is no number becomes 0, which the
    // checks below must refuse: kill with 0 addresses the test's own process group and would
    // succeed until the wait times out.
    const pid_t parent = lines[0].section(u' ', 1).toInt();
    const pid_t child = lines[1].section(u' ', 1).toInt();
    ASSERT_GT(parent, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitFor([&] { return !processExists(parent) && !processExists(child); }, 5000));
}

TEST_F(RunTest, EscapeStopsTheRun) {
    QTimer::singleShot(500, form.get(), [&] { QTest::keyClick(w.Cmdline, Qt::Key_Escape); });
    QElapsedTimer t;
    t.start();
    run(helper("th_sleep") + " 20000");
    EXPECT_LT(t.elapsed(), 15000);
    // What the command wrote before it was stopped stays in the pane.
    EXPECT_EQ(PaneText(w.StdOut), "ready\n");
}

// A Stop that comes after the run was asked for, before its process exists,
// ends that run as soon as it does: Escape as a user presses it, the menu
// item, and two Escapes, of which the second does not wait for the grace time.
TEST_F(RunTest, StopRightAfterTheRunIsAskedForEndsIt) {
    struct Case {
        const char* name;
        std::function<void()> stop;
        const char* args;
        // Bound on the whole run. The helper is told to sleep for 20000, so a lost Stop overruns
        // either limit; the short one goes with a helper that ignores the request to terminate.
        qint64 withinMs;
    };
    const auto escape = [&] { QTest::keyClick(w.Cmdline, Qt::Key_Escape); };
    const Case cases[] = {
        {"Escape", escape, " 20000", 10000},
        {"menu item", [&] { w.StopItem->trigger(); }, " 20000", 10000},
        {"two Escapes",
         [&] {
             escape();
             escape();
         },
         " --ignore-term 20000", 1500},
    };
    // The window's keys reach its actions only while it is the active window.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true so that a timer that never fired fails the check after the run.
        bool startedYet = true;
        // Runs while RunCommand lets pending events through, before the start.
        QTimer::singleShot(0, form.get(), [&] {
            startedYet = form->Runner().IsRunning();
            c.stop();
        });
        QElapsedTimer t;
        t.start();
        run(helper("th_sleep") + c.args);
        EXPECT_FALSE(startedYet);
        EXPECT_LT(t.elapsed(), c.withinMs) << "a Stop was lost";
        EXPECT_EQ(panel(*form, TKelvaneForm::OutcomePanel).section(u' ', 0, 0), "中止");
        EXPECT_FALSE(w.StopItem->isEnabled());
        EXPECT_TRUE(w.ExecBtn->isEnabled());
    }
    // The next run is not stopped by what the last one was asked.
    run(helper("th_exitcode") + " 0");
    EXPECT_NE(panel(*form, TKelvaneForm::OutcomePanel).section(u' ', 0, 0), "中止");
}

TEST_F(RunTest, SecondRunDuringARunIsRefusedWithABeep) {
    // Stays at -1 if the timer never fires, which no count of beeps can equal.
    int beeps = -1;
    QTimer::singleShot(300, form.get(), [&] {
        const int before = BeepCount();
        // Called from within the outer run's event handling; it must return at once, or the Stop
        // below would not be reached.
        form->RunCommand("printf second");
        beeps = BeepCount() - before;
        w.StopItem->trigger();
    });
    run(helper("th_sleep") + " 20000");
    EXPECT_EQ(beeps, 1);
    // The newest entry is still the first command, so the refused one was not recorded.
    EXPECT_EQ(form->KelvaneReg()->RecentList.front(),
              (helper("th_sleep") + " 20000").toStdString());
}

TEST_F(RunTest, ClosingDuringARunStopsItThenClosesAndSaves) {
    QTimer::singleShot(400, form.get(), [&] { form->close(); });
    run(helper("th_sleep") + " 20000");
    // The window may close only after the run has returned, so this polls for it.
    EXPECT_TRUE(waitFor([&] { return !form->isVisible(); }, 5000));
    // The settings object is gone once the window has closed, so the history is checked in what
    // was saved.
    EXPECT_EQ(form->KelvaneReg(), nullptr);
    EXPECT_TRUE(readSettings().contains("th_sleep 20000"));
}

TEST_F(RunTest, ByteCountsShowWhileTheCommandRuns) {
    QStringList seenWhileRunning;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Readings count only during the run, as the final value would otherwise satisfy the check
        // below.
        if (form->IsRunning())
            seenWhileRunning << panel(*form, 1);
    });
    probe.start(50);
    run(helper("th_sleep") + " 2500");
    probe.stop();
    // The six bytes are "ready" and its line feed, which must show before the helper ends; a look
    // every 50 ms leaves many chances in 2500.
    EXPECT_TRUE(seenWhileRunning.contains("6 bytes")) << seenWhileRunning.join(u',').toStdString();
    EXPECT_EQ(panel(*form, 1), "6 bytes");
    EXPECT_EQ(panel(*form, 2), "1 lines");
}
