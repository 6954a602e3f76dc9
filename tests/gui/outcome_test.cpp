// What a run leaves behind besides its output: the command's exit status or
// signal and the time it took, the folder it ran in, the keys that run it
// again or walk the history, and a stop that ends the run whoever holds its
// pipes.
#include "GuiTestSupport.h"
#include "KelvaneRegs.h"
#include "RunController.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <csignal>

#ifndef _WIN32
namespace {

// Whether a process still runs: it exists and is no zombie that nobody reaped.
bool Running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype paren = line.lastIndexOf(')');
    return paren >= 0 && paren + 2 < line.size() && line[paren + 2] != 'Z' &&
           line[paren + 2] != 'X';
}

// The pid on the output line "detached PID".
qint64 DetachedPid(const QString& output) {
    const qsizetype at = output.indexOf(QStringLiteral("detached "));
    return at < 0 ? -1 : output.mid(at + 9).section(u'\n', 0, 0).toLongLong();
}

} // namespace
#endif

class OutcomeTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        qputenv("LC_NUMERIC", "C");
        form = makeForm();
        w = MainWidgets(form.get());
        form->show();
    }
    void TearDown() override {
        form.reset();
        GuiTest::TearDown();
    }
    void run(const QString& line) { form->RunCommand(line); }
    QLabel* outcome() { return form->StatusPanel(TKelvaneForm::OutcomePanel); }
    bool marked() { return outcome()->property("failed").toBool(); }

    std::unique_ptr<TKelvaneForm> form;
    MainWidgets w;
};

TEST_F(OutcomeTest, ExitStatusOrSignalIsShownAndFailuresAreMarked) {
    struct Case {
        const char* line;
        const char* shown;
        bool failed;
    };
    const Case cases[] = {
        {"sh -c \"exit 0\"", "終了コード 0", false},
        {"sh -c \"exit 3\"", "終了コード 3", true},
        {"sh -c \"exit 255\"", "終了コード 255", true},
        {"sh -c \"kill -9 $$\"", "シグナル 9", true},
        {"sh -c \"kill -TERM $$\"", "シグナル 15", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        run(c.line);
        EXPECT_TRUE(outcome()->text().startsWith(QString::fromUtf8(c.shown)))
            << outcome()->text().toStdString();
        EXPECT_TRUE(outcome()->text().contains(QStringLiteral("秒")));
        EXPECT_EQ(marked(), c.failed);
    }
    EXPECT_TRUE(messages.isEmpty()) << "a command that runs and fails is no Command Error";
}

TEST_F(OutcomeTest, ElapsedTimeCoversTheRun) {
    run("sh -c \"sleep 1.2\"");
    const QString text = outcome()->text();
    const double seconds = text.section(u' ', -2, -2).toDouble();
    EXPECT_GE(seconds, 1.2) << text.toStdString();
    EXPECT_LT(seconds, 10.0) << text.toStdString();
}

TEST_F(OutcomeTest, FailedStartIsMarkedAndNamesTheProgram) {
    run("kelvane-no-such-tool --flag");
    EXPECT_TRUE(outcome()->text().startsWith(QStringLiteral("起動エラー")));
    EXPECT_TRUE(marked());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("notice:Command Error\nkelvane-no-such-tool: "));
}

TEST_F(OutcomeTest, CommandRunsInTheWorkingFolderWhichIsStored) {
    EXPECT_EQ(form->WorkingFolder(), QDir::currentPath()) << "the start folder by default";
    const QString folder = dirPath("work folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Chosen through the File menu's folder picker, as a user does.
    QString title;
    WhenModal([&](QWidget* dialog) {
        title = dialog->windowTitle();
        TypePath(dialog, folder);
    });
    w.WorkFolderItem->trigger();
    ASSERT_EQ(PendingModals(), 0);
    ASSERT_EQ(QDir(form->WorkingFolder()), QDir(folder));
    EXPECT_EQ(title, QStringLiteral("作業フォルダの選択"));
    EXPECT_EQ(form->StatusPanel(TKelvaneForm::FolderPanel)->toolTip(),
              QDir::toNativeSeparators(form->WorkingFolder()));

    run("pwd");
    EXPECT_EQ(QDir(PaneText(w.StdOut).trimmed()), QDir(folder));

    form->close();
    EXPECT_TRUE(readSettings().contains("\"WorkFolder\"=")) << readSettings().toStdString();
    auto again = makeForm();
    EXPECT_EQ(QDir(again->WorkingFolder()), QDir(folder));
}

TEST_F(OutcomeTest, MissingWorkingFolderIsReportedAndNothingRuns) {
    const QString folder = dirPath("gone");
    ASSERT_TRUE(QDir().mkpath(folder));
    form->SetWorkingFolder(folder);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    run("printf x");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("error:")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(folder)) << messages[0].toStdString();
    EXPECT_TRUE(PaneText(w.StdOut).isEmpty());
}

TEST_F(OutcomeTest, F5RunsTheLastLineAgainAndArrowsWalkTheHistory) {
    run("printf one");
    run("printf two");
    w.Cmdline->setText("typed");
    w.Cmdline->setFocus();
    QTest::keyClick(w.Cmdline, Qt::Key_Up);
    EXPECT_EQ(w.Cmdline->text(), "printf two");
    QTest::keyClick(w.Cmdline, Qt::Key_Up);
    EXPECT_EQ(w.Cmdline->text(), "printf one");
    const int beeps = BeepCount();
    QTest::keyClick(w.Cmdline, Qt::Key_Up);
    EXPECT_EQ(w.Cmdline->text(), "printf one") << "the oldest entry stays";
    EXPECT_EQ(BeepCount(), beeps + 1);
    QTest::keyClick(w.Cmdline, Qt::Key_Down);
    QTest::keyClick(w.Cmdline, Qt::Key_Down);
    EXPECT_EQ(w.Cmdline->text(), "typed") << "past the newest: what was typed";

    QTest::keyClick(w.Cmdline, Qt::Key_F5);
    EXPECT_TRUE(waitFor([&] { return PaneText(w.StdOut) == "two"; }, 5000));
    EXPECT_EQ(w.Cmdline->text(), "printf two");
    EXPECT_EQ(form->KelvaneReg()->RecentList.size(), 2u);
}

#ifndef _WIN32
// The command has ended; the process it detached still holds the pipes. The
// run ends all the same; the process is left running and counted.
TEST_F(OutcomeTest, ADetachedProcessIsLeftRunningAndCounted) {
    QElapsedTimer clock;
    clock.start();
    run("sh -c \"setsid sleep 100 & echo detached $!\"");
    EXPECT_LT(clock.elapsed(), 5000) << "the run does not wait for the detached sleep";
    const qint64 pid = DetachedPid(PaneText(w.StdOut));
    ASSERT_GT(pid, 0) << PaneText(w.StdOut).toStdString();
    EXPECT_TRUE(Running(pid)) << "left running, as a shell leaves a background job";
    EXPECT_TRUE(outcome()->text().startsWith(QStringLiteral("終了コード 0  残ったプロセス 1 個  ")))
        << outcome()->text().toStdString();
    EXPECT_FALSE(marked());
    EXPECT_TRUE(w.ExecBtn->isEnabled());
    ::kill(pid_t(pid), SIGKILL);
    // A run that leaves nothing behind says nothing of it.
    run("sh -c \"exit 0\"");
    EXPECT_FALSE(outcome()->text().contains(QStringLiteral("残った")));
}

// Stop while the command runs ends its whole tree, also a process that left
// its session, and the run does not wait for anything else.
TEST_F(OutcomeTest, StopEndsADetachedProcessToo) {
    QElapsedTimer clock;
    QTimer::singleShot(500, form.get(), [&] {
        clock.start();
        w.StopItem->trigger();
    });
    run("sh -c \"setsid sleep 100 & echo detached $!; exec sleep 100\"");
    const qint64 afterStop = clock.elapsed();
    EXPECT_LT(afterStop, 4000) << "the grace time is 2 s";
    const qint64 pid = DetachedPid(PaneText(w.StdOut));
    ASSERT_GT(pid, 0) << PaneText(w.StdOut).toStdString();
    const bool left = Running(pid);
    EXPECT_FALSE(left) << "Stop left the detached sleep running";
    if (left)
        ::kill(pid_t(pid), SIGKILL);
    EXPECT_EQ(outcome()->text().section(u' ', 0, 0), QStringLiteral("中止"))
        << outcome()->text().toStdString();
}
#endif

#ifndef _WIN32
// While the output is held (the panes' bytes wait for the disk) the pipes are
// not read and the command waits on them; released, every byte comes.
TEST_F(OutcomeTest, HeldOutputIsReadWhenReleased) {
    RunController run;
    std::string got;
    QObject::connect(&run, &RunController::OutputArrived, [&] { got.append(run.OutBytes()); });
    ASSERT_EQ(run.Start(helper("tessaly").toStdString(), "sh -c \"yes | head -c 2000000\"", {}), 0);
    run.HoldOutput(true);
    QTest::qWait(500);
    EXPECT_TRUE(run.IsRunning());
    EXPECT_EQ(run.OutTotal(), 0u);
    EXPECT_TRUE(got.empty());
    run.HoldOutput(false);
    run.WaitForEnd();
    EXPECT_EQ(run.OutTotal(), 2000000u);
    EXPECT_EQ(got.size(), 2000000u);
    EXPECT_EQ(got.substr(0, 6), "y\ny\ny\n");
}
#endif

TEST_F(OutcomeTest, SecondStopEndsAtOnceACommandThatIgnoresTerm) {
    QElapsedTimer clock;
    QTimer::singleShot(500, form.get(), [&] {
        clock.start();
        w.StopItem->trigger();
        QTimer::singleShot(100, form.get(), [&] { w.StopItem->trigger(); });
    });
    run("sh -c \"trap '' TERM; echo ready; while :; do sleep 0.05; done\"");
    EXPECT_LT(clock.elapsed(), 1500) << "the second Stop does not wait for the grace time";
    EXPECT_EQ(PaneText(w.StdOut), "ready\n");
}

TEST_F(OutcomeTest, OutputArrivesWhileTheCommandRuns) {
    QSignalSpy arrived(&form->Runner(), &RunController::OutputArrived);
    std::string seen;
    QObject::connect(&form->Runner(), &RunController::OutputArrived, form.get(),
                     [&] { seen = std::string(form->Runner().OutBytes()); });
    run(helper("th_sleep") + " 800");
    EXPECT_GE(arrived.count(), 1);
    EXPECT_EQ(seen, "ready\n");
}

// The pane shows what came while the command still runs, and the controller
// keeps no second copy of it.
TEST_F(OutcomeTest, PaneShowsOutputWhileTheCommandRuns) {
    QString shownWhileRunning;
    size_t keptByTheController = 1;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (form->IsRunning() && shownWhileRunning.isEmpty() && !PaneText(w.StdOut).isEmpty()) {
            shownWhileRunning = PaneText(w.StdOut);
            keptByTheController = form->Runner().OutBytes().size();
        }
    });
    probe.start(20);
    run(helper("th_sleep") + " 1500");
    probe.stop();
    EXPECT_EQ(shownWhileRunning, "ready\n");
    EXPECT_EQ(keptByTheController, 0u);
    EXPECT_EQ(w.StdOut->Bytes(), "ready\n");
    EXPECT_EQ(form->StatusPanel(TKelvaneForm::OutLinesPanel)->text(), "1 lines");
}

// Counts of any size up to a terabyte are shown whole, at the design size too.
TEST_F(OutcomeTest, CountsAreNeverCut) {
    form->resize(634, 385);
    run("sh -c \"exit 3\"");
    const QString texts[] = {"999,999,999,999 bytes", "99,999,999,999 lines",
                             "999,999,999,999 bytes", "99,999,999,999 lines"};
    const int panels[] = {TKelvaneForm::OutBytesPanel, TKelvaneForm::OutLinesPanel,
                          TKelvaneForm::ErrBytesPanel, TKelvaneForm::ErrLinesPanel};
    for (int i = 0; i < 4; ++i)
        form->StatusPanel(panels[i])->setText(texts[i]);
    QTest::qWait(50);
    for (int i : panels) {
        QLabel* label = form->StatusPanel(i);
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_GE(label->contentsRect().width(), needed) << label->text().toStdString();
        EXPECT_LE(label->geometry().right(), label->parentWidget()->width())
            << label->text().toStdString() << " lies outside the status bar";
    }
}
