// Composing command lines in the main window: choosing and dropping files,
// the folder picker, releasing the active command, and the dynamic menus.
#include "BrowsDlg.h"
#include "GuiTestSupport.h"
#include "KelvaneRegs.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

// Drags urls onto target and drops them there; true when the drop was taken.
bool Drop(QWidget* target, const QList<QUrl>& urls) {
    // The three events keep only a pointer to mime, so it has to stay alive until the last of them
    // has been sent.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint pos = target->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Work that the drop handler posted gets a turn before this returns. Callers still wait for
    // the result with waitFor, since the return value tells only whether the drop was accepted,
    // not that the line has been composed.
    QCoreApplication::processEvents();
    return drop.isAccepted();
}

QList<QUrl> Files(std::initializer_list<QString> paths) {
    // The order of paths is kept in the urls, which matters because a drop uses its first local
    // file.
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    return urls;
}

// The entries a rebuild appended to menu, as (text, checked).
QList<std::pair<QString, bool>> DynamicEntries(QMenu* menu) {
    // The kelvaneCommandId property tells rebuilt entries from the menu's fixed items, so
    // NoneCmdItem and RecentItem do not appear in the result even while they are visible. Entries
    // come in menu order.
    QList<std::pair<QString, bool>> entries;
    for (QAction* a : menu->actions())
        if (a->property("kelvaneCommandId").isValid())
            entries.append({a->text(), a->isChecked()});
    return entries;
}

} // namespace

// Fixture that gives each test a fresh main window and a small file tree. Tests set the registered
// commands, drive the window by menu action, drop or WMCommand, then read the command line, the
// mode, the history and the output pane.
class ComposeTest : public GuiTest {
protected:
    // A failed ASSERT here leaves form null and skips the test body, but TearDown still runs;
    // resetting a null form is harmless there.
    void SetUp() override {
        GuiTest::SetUp();
        // The space in "Program Files" forces quoting when the path goes into a command line.
        ASSERT_TRUE(QDir().mkpath(dirPath("files/Program Files/Tool")));
        // A folder whose name looks like a placeholder, for the test that a file name already put
        // into the line is not filled again.
        ASSERT_TRUE(QDir().mkpath(dirPath("files/$1")));
        for (const char* name : {"a.txt", "b.txt", "$1/c.txt"}) {
            QFile f(file(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        form = makeForm();
        w = MainWidgets(form.get());
        form->show();
    }
    // The window goes before the base fixture is torn down, the reverse of the order in SetUp.
    void TearDown() override {
        form.reset();
        GuiTest::TearDown();
    }

    QString file(const QString& name) const { return dirPath("files/" + name); }
    // The name as the system writes it (backslashes on Windows): so it goes
    // into the command line, from a dialog or a drop alike.
    QString shown(const QString& name) const { return QDir::toNativeSeparators(file(name)); }
    // Refers to the form's own settings, so a change is seen by the next command. The menus follow
    // only after RebuildToolMenu or RebuildRecentMenu.
    TKelvaneReg& reg() { return *form->KelvaneReg(); }
    QString echo() const { return helper("th_echoargs"); }

    // Registers commands (title, command line) and makes the first one active.
    void useCommands(const QList<std::pair<QString, QString>>& commands) {
        // Titles and command lines are parallel lists joined by index. Both are emptied first and
        // filled in step; otherwise the identifier sent below could activate a leftover entry.
        reg().ToolTitles.clear();
        reg().ToolCmds.clear();
        for (const auto& [title, cmd] : commands) {
            reg().ToolTitles.push_back(title.toStdString());
            reg().ToolCmds.push_back(cmd.toStdString());
        }
        // Registered commands have the identifiers 200 + index, so 200 is the first one.
        // Activating it also puts the window into command mode.
        form->Compose().WMCommand(200);
    }
    // Dropping empty parts removes the piece after the final line break, but it would hide an
    // empty argument too. Compare with PaneText where that matters.
    QStringList outLines() { return PaneText(w.StdOut).split(u'\n', Qt::SkipEmptyParts); }

    std::unique_ptr<TKelvaneForm> form;
    // Looked up in form by SetUp, so it is of use only while that form exists.
    MainWidgets w;
};

// For a.txt, $1(F) gives "a" and $1(E) gives ".txt", dot included, so the template yields two
// separate arguments.
TEST_F(ComposeTest, ChooseAndRunFillsTheTemplateAndRuns) {
    useCommands({{"parts", echo() + " $1(F) $1(E)"}});
    QString title;
    QString filter;
    // The handler has to be set up before the trigger: the dialog is modal, and trigger() comes
    // back only once it has closed. What the handler sees is stored in locals and checked
    // afterwards.
    WhenModal([&](QWidget* dialog) {
        title = dialog->windowTitle();
        filter = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
        TypePath(dialog, file("a.txt"));
    });
    w.FileRunItem->trigger();
    EXPECT_EQ(title, "ファイルを選択して実行");
    EXPECT_EQ(filter, "すべてのファイル(*.*)");
    EXPECT_EQ(w.Cmdline->text(), echo() + " a .txt");
    // No wait is needed, since the run has finished and its output is in the pane when trigger()
    // returns.
    EXPECT_EQ(outLines(), QStringList({"a", ".txt"}));
    ASSERT_FALSE(reg().RecentList.empty());
    EXPECT_EQ(QString::fromStdString(reg().RecentList[0]), echo() + " a .txt");
    EXPECT_TRUE(form->Compose().IsCommandMode());

    // The file chosen last is offered again.
    QString offered;
    WhenModal([&](QWidget* dialog) {
        offered = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        TypePath(dialog, file("b.txt"));
    });
    w.FileRunItem->trigger();
    EXPECT_EQ(offered, "a.txt");
    // The template was filled anew for b.txt. Had the composed line been the base, the first
    // file's parts would still be among the arguments.
    EXPECT_EQ(outLines(), QStringList({"b", ".txt"}));
}

TEST_F(ComposeTest, ChooseWithoutRunningComposesIntoTypedText) {
    useCommands({{"", echo() + " $1"}});
    w.Cmdline->setText("typed");
    WhenModal([&](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "ファイルの選択");
        TypePath(dialog, file("a.txt"));
    });
    w.FileItem->trigger();
    // Command mode: the template is the base, the typed text is replaced.
    EXPECT_EQ(w.Cmdline->text(), echo() + " " + shown("a.txt"));
    // Composing without running switches to edit mode, and that is why the second choice below
    // extends the line instead of starting from the template again.
    EXPECT_FALSE(form->Compose().IsCommandMode());
    EXPECT_TRUE(reg().RecentList.empty());
    EXPECT_EQ(w.Cmdline->cursorPosition(), w.Cmdline->text().size());
    EXPECT_FALSE(w.Cmdline->hasSelectedText());

    // Edit mode: no placeholder left, so the file is appended to the text.
    WhenModal([&](QWidget* dialog) { TypePath(dialog, file("b.txt")); });
    w.FileItem->trigger();
    EXPECT_EQ(w.Cmdline->text(), echo() + " " + shown("a.txt") + " " + shown("b.txt"));
    EXPECT_TRUE(PaneText(w.StdOut).isEmpty());
}

TEST_F(ComposeTest, CancelledDialogsChangeNothing) {
    useCommands({{"", echo() + " $1"}});
    w.Cmdline->setText("as typed");
    for (QAction* item : {w.FileRunItem, w.FileItem, w.FolderItem}) {
        SCOPED_TRACE(item->objectName().toStdString());
        w.Cmdline->setFocus();
        // Taken before each dialog, so the check after Escape also shows that a cancelled folder
        // choice leaves the picker's directory alone.
        const QString directory = form->Compose().FolderDlg->Directory();
        WhenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
        item->trigger();
        EXPECT_EQ(w.Cmdline->text(), "as typed");
        // Setting the text from code does not leave command mode, and neither does a cancelled
        // dialog.
        EXPECT_TRUE(form->Compose().IsCommandMode());
        EXPECT_EQ(form->Compose().FolderDlg->Directory(), directory);
        EXPECT_TRUE(reg().RecentList.empty());
    }
}

// With "$1 $2" the first drop leaves "a.txt $2" and waits in edit mode. The second fills $2, and
// as no placeholder remains the line runs.
TEST_F(ComposeTest, DropsFillOnePlaceholderEachAndRunWhenNoneIsLeft) {
    useCommands({{"diff", echo() + " $1 $2"}});
    // The first file goes onto the output pane: the pane must not take it as text.
    EXPECT_TRUE(Drop(w.StdOut->viewport(), Files({file("a.txt")})));
    EXPECT_TRUE(waitFor([&] { return !w.Cmdline->text().isEmpty(); }));
    EXPECT_EQ(w.Cmdline->text(), echo() + " " + shown("a.txt") + " $2");
    EXPECT_FALSE(form->Compose().IsCommandMode());
    EXPECT_TRUE(PaneText(w.StdOut).isEmpty());
    // An empty history stands for "nothing ran", because a run enters its line there.
    EXPECT_TRUE(reg().RecentList.empty());

    EXPECT_TRUE(Drop(w.Cmdline, Files({file("b.txt")})));
    // The history gaining an entry is the sign that the line was started.
    EXPECT_TRUE(waitFor([&] { return !reg().RecentList.empty(); }));
    EXPECT_EQ(outLines(), QStringList({shown("a.txt"), shown("b.txt")}));
    EXPECT_TRUE(form->Compose().IsCommandMode()) << "a command is active";
}

// After the first drop the line holds "$1" inside a path as well as the open "$2". The second file
// must go to "$2" only; a plain search of the text for "$1" would break the first path.
TEST_F(ComposeTest, APlaceholderInsideAFileNameIsNeverFilled) {
    useCommands({{"diff", echo() + " $1 $2"}});
    Drop(w.StdErr->viewport(), Files({file("$1/c.txt")}));
    EXPECT_TRUE(waitFor([&] { return !w.Cmdline->text().isEmpty(); }));
    EXPECT_EQ(w.Cmdline->text(), echo() + " " + shown("$1/c.txt") + " $2");
    Drop(form.get(), Files({file("b.txt")}));
    EXPECT_TRUE(waitFor([&] { return !reg().RecentList.empty(); }));
    EXPECT_EQ(outLines(), QStringList({shown("$1/c.txt"), shown("b.txt")}));
}

TEST_F(ComposeTest, OnlyTheFirstLocalFileOfADropIsUsed) {
    // The template has no placeholder, so the file is appended and the line runs after a single
    // drop.
    useCommands({{"", echo()}});
    EXPECT_TRUE(
        Drop(w.Cmdline, {QUrl("https://example.org/x.txt"), QUrl::fromLocalFile(file("a.txt")),
                         QUrl::fromLocalFile(file("b.txt"))}));
    EXPECT_TRUE(waitFor([&] { return !reg().RecentList.empty(); }));
    // One argument proves both halves: the web address ahead of a.txt was passed over, and b.txt
    // behind it was ignored.
    EXPECT_EQ(outLines(), QStringList({shown("a.txt")}));

    // Text that is not a file keeps the edit box's own handling.
    QMimeData text;
    text.setText("plain");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // False means the event was not consumed, so it goes on to the widget. The handler is called
    // directly to see that answer.
    EXPECT_FALSE(form->Compose().HandleAppMessage(w.Cmdline, &enter));
}

TEST_F(ComposeTest, DropOrHistoryDuringARunComposesOnlyAndBeeps) {
    useCommands({{"", echo() + " $1"}});
    // Entered before the run. RunCommand then puts the sleep line in front of it, which moves this
    // entry from index 0 to index 1, hence 100 + 1 below.
    reg().AddRecent("printf from-history");
    int beepsInRun = 0;
    QString composed;
    QString fromHistory;
    // The timer fires inside RunCommand, which keeps handling events while the command runs. The
    // 150 ms delay falls well within the 700 ms sleep; the results go into locals that are checked
    // after the run.
    QTimer::singleShot(150, form.get(), [&] {
        // A failure here leaves only the lambda. The strings then stay empty and the count zero,
        // so the checks after the run fail as well.
        ASSERT_TRUE(form->IsRunning());
        const int before = BeepCount();
        Drop(w.StdOut->viewport(), Files({file("a.txt")}));
        waitFor([&] { return !w.Cmdline->text().isEmpty(); });
        composed = w.Cmdline->text();
        form->Compose().WMCommand(100 + 1); // the history entry, now second after the sleep
        fromHistory = w.Cmdline->text();
        beepsInRun = BeepCount() - before;
    });
    form->RunCommand(helper("th_sleep") + " 700");
    EXPECT_EQ(composed, echo() + " " + shown("a.txt"));
    EXPECT_EQ(fromHistory, "printf from-history");
    // One beep for the drop and one for the history entry.
    EXPECT_EQ(beepsInRun, 2);
    // The two entries are the sleep line and the one added by hand; a started drop would have made
    // a third.
    EXPECT_EQ(reg().RecentList.size(), 2u) << "nothing else ran";
    EXPECT_EQ(outLines(), QStringList({"ready"}));
}

TEST_F(ComposeTest, ReleasingTheActiveCommandKeepsTheLine) {
    useCommands({{"Build", "make all"}, {"", "ls $1"}});
    form->Compose().WMCommand(201);
    // The second command has no title, so its command line serves as the window title and, further
    // down, as its menu text.
    EXPECT_EQ(form->windowTitle(), "ls $1");
    w.Cmdline->setText("kept");
    w.CmdCanItem->trigger();
    EXPECT_TRUE(form->Compose().ActiveCmd.isEmpty());
    // -1 stands for no active command; without one the window cannot be in command mode either.
    EXPECT_EQ(form->Compose().ActiveCmdIndex, -1);
    EXPECT_EQ(form->windowTitle(), "Kelvane");
    EXPECT_FALSE(form->Compose().IsCommandMode());
    EXPECT_EQ(w.Cmdline->text(), "kept");
    form->Compose().RebuildToolMenu();
    const QList<std::pair<QString, bool>> unchecked = {{"Build", false}, {"ls $1", false}};
    EXPECT_EQ(DynamicEntries(w.ToolItem), unchecked);

    // Without an active command the chosen file alone is the command line.
    w.YellowBtn->click();
    Drop(w.Cmdline, Files({file("Program Files/Tool")}));
    EXPECT_TRUE(waitFor([&] { return !reg().RecentList.empty(); }));
    // The space in the path brings the quotes. The dropped path is a folder, so the history is
    // checked here and not any program output.
    EXPECT_EQ(QString::fromStdString(reg().RecentList[0]),
              "\"" + shown("Program Files/Tool") + "\"");
}

TEST_F(ComposeTest, MenusAreRebuiltWithoutStaleEntries) {
    form->Compose().RebuildToolMenu();
    form->Compose().RebuildRecentMenu();
    // NoneCmdItem and RecentItem stand in for an empty list: they show while their menu has no
    // entries and are hidden once it has some.
    EXPECT_TRUE(w.NoneCmdItem->isVisible());
    EXPECT_TRUE(w.RecentItem->isVisible());
    EXPECT_TRUE(DynamicEntries(w.ToolItem).isEmpty());

    useCommands({{"Build", "make"}, {"", "ls $1"}, {"Test", "ctest"}});
    form->Compose().WMCommand(202);
    reg().AddRecent("one");
    reg().AddRecent("two");
    form->Compose().RebuildToolMenu();
    form->Compose().RebuildRecentMenu();
    const QList<std::pair<QString, bool>> three = {
        {"Build", false}, {"ls $1", false}, {"Test", true}};
    EXPECT_EQ(DynamicEntries(w.ToolItem), three);
    EXPECT_FALSE(w.NoneCmdItem->isVisible());
    // The history is listed newest first, so "two" comes before "one".
    const QList<std::pair<QString, bool>> recent = {{"two", false}, {"one", false}};
    EXPECT_EQ(DynamicEntries(w.RecentArgItem), recent);
    EXPECT_FALSE(w.RecentItem->isVisible());

    // Both lists lose the same two entries, so "Test" keeps its own command line and moves from
    // index 2 to 0.
    reg().ToolCmds.erase(reg().ToolCmds.begin(), reg().ToolCmds.begin() + 2);
    reg().ToolTitles.erase(reg().ToolTitles.begin(), reg().ToolTitles.begin() + 2);
    form->Compose().RebuildToolMenu();
    // The active index 2 now lies past the list: no entry is checked.
    const QList<std::pair<QString, bool>> one = {{"Test", false}};
    EXPECT_EQ(DynamicEntries(w.ToolItem), one);

    reg().ToolCmds.clear();
    reg().ToolTitles.clear();
    reg().RecentList.clear();
    form->Compose().RebuildToolMenu();
    form->Compose().RebuildRecentMenu();
    EXPECT_TRUE(DynamicEntries(w.ToolItem).isEmpty());
    EXPECT_TRUE(DynamicEntries(w.RecentArgItem).isEmpty());
    EXPECT_TRUE(w.NoneCmdItem->isVisible());
    EXPECT_TRUE(w.RecentItem->isVisible());
}

TEST_F(ComposeTest, MenuEntriesDispatchThroughTheirIdentifiers) {
    useCommands({{"Build", "make"}, {"", "ls $1"}});
    reg().AddRecent("printf hello");
    form->Compose().RebuildToolMenu();
    form->Compose().RebuildRecentMenu();
    w.Cmdline->setText("kept");
    w.BlueBtn->click(); // edit mode

    // With one history entry and two commands the valid identifiers are 100, 200 and 201. These
    // values lie just outside those ranges or far from them, and each must leave line, active
    // command and mode as they were.
    for (int id : {0, 99, 101, 150, 199, 202, 300, -1}) {
        SCOPED_TRACE(id);
        form->Compose().WMCommand(id);
        EXPECT_EQ(w.Cmdline->text(), "kept");
        EXPECT_EQ(form->Compose().ActiveCmdIndex, 0);
        EXPECT_FALSE(form->Compose().IsCommandMode());
    }

    // A history entry in edit mode only fills the line.
    w.RecentArgItem->actions().last()->trigger();
    EXPECT_EQ(w.Cmdline->text(), "printf hello");
    EXPECT_EQ(w.Cmdline->cursorPosition(), w.Cmdline->text().size());
    EXPECT_TRUE(PaneText(w.StdOut).isEmpty());

    // A registered command becomes active; the line stays.
    w.ToolItem->actions().last()->trigger();
    EXPECT_EQ(form->Compose().ActiveCmdIndex, 1);
    EXPECT_EQ(form->Compose().ActiveCmd, "ls $1");
    EXPECT_EQ(form->windowTitle(), "ls $1");
    // Picking a registered command returns the window from edit mode to command mode, which is
    // what lets the history entry below run.
    EXPECT_TRUE(form->Compose().IsCommandMode());
    EXPECT_EQ(w.Cmdline->text(), "printf hello");

    // In command mode the history entry runs.
    form->Compose().WMCommand(100);
    EXPECT_EQ(PaneText(w.StdOut), "hello");
}

// ---- folder picker --------------------------------------------------------

TEST(BrowseDialog, PreselectionDropsAFinalSlashExceptOnTheRoot) {
    // At most one slash is removed, so "/tmp//" becomes "/tmp/". The root stays whole, as it would
    // otherwise become empty, and an empty path stays empty.
    const std::pair<QString, QString> cases[] = {
        {"/", "/"},  {"/tmp/", "/tmp"},     {"/tmp", "/tmp"},    {"", ""},
        {"a/", "a"}, {"/a b/c/", "/a b/c"}, {"/tmp//", "/tmp/"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TBrowseDialog::PreselectPath(in), out) << in.toStdString();
}

TEST_F(ComposeTest, FolderPickerTitlePlacementAndComposition) {
    useCommands({{"", "x $1(D) $1(N)"}});
    EXPECT_EQ(form->Compose().FolderDlg->Caption(), "フォルダを選択してください");
    EXPECT_EQ(form->Compose().FolderDlg->Options(),
              TBrowseOptions{TBrowseOption::biReturnOnlyFSDirs});
    EXPECT_EQ(form->Compose().FolderDlg->Options().value(), 16);
    const QString tool = file("Program Files/Tool");
    QRect frame;
    QRect work;
    QString prompt;
    bool dirsOnly = false;
    WhenModal([&](QWidget* dialog) {
        // Window() gives the dialog only while it is open; after the dialog has closed it is null,
        // as the end of this test checks.
        EXPECT_EQ(dialog, form->Compose().FolderDlg->Window());
        frame = dialog->frameGeometry();
        work = dialog->screen()->availableGeometry();
        EXPECT_EQ(dialog->windowTitle(), "フォルダの選択");
        prompt = dialog->findChild<QLabel*>(QStringLiteral("PromptLabel"))->text();
        QFileDialog* view = form->Compose().FolderDlg->FolderView();
        dirsOnly = view->fileMode() == QFileDialog::Directory &&
                   view->testOption(QFileDialog::ShowDirsOnly);
        // The status line is hidden because biStatusText is not among the options.
        EXPECT_FALSE(form->Compose().FolderDlg->StatusLine()->isVisible());
        TypePath(dialog, tool);
    });
    w.FolderItem->trigger();
    EXPECT_EQ(prompt, "フォルダを選択してください");
    EXPECT_TRUE(dirsOnly);
    // Centred across, and a third of the free height from the top: in a 1000 by 900 work area a
    // 400 by 300 frame would sit at (300, 200).
    EXPECT_EQ(frame.topLeft(),
              QPoint((work.width() - frame.width()) / 2, (work.height() - frame.height()) / 3));
    EXPECT_EQ(form->Compose().FolderDlg->Directory(), tool);
    EXPECT_EQ(form->Compose().FolderDlg->DisplayName(), "Tool");
    // $1(D) is the parent folder and $1(N) the last name. Each part is quoted for itself, so the
    // parent with its space gets quotes and "Tool" does not.
    EXPECT_EQ(w.Cmdline->text(), "x \"" + shown("Program Files") + "\" Tool");
    EXPECT_FALSE(form->Compose().IsCommandMode());
    EXPECT_TRUE(reg().RecentList.empty()) << "choosing a folder runs nothing";

    // The next opening starts at the folder chosen last; a cancel keeps it.
    QString openedAt;
    WhenModal([&](QWidget* dialog) {
        openedAt = form->Compose().FolderDlg->FolderView()->directory().absolutePath();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    w.FolderItem->trigger();
    EXPECT_EQ(openedAt, tool);
    EXPECT_EQ(form->Compose().FolderDlg->Directory(), tool);
    EXPECT_EQ(form->Compose().FolderDlg->Window(), nullptr);
}

TEST_F(ComposeTest, FolderPickerEventsSetStatusTextAndOKButton) {
    // An ordinary folder: it counts as locked only because the selection handler below looks at
    // the end of the path.
    ASSERT_TRUE(QDir().mkpath(file("locked")));
    TBrowseDialog picker(form.get());
    picker.setOptions({TBrowseOption::biReturnOnlyFSDirs, TBrowseOption::biStatusText});
    // The final slash is deliberate input: OnInitialized receives the path without it, while
    // Directory() still returns it after the cancel.
    picker.setDirectory(file("Program Files/"));
    QString initPath;
    picker.setOnInitialized([&](TBrowseDialog* sender, QWidget* wnd, const QString& path,
                                QString& showText, TOKButtonState&) {
        EXPECT_EQ(sender, &picker);
        EXPECT_EQ(wnd, picker.Window());
        initPath = path;
        showText = "init";
    });
    picker.setOnSelectionChanged([&](TBrowseDialog*, QWidget*, const QString& path,
                                     QString& showText, TOKButtonState& okButtonState) {
        // Every call starts with an empty text and obsUnchanged, whatever the previous call set.
        // For "Tool" the handler sets no text, and so the "locked" message disappears.
        EXPECT_TRUE(showText.isEmpty());
        EXPECT_EQ(okButtonState, TOKButtonState::obsUnchanged);
        if (path.endsWith("locked")) {
            showText = "locked: " + path;
            okButtonState = TOKButtonState::obsDisable;
        } else if (path.endsWith("Tool")) {
            okButtonState = TOKButtonState::obsEnable;
        }
    });
    struct Seen {
        QString status;
        bool okEnabled;
    };
    // Filled in four steps: on opening, in "locked", in "Tool", and in "locked" again after typing
    // a path.
    QList<Seen> seen;
    WhenModal([&](QWidget* dialog) {
        QLabel* status = picker.StatusLine();
        QPushButton* ok = picker.OKButton();
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(status->isVisible());
        seen.append({status->text(), ok->isEnabled()});
        for (const QString& dir : {file("locked"), file("Program Files/Tool")}) {
            picker.FolderView()->setDirectory(dir);
            QTest::qWait(50); // the view's own updates come and go
            seen.append({status->text(), ok->isEnabled()});
        }
        // Back to the folder that disables OK; after "Tool" the button is enabled, and typing
        // could then show nothing.
        picker.FolderView()->setDirectory(file("locked"));
        QTest::qWait(50);
        // The file view re-enables its button on typing; the event's choice holds.
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                         file("locked"));
        QTest::qWait(50);
        seen.append({status->text(), ok->isEnabled()});
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Execute blocks until the handler above sends Escape, and returns false for a cancel.
    EXPECT_FALSE(picker.Execute());
    EXPECT_EQ(initPath, file("Program Files"));
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].status, "init");
    EXPECT_EQ(seen[1].status, "locked: " + file("locked"));
    EXPECT_FALSE(seen[1].okEnabled);
    EXPECT_EQ(seen[2].status, "") << "every notification sets the status line again";
    EXPECT_TRUE(seen[2].okEnabled);
    EXPECT_FALSE(seen[3].okEnabled);
    EXPECT_EQ(picker.Directory(), file("Program Files/")) << "a cancel keeps Directory";
}

TEST_F(ComposeTest, FolderPickerShowsItsViewAndButtonsInOneWindow) {
    QList<QWidget*> windows;
    QStringList buttons;
    QSize size;
    bool viewShown = false;
    WhenModal([&](QWidget* dialog) {
        QFileDialog* view = form->Compose().FolderDlg->FolderView();
        ASSERT_NE(view, nullptr);
        // The file view has to be embedded: visible, not a window of its own, and with the picker
        // as its enclosing window.
        viewShown = view->isVisible() && !view->isWindow() && view->window() == dialog;
        size = dialog->size();
        // Inside this loop w is a top-level widget and hides the fixture's w. The main window is
        // left out, so the picker alone should be counted.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != form.get())
                windows << w;
        // Only buttons that would be visible in the dialog are collected, so hidden ones cannot
        // satisfy the checks for "OK" and "Cancel".
        for (QPushButton* b : view->findChildren<QPushButton*>())
            if (b->isVisibleTo(dialog))
                buttons << b->text();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    w.FolderItem->trigger();
    EXPECT_TRUE(viewShown);
    EXPECT_EQ(windows.size(), 1);
    EXPECT_GE(size.width(), 400);
    EXPECT_GE(size.height(), 300);
    EXPECT_TRUE(buttons.contains("OK"));
    EXPECT_TRUE(buttons.contains("Cancel"));
}
