// The command registration dialogs and what the main window does with the
// registered commands once the list closes.
#include "CmdDlg.h"
#include "GuiTestSupport.h"
#include "HelpView.h"
#include "KelvaneRegs.h"
#include "SetCmd.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

namespace {

// A message box's type, caption and text, answered with button.
struct Box {
    // This default is what a box that never appeared leaves behind, so the icon checks at the end
    // of a test also prove that the box was shown.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// Arms an answer for a box that is still to come, so it has to be called before the click that
// opens the box. The handler writes to seen by reference later on, so seen must outlive the box.
// answer must be one of the buttons the box offers, because button() gives null for the others.
// over is the window the box is expected to open above.
void AnswerBox(QWidget* over, Box& seen, QMessageBox::StandardButton answer) {
    WhenModal(
        [&seen, answer](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr) << "not a message box: " << w->windowTitle().toStdString();
            // The properties are copied before the click, because the click ends the box and they
            // may not be readable afterwards.
            seen = {box->icon(), box->windowTitle(), box->text(), box->standardButtons()};
            box->button(answer)->click();
        },
        over);
}

using Commands = QList<std::pair<QString, QString>>; // (title, command line)

// The controls of the command list, found by name.
struct ListControls {
    // The pointers are borrowed from the dialog and are valid only while it exists. The fixture
    // builds this struct anew on each use instead of keeping one across tests.
    explicit ListControls(const QWidget* list)
        : ToolListBox(Named<QListWidget>(list, "ToolListBox")),
          UpBtn(Named<QToolButton>(list, "UpBtn")), DownBtn(Named<QToolButton>(list, "DownBtn")),
          AddBtn(Named<QPushButton>(list, "AddBtn")), DelBtn(Named<QPushButton>(list, "DelBtn")),
          EditBtn(Named<QPushButton>(list, "EditBtn")), OKBtn(Named<QPushButton>(list, "OKBtn")),
          HelpBtn(Named<QPushButton>(list, "HelpBtn")) {}
    QListWidget* ToolListBox;
    QToolButton* UpBtn;
    QToolButton* DownBtn;
    QPushButton* AddBtn;
    QPushButton* DelBtn;
    QPushButton* EditBtn;
    QPushButton* OKBtn;
    QPushButton* HelpBtn;
};

// The controls of the entry dialog for one command, found by name.
struct EntryControls {
    explicit EntryControls(const QWidget* entry)
        : TitleEdit(Named<QLineEdit>(entry, "TitleEdit")),
          ToolEdit(Named<QLineEdit>(entry, "ToolEdit")),
          RefBtn(Named<QPushButton>(entry, "RefBtn")), OkBtn(Named<QPushButton>(entry, "OkBtn")),
          CanBtn(Named<QPushButton>(entry, "CanBtn")) {}
    QLineEdit* TitleEdit;
    QLineEdit* ToolEdit;
    QPushButton* RefBtn;
    QPushButton* OkBtn;
    QPushButton* CanBtn;
};

} // namespace

class RegistrationTest : public GuiTest {
protected:
    // The order follows the constructor arguments: the form comes first because all three dialogs
    // take it, and cmdForm comes last because it takes both setCmdForm and helpView. SetForms then
    // tells the main window which dialogs to use.
    void SetUp() override {
        GuiTest::SetUp();
        form = makeForm();
        setCmdForm = std::make_unique<TSetCmdForm>(form.get());
        helpView = std::make_unique<THelpView>(FindHelpFile(binDir()), form.get());
        cmdForm = std::make_unique<TCmdForm>(*setCmdForm, helpView.get(), form.get());
        TKelvaneForm::Forms forms;
        forms.SetCmdForm = setCmdForm.get();
        forms.CmdForm = cmdForm.get();
        forms.HelpView = helpView.get();
        form->SetForms(forms);
        form->show();
    }
    // Takes down in dependency order. cmdForm was given the other two dialogs, so it goes first,
    // and the form that all of them were constructed with goes last, before the base class cleans
    // up.
    void TearDown() override {
        cmdForm.reset();
        setCmdForm.reset();
        helpView.reset();
        form.reset();
        GuiTest::TearDown();
    }

    // Gives the live settings of the main window, not a copy. Tests change them before opening the
    // list and can read them while it is still open.
    TKelvaneReg& reg() { return *form->KelvaneReg(); }
    ListControls list() { return ListControls(cmdForm.get()); }
    EntryControls entry() { return EntryControls(setCmdForm.get()); }
    MainWidgets window() { return MainWidgets(form.get()); }

    // Titles and command lines are two parallel vectors in which index i of both makes one
    // command. Both are cleared and filled together so that they keep the same length.
    void setCommands(const Commands& commands) {
        reg().ToolTitles.clear();
        reg().ToolCmds.clear();
        for (const auto& [title, cmd] : commands) {
            reg().ToolTitles.push_back(title.toStdString());
            reg().ToolCmds.push_back(cmd.toStdString());
        }
    }
    Commands commands() {
        Commands result;
        // The loop is bounded by ToolCmds alone and indexes ToolTitles with the same i, so there
        // must be at least as many titles as command lines.
        for (size_t i = 0; i < reg().ToolCmds.size(); ++i)
            result.append({QString::fromStdString(reg().ToolTitles[i]),
                           QString::fromStdString(reg().ToolCmds[i])});
        return result;
    }

    // Opens the list from the Tools menu, runs steps in it, then closes it with OK.
    void withList(const std::function<void()>& steps) {
        // The handler is armed before the menu item is triggered, since the list is modal and the
        // code after trigger() waits for it to close. It holds steps by reference, which works
        // because it runs while this call is still active.
        WhenModal([&](QWidget* w) {
            EXPECT_EQ(w, cmdForm.get());
            EXPECT_EQ(w->windowTitle(), "コマンド登録");
            // A fatal assertion inside steps would return only from steps, so the OK click below
            // would still close the list.
            steps();
            list().OKBtn->click();
        });
        window().SetCmdItem->trigger();
    }
    // Answers the entry dialog that button opens: fills both fields and
    // presses OK or Cancel; returns the caption the dialog had.
    QString enter(QAbstractButton* button, const QString& title, const QString& cmd, bool ok) {
        // Stays empty if the entry dialog never opens, which the caption checks of the callers
        // would then show.
        QString caption;
        // The list is itself modal at this moment. Passing cmdForm as the window underneath makes
        // the handler wait for the dialog above it instead of taking the list.
        WhenModal(
            [&](QWidget* w) {
                EXPECT_EQ(w, setCmdForm.get());
                caption = w->windowTitle();
                entry().TitleEdit->setText(title);
                entry().ToolEdit->setText(cmd);
                (ok ? entry().OkBtn : entry().CanBtn)->click();
            },
            cmdForm.get());
        button->click();
        return caption;
    }
    void select(int row) { list().ToolListBox->setCurrentRow(row); }

    std::unique_ptr<TKelvaneForm> form;
    std::unique_ptr<TSetCmdForm> setCmdForm;
    std::unique_ptr<THelpView> helpView;
    std::unique_ptr<TCmdForm> cmdForm;
};

TEST_F(RegistrationTest, ListShowsNumberedTitlesOrCommandLines) {
    setCommands({{"Build", "make all"}, {"", "ls -l $1"}});
    // Fills rows 2 to 99 with untitled commands numbered from one: i = 2 gives cmd3 and i = 99
    // gives cmd100. Row 8 therefore holds cmd9, and its label carries the same number.
    for (int i = 2; i < 100; ++i) {
        reg().ToolCmds.push_back("cmd" + std::to_string(i + 1));
        reg().ToolTitles.push_back("");
    }
    // Keeps the 100 entries below the limit.
    reg().ToolMax = 200;
    // An impossible count, so that the check after the list closes fails if the steps never ran.
    int rows = -1;
    withList([&] {
        rows = list().ToolListBox->count();
        EXPECT_EQ(cmdForm->SelectedIndex(), -1);
        EXPECT_FALSE(list().DelBtn->isEnabled());
        EXPECT_FALSE(list().EditBtn->isEnabled());
        EXPECT_TRUE(list().AddBtn->isEnabled());
        // Numbers are padded to two digits and grow when they need more: row 0 shows 01, row 9
        // shows 10 and row 99 shows 100. The text after the number is the title, or the command
        // line when the title is empty.
        EXPECT_EQ(cmdForm->ItemText(0), "01: Build");
        EXPECT_EQ(cmdForm->ItemText(1), "02: ls -l $1");
        EXPECT_EQ(cmdForm->ItemText(8), "09: cmd9");
        EXPECT_EQ(cmdForm->ItemText(9), "10: cmd10");
        EXPECT_EQ(cmdForm->ItemText(99), "100: cmd100");
        // What is painted is the text of the settings, not of the item.
        EXPECT_TRUE(list().ToolListBox->item(0)->text().isEmpty());
        select(1);
        EXPECT_TRUE(list().DelBtn->isEnabled());
        EXPECT_TRUE(list().EditBtn->isEnabled());
    });
    EXPECT_EQ(rows, 100);
}

TEST_F(RegistrationTest, AddTrimsTheCommandLineAndSelectsTheNewEntry) {
    setCommands({{"Build", "make all"}});
    Box warning;
    QString caption;
    withList([&] {
        // Blanks and the tab are stripped from both ends only, so this is stored as "./run $1"
        // with its inner blank kept. The entry is appended after Build, which makes it row 1.
        caption = enter(list().AddBtn, "Run", " \t ./run $1  ", true);
        EXPECT_EQ(cmdForm->SelectedIndex(), 1);
        EXPECT_TRUE(list().EditBtn->isEnabled());
        // Duplicates are accepted; a title is not required.
        enter(list().AddBtn, "", "./run $1", true);

        // Blanks only: the warning, and the entry dialog stays open.
        WhenModal(
            [&](QWidget* w) {
                entry().ToolEdit->setText("   ");
                // The warning opens above the entry dialog, so w is the window underneath here,
                // not the list. It has to be armed before the OK click that brings the warning up.
                AnswerBox(w, warning, QMessageBox::Ok);
                entry().OkBtn->click();
                EXPECT_TRUE(setCmdForm->isVisible());
                EXPECT_EQ(entry().ToolEdit->text(), "");
                // The refused OK left the dialog open, so it must be cancelled here for the outer
                // Add click to return.
                entry().CanBtn->click();
            },
            cmdForm.get());
        list().AddBtn->click();
        // Cancel adds nothing, whatever was typed.
        enter(list().AddBtn, "Lost", "lost", false);
        // Build plus the two accepted entries; the blank command line and the cancelled one added
        // no row.
        EXPECT_EQ(list().ToolListBox->count(), 3);
    });
    EXPECT_EQ(caption, "コマンド追加");
    const Commands expected = {{"Build", "make all"}, {"Run", "./run $1"}, {"", "./run $1"}};
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(warning.icon, QMessageBox::Warning);
    EXPECT_EQ(warning.caption, "警告");
    EXPECT_EQ(warning.text, "コマンドラインを設定してください");
    EXPECT_EQ(warning.buttons, QMessageBox::Ok);
}

TEST_F(RegistrationTest, AddAtCapacityShowsTheMessageOnly) {
    setCommands({{"a", "1"}, {"b", "2"}});
    // The limit equals the number of entries, so the list is already full and the next Add must be
    // refused.
    reg().ToolMax = 2;
    Box seen;
    withList([&] {
        AnswerBox(cmdForm.get(), seen, QMessageBox::Ok);
        list().AddBtn->click();
        EXPECT_FALSE(setCmdForm->isVisible());
    });
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.caption, "情報");
    EXPECT_EQ(seen.text, "これ以上登録できません");
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(commands().size(), 2);
}

TEST_F(RegistrationTest, EditReplacesTheSelectedEntryAndCancelKeepsIt) {
    setCommands({{"Build", "make all"}, {"", "ls"}});
    QString caption;
    QString shownTitle;
    QString shownCmd;
    withList([&] {
        // Edit without a selection does nothing.
        cmdForm->EditBtnClick();
        select(0);
        WhenModal(
            [&](QWidget*) {
                shownTitle = entry().TitleEdit->text();
                shownCmd = entry().ToolEdit->text();
                entry().CanBtn->click();
            },
            cmdForm.get());
        list().EditBtn->click();
        // Read while the list is still open, to tell the effect of Cancel apart from that of the
        // accepted edit that follows.
        EXPECT_EQ(commands()[0], std::make_pair(QString("Build"), QString("make all")));
        caption = enter(list().EditBtn, "Build all", "make -j2 all ", true);
        EXPECT_EQ(cmdForm->SelectedIndex(), 0);
        EXPECT_EQ(cmdForm->ItemText(0), "01: Build all");
    });
    EXPECT_EQ(caption, "コマンド編集");
    EXPECT_EQ(shownTitle, "Build");
    EXPECT_EQ(shownCmd, "make all");
    const Commands expected = {{"Build all", "make -j2 all"}, {"", "ls"}};
    EXPECT_EQ(commands(), expected);
}

TEST_F(RegistrationTest, DeleteAsksAndKeepsASensibleSelection) {
    struct Case {
        int count;
        int selected;
        int selectedAfter;
    };
    // The selection stays on the same row, limited to the new last row. Deleting row 2 of 3 leaves
    // rows 0 and 1, so it falls to 1; deleting row 1 of 3 stays on 1, now the former last entry;
    // deleting the only row leaves -1, no selection.
    const Case cases[] = {{3, 2, 1}, {3, 0, 0}, {3, 1, 1}, {1, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " entries, delete " << c.selected);
        Commands start;
        for (int i = 0; i < c.count; ++i)
            start.append({QString("t%1").arg(i), QString("c%1").arg(i)});
        setCommands(start);
        Box confirm;
        withList([&] {
            select(c.selected);
            // Cancel comes first and must leave both the rows and the selection alone, since the
            // second Delete click relies on the same row still being selected. The second answer
            // overwrites confirm, so the checks below describe the last box.
            AnswerBox(cmdForm.get(), confirm, QMessageBox::Cancel);
            list().DelBtn->click();
            EXPECT_EQ(list().ToolListBox->count(), c.count);
            AnswerBox(cmdForm.get(), confirm, QMessageBox::Ok);
            list().DelBtn->click();
            EXPECT_EQ(list().ToolListBox->count(), c.count - 1);
            EXPECT_EQ(cmdForm->SelectedIndex(), c.selectedAfter);
            EXPECT_EQ(list().DelBtn->isEnabled(), c.selectedAfter >= 0);
            EXPECT_EQ(list().EditBtn->isEnabled(), c.selectedAfter >= 0);
        });
        EXPECT_EQ(confirm.icon, QMessageBox::Question);
        EXPECT_EQ(confirm.caption, "確認");
        EXPECT_EQ(confirm.text, "削除してもよろしいですか?");
        EXPECT_EQ(confirm.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        start.removeAt(c.selected);
        EXPECT_EQ(commands(), start);
    }
}

TEST_F(RegistrationTest, UpAndDownStopAtTheEnds) {
    setCommands({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    withList([&] {
        list().DownBtn->click(); // nothing selected
        select(0);
        list().UpBtn->click();
        EXPECT_EQ(cmdForm->SelectedIndex(), 0);
        select(2);
        list().DownBtn->click();
        EXPECT_EQ(cmdForm->SelectedIndex(), 2);
        const Commands unchanged = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
        EXPECT_EQ(commands(), unchanged);

        // From a, b, c with row 2 selected, Up gives a, c, b and the selection follows c to row 1.
        // The later Down on row 0 swaps a with c, which gives the final c, a, b.
        list().UpBtn->click();
        EXPECT_EQ(cmdForm->SelectedIndex(), 1);
        EXPECT_EQ(cmdForm->ItemText(1), "02: c");
        select(0);
        list().DownBtn->click();
        EXPECT_EQ(cmdForm->SelectedIndex(), 1);
    });
    const Commands moved = {{"c", "3"}, {"a", "1"}, {"b", "2"}};
    EXPECT_EQ(commands(), moved);
}

TEST_F(RegistrationTest, ClosingTheListReloadsTheActivePosition) {
    setCommands({{"Build", "make all"}, {"List", "ls $1"}, {"", "echo $1"}});
    // Makes the second entry the active command, which the title check confirms before the list is
    // touched.
    form->Compose().WMCommand(201);
    ASSERT_EQ(form->windowTitle(), "List");
    // A marker text: the check further down shows that neither reloading nor releasing the active
    // command rewrites the command line box.
    window().Cmdline->setText("kept");

    // The active entry moves away: its position now names another command.
    withList([&] {
        select(1);
        list().UpBtn->click();
    });
    // The order is now List, Build, echo. The index stays 1, and the command and window title are
    // read again from that position, which now holds Build.
    EXPECT_EQ(form->Compose().ActiveCmdIndex, 1);
    EXPECT_EQ(form->Compose().ActiveCmd, "make all");
    EXPECT_EQ(form->windowTitle(), "Build");

    // An edit of the active entry takes effect at once.
    withList([&] {
        select(1);
        // With an empty title the window caption falls back to the command line, as the list
        // labels do.
        enter(list().EditBtn, "", "make -k", true);
    });
    EXPECT_EQ(form->Compose().ActiveCmd, "make -k");
    EXPECT_EQ(form->windowTitle(), "make -k");
    EXPECT_TRUE(form->Compose().IsCommandMode());

    // Deleting entries before it leaves its position past the end: released.
    withList([&] {
        // Row 0 is deleted twice, which removes List and then make -k. One entry remains, so the
        // active index 1 no longer names an entry and becomes -1.
        for (int i = 0; i < 2; ++i) {
            select(0);
            Box confirm;
            AnswerBox(cmdForm.get(), confirm, QMessageBox::Ok);
            list().DelBtn->click();
        }
    });
    EXPECT_EQ(commands().size(), 1);
    EXPECT_TRUE(form->Compose().ActiveCmd.isEmpty());
    EXPECT_EQ(form->Compose().ActiveCmdIndex, -1);
    EXPECT_EQ(form->windowTitle(), "Kelvane");
    EXPECT_FALSE(form->Compose().IsCommandMode());
    EXPECT_EQ(window().Cmdline->text(), "kept");

    // A template from the command line is left alone.
    form->Compose().ParseSwitches({"tpl $1"});
    form->Compose().UpdateCaption();
    // Opening the list and pressing OK is enough to run the reload. An index of -1 with a
    // non-empty ActiveCmd means a template that came from no registered entry, and that state must
    // survive.
    withList([&] {});
    EXPECT_EQ(form->Compose().ActiveCmd, "tpl $1");
    EXPECT_EQ(form->Compose().ActiveCmdIndex, -1);
    EXPECT_EQ(form->windowTitle(), "tpl $1");
}

TEST_F(RegistrationTest, ClosingThroughTheCloseBoxKeepsChanges) {
    setCommands({{"a", "1"}});
    // Does not use withList, which would press OK; the point here is to leave the list by closing
    // its window.
    WhenModal([&](QWidget*) {
        enter(list().AddBtn, "b", "2", true);
        cmdForm->close();
    });
    window().SetCmdItem->trigger();
    const Commands expected = {{"a", "1"}, {"b", "2"}};
    EXPECT_EQ(commands(), expected);
}

TEST_F(RegistrationTest, HelpOpensTheRegistrationTopicAndStaysUsable) {
    bool modal = false;
    QUrl source;
    withList([&] {
        list().HelpBtn->click();
        // Source and modality are recorded while help is open. Help then has to be closed before
        // withList clicks OK on the list beneath it.
        source = helpView->browser()->source();
        // The help window takes input above the modal list.
        modal = QApplication::activeModalWidget() == helpView.get();
        helpView->close();
    });
    EXPECT_EQ(source.fragment(), "REGCMD");
    EXPECT_TRUE(source.isLocalFile());
    EXPECT_TRUE(modal);
    // The window may drop its modality only after further events are processed, so this waits up
    // to two seconds instead of checking once.
    EXPECT_TRUE(waitFor([&] { return helpView->windowModality() == Qt::NonModal; }, 2000));
}

TEST_F(RegistrationTest, EntryDialogLimitsTheTitleAndBrowseInsertsAtTheCaret) {
    EXPECT_EQ(entry().TitleEdit->maxLength(), 64);
    EXPECT_EQ(entry().RefBtn->text(), "参照＋(&R)");
    EXPECT_EQ(setCmdForm->RefDlg()->windowTitle(), "ファイルの参照");
    const QString path = dirPath("chosen.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto browse = [&] {
        WhenModal([&](QWidget* w) {
            // This is the object name Qt gives the name field in its own file dialog, so the
            // lookup depends on the dialog not being the native one of the platform.
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(path);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        entry().RefBtn->click();
    };
    entry().ToolEdit->setText("gcc -c");
    // Position 3 is just after "gcc", so the path lands between it and " -c", and the caret ends
    // up behind the inserted path.
    entry().ToolEdit->setCursorPosition(3);
    browse();
    // The path as the system writes it (with backslashes on Windows).
    const QString shown = QDir::toNativeSeparators(path);
    EXPECT_EQ(entry().ToolEdit->text(), "gcc" + shown + " -c");
    EXPECT_EQ(entry().ToolEdit->cursorPosition(), 3 + shown.size());

    // A selection is replaced; the path goes in unquoted, as chosen.
    entry().ToolEdit->setText("cat XX");
    entry().ToolEdit->setSelection(4, 2);
    browse();
    EXPECT_EQ(entry().ToolEdit->text(), "cat " + shown);
}

TEST_F(RegistrationTest, EntryDialogShowsTheWholeCommandLineAndKeepsALongTitle) {
    // Makes 70 characters, six more than the entry dialog lets a user type.
    const QString title = QStringLiteral("0123456789").repeated(7);
    const QString cmd = "gcc -Wall -O2 -g -o build/program src/main.c src/util.c src/io.c -lm";
    setCommands({{title, cmd}});
    QString shownTitle;
    int firstVisible = -1;
    bool endVisible = false;
    bool resizable = false;
    withList([&] {
        select(0);
        WhenModal(
            [&](QWidget* w) {
                QLineEdit* edit = entry().ToolEdit;
                shownTitle = entry().TitleEdit->text();
                // Both ends of the command line are in view.
                const int middle = edit->height() / 2;
                // A point near the left edge maps to position 0 only if the text is not scrolled.
                // The matching point near the right edge maps to the end of the text only if the
                // whole line fits.
                firstVisible = edit->cursorPositionAt(QPoint(4, middle));
                endVisible = edit->cursorPositionAt(QPoint(edit->width() - 6, middle)) ==
                             edit->text().size();
                // A dialog of fixed width would have equal minimum and maximum widths.
                resizable = w->minimumWidth() < w->maximumWidth();
                entry().OkBtn->click();
            },
            cmdForm.get());
        list().EditBtn->click();
    });
    EXPECT_EQ(shownTitle, title);
    EXPECT_EQ(firstVisible, 0);
    EXPECT_TRUE(endVisible);
    EXPECT_TRUE(resizable);
    const Commands kept = {{title, cmd}};
    EXPECT_EQ(commands(), kept) << "an untouched OK keeps the stored title whole";

    // A title typed into a new entry still stops at 64 characters.
    withList([&] {
        WhenModal(
            [&](QWidget*) {
                // Sends real key presses, so the limit applies as it does for a user: the last six
                // of the 70 characters are dropped.
                QTest::keyClicks(entry().TitleEdit, title);
                entry().ToolEdit->setText("ls");
                entry().OkBtn->click();
            },
            cmdForm.get());
        list().AddBtn->click();
    });
    ASSERT_EQ(commands().size(), 2);
    EXPECT_EQ(commands()[1].first, title.left(64));
}
