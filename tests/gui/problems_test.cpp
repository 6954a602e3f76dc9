// The problems list: filled from both panes as the output comes, jumping and stepping with
// F8 through it, its filter, its counts, and the notice at the end of a long run.
#include "GuiTestSupport.h"
#include "KelvaneRegs.h"
#include "ProblemsPanel.h"
#include "RunNotice.h"
#include "StatusPanels.h"

#include <QDockWidget>
#include <QLabel>
#include <QTreeView>
#include <sys/stat.h>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class ProblemsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        form = makeForm();
        w = MainWidgets(form.get());
        form->resize(800, 600);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->SetWorkingFolder(dirPath("proj"));
        QDir().mkpath(dirPath("proj"));
    }
    void TearDown() override {
        form.reset();
        GuiTest::TearDown();
    }
    ProblemsPanel& panel() { return form->Problems(); }
    ProblemsModel& model() { return panel().Model(); }
    // The shown rows, each as its cells joined by "|".
    QStringList rows() {
        QStringList list;
        for (int r = 0; r < model().rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < ProblemsModel::ColumnCount; ++c)
                cells << model().index(r, c).data().toString();
            list << cells.join(u'|');
        }
        return list;
    }
    QString fakeEditor() {
        const QString script = dirPath("editor.sh");
        WriteFile(script, "#!/bin/sh\n: > \"$0.tmp\"\n"
                          "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.tmp\"; done\n"
                          "mv \"$0.tmp\" \"$0.args\"\n");
        ::chmod(QFile::encodeName(script).constData(), 0755);
        return script;
    }
    QStringList editorArgs(const QString& script, int timeoutMs = 5000) {
        const QString argsFile = script + ".args";
        if (!waitFor([&] { return QFile::exists(argsFile); }, timeoutMs))
            return {"<none>"};
        const QString text = QString::fromUtf8(ReadFile(argsFile));
        QFile::remove(argsFile);
        return text.split(u'\n', Qt::SkipEmptyParts);
    }
    QString inFolder(const QString& name) { return QDir(form->WorkingFolder()).filePath(name); }
    // A shell script in the working folder, run as the command; the list has read the output
    // when it returns.
    void runScript(const QByteArray& body) {
        WriteFile(dirPath("proj/run.sh"), body);
        form->RunCommand(QStringLiteral("sh run.sh"));
        ASSERT_TRUE(waitFor([this] { return !panel().IsReading(); }));
    }
    static std::string Joined(const QStringList& list) { return list.join(u'\n').toStdString(); }

    std::unique_ptr<TKelvaneForm> form;
    MainWidgets w;
};

TEST_F(ProblemsTest, ListsTheMessagesOfBothPanesInTheOrderTheyCame) {
    const QByteArray folder = QFile::encodeName(dirPath("proj"));
    // Standard error's first message comes before standard output's: the list follows the
    // output as it came, not the panes' order.
    runScript("printf 'gcc -c a.c b.c\\n'\n"
              "printf 'a.c:3:12: error: x undeclared\\n' >&2\n"
              "sleep 0.3\n"
              "printf 'In file included from b.h:2,\\n  from b.c:1:\\n' >&2\n"
              "printf 'b.h:7:1: warning: unused [-Wunused]\\n' >&2\n"
              "sleep 0.3\n"
              "printf 'plain line\\nnotes.txt:4: remember\\n'\n"
              "sleep 0.3\n"
              "printf '" +
              folder +
              "/sub/c.c:9:2: error: absolute\\n' >&2\n"
              "sleep 0.3\n"
              "printf 'x.c:1:1: note: here\\n'\n"
              "sleep 0.3\n"
              "printf 'make: *** [Makefile:5: all] Error 1' >&2\n");
    ASSERT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    EXPECT_EQ(Joined(rows()), Joined({
                                  "error|a.c|3|12|x undeclared",
                                  "warning|b.h|7|1|unused [-Wunused]",
                                  "不明|notes.txt|4||remember",
                                  "error|sub/c.c|9|2|absolute",
                                  "note|x.c|1|1|here",
                                  "Error|Makefile|5||[Makefile:5: all] Error 1",
                              }));
    QLabel* counts = form->StatusPanel(ProblemsCountPanel);
    EXPECT_EQ(counts->text().toStdString(), "エラー 3 警告 1");
    EXPECT_TRUE(counts->isVisible());

    // A run without messages empties the list and hides the counts.
    runScript("echo nothing");
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_FALSE(counts->isVisible());
}

// Shown, the list fills while the run lasts; hidden, it reads the output once the run is
// over, so that a run is taken at full speed.
TEST_F(ProblemsTest, FillsWhileTheRunLastsWhenShown) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        panel().SetShown(shown);
        int seenDuringRun = -1;
        QTimer::singleShot(1500, form.get(), [&] {
            if (form->IsRunning())
                seenDuringRun = model().rowCount();
        });
        runScript("printf 'a.c:1: error: first\\nb.c:2: warning: second\\npartial.c:3: err' >&2\n"
                  "sleep 3\nprintf 'or: third\\n' >&2\n");
        // The line still growing is read only once it is complete.
        EXPECT_EQ(seenDuringRun, shown ? 2 : 0);
        EXPECT_EQ(model().rowCount(), 3);
        EXPECT_EQ(rows().last().toStdString(), "error|partial.c|3||third");
        EXPECT_EQ(form->StatusPanel(ProblemsCountPanel)->text().toStdString(), "エラー 2 警告 1");
    }
}

TEST_F(ProblemsTest, EnterAndF8FollowTheListAndItsFilter) {
    const QString editor = fakeEditor();
    form->KelvaneReg()->EditorCmd = (editor + " $F $L").toStdString();
    runScript("printf 'a.c:1: error: one\\n' >&2\nsleep 0.3\n"
              "printf 'out.c:2: warning: two\\n'\nsleep 0.3\n"
              "printf 'a.c:3: error: three\\n' >&2\n");
    ASSERT_EQ(model().rowCount(), 3);
    // Hidden, F8 steps as before: the standard output's message first.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    w.Cmdline->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("out.c"), "2"}));

    // Shown through its menu item's key: F8 follows the list's order, its selection follows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M,
                    Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(panel().IsShown());
    QTreeView* view = panel().View();
    w.Cmdline->setFocus();
    const struct {
        Qt::KeyboardModifiers modifiers;
        int row;
        OutputPane* pane;
        QString line;
        QStringList args;
    } steps[] = {
        {Qt::NoModifier, 0, w.StdErr, "a.c:1: error: one", {inFolder("a.c"), "1"}},
        {Qt::NoModifier, 1, w.StdOut, "out.c:2: warning: two", {inFolder("out.c"), "2"}},
        {Qt::NoModifier, 2, w.StdErr, "a.c:3: error: three", {inFolder("a.c"), "3"}},
        {Qt::NoModifier, 0, w.StdErr, "a.c:1: error: one", {inFolder("a.c"), "1"}},
        {Qt::ShiftModifier, 2, w.StdErr, "a.c:3: error: three", {inFolder("a.c"), "3"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line.toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8, step.modifiers);
        EXPECT_EQ(view->currentIndex().row(), step.row);
        EXPECT_EQ(step.pane->SelectedText(), step.line) << "the caret goes to the line";
        EXPECT_EQ(editorArgs(editor), step.args);
    }

    // Enter on a row jumps; the focus stays in the list.
    view->setFocus();
    view->setCurrentIndex(model().index(1, 0));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("out.c"), "2"}));
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(w.StdOut->SelectedText(), QStringLiteral("out.c:2: warning: two"));

    // A double-click on a row jumps.
    const QRect third = view->visualRect(model().index(2, ProblemsModel::TextColumn));
    ASSERT_EQ(view->indexAt(third.center()).row(), 2);
    // As the user's mouse does it: a click, then the second press that makes it double.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, third.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("a.c"), "3"}));
    EXPECT_EQ(w.StdErr->SelectedText(), QStringLiteral("a.c:3: error: three"));

    // The filter narrows it, and F8 walks what it shows.
    panel().FilterBox()->setFocus();
    QTest::keyClicks(panel().FilterBox(), QStringLiteral("A.C"));
    ASSERT_TRUE(waitFor([this] { return !panel().IsReading(); }));
    ASSERT_EQ(model().rowCount(), 2);
    QTest::keyClick(panel().FilterBox(), Qt::Key_F8);
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("a.c"), "1"}));
    QTest::keyClick(panel().FilterBox(), Qt::Key_F8);
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("a.c"), "3"}));
    EXPECT_EQ(QApplication::focusWidget(), panel().FilterBox()) << "typing goes on";
    panel().FilterBox()->clear();
    EXPECT_EQ(model().rowCount(), 3);

    // Emptied panes: an empty list, F8 beeps.
    w.aClearItem->trigger();
    EXPECT_EQ(model().rowCount(), 0);
    const int beeps = BeepCount();
    QTest::keyClick(view, Qt::Key_F8);
    EXPECT_EQ(BeepCount(), beeps + 1);
}

// An output with more messages than the list takes: the list stops at its limit, reads no
// further, and its counts say that more may follow; the next run starts anew.
TEST_F(ProblemsTest, StopsAtItsLimitAndSaysSo) {
    // Past a thousand, counts are grouped as the line counts are.
    panel().SetMaxProblems(1002);
    runScript("i=0; while [ $i -lt 1005 ]; do echo \"a.c:$i: warning: w$i\"; i=$((i+1)); done\n"
              "echo 'b.c:9: error: after the limit' >&2\n");
    EXPECT_TRUE(panel().IsFull());
    EXPECT_EQ(model().Total(), 1002);
    QLabel* counts = form->StatusPanel(ProblemsCountPanel);
    EXPECT_EQ(counts->text().toStdString(), "エラー 0+ 警告 1,002+");
    runScript("echo 'a.c:1: error: one'\n");
    EXPECT_FALSE(panel().IsFull());
    EXPECT_EQ(counts->text().toStdString(), "エラー 1 警告 0");
}

TEST_F(ProblemsTest, ShownStateNoticeAndInputSwitchesAreKept) {
    auto* item = Named<QAction>(form.get(), "ProblemsItem");
    auto* notice = Named<QAction>(form.get(), "RunNoticeItem");
    auto* input = Named<QAction>(form.get(), "InputItem");
    EXPECT_FALSE(panel().IsShown());
    EXPECT_TRUE(notice->isChecked());
    EXPECT_FALSE(input->isChecked());
    item->trigger();
    notice->trigger();
    input->trigger();
    form->close();
    const QByteArray stored = readSettings();
    EXPECT_TRUE(stored.contains("\"Problems\"=dword:00000001")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("\"RunNotice\"=dword:00000000")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("\"SendInput\"=dword:00000001")) << stored.toStdString();

    form = makeForm();
    form->show();
    EXPECT_TRUE(form->Problems().IsShown());
    EXPECT_TRUE(Named<QDockWidget>(form.get(), "ProblemsDock")->isVisible());
    EXPECT_FALSE(Named<QAction>(form.get(), "RunNoticeItem")->isChecked());
    EXPECT_TRUE(Named<QAction>(form.get(), "InputItem")->isChecked());
}

TEST_F(ProblemsTest, NoticeOnlyForALongRunWhileTheWindowIsInactive) {
    RunNotice& notice = form->Notice();
    const qint64 after = RunNotice::AfterMs();
    EXPECT_EQ(after, RunNotice::kDefaultAfterMs);
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_FALSE(notice.Due(after + 1)) << "the window is active";
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(waitFor([&] { return !form->isActiveWindow(); }));
    EXPECT_TRUE(notice.Due(after + 1));
    EXPECT_FALSE(notice.Due(after)) << "not longer than the limit";
    notice.SetEnabled(false);
    EXPECT_FALSE(notice.Due(after + 1)) << "turned off";
    EXPECT_FALSE(notice.RunEnded("make", "終了コード 0", after + 1));
    notice.SetEnabled(true);
    qputenv("KELVANE_NOTIFY_AFTER_MS", "250");
    EXPECT_EQ(RunNotice::AfterMs(), 250);
    EXPECT_TRUE(notice.Due(251));
    qputenv("KELVANE_NOTIFY_AFTER_MS", "nonsense");
    EXPECT_EQ(RunNotice::AfterMs(), RunNotice::kDefaultAfterMs);
    qunsetenv("KELVANE_NOTIFY_AFTER_MS");
}
