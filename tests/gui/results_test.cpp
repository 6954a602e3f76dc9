// Tag jump, stepping through messages, the editor setting, and saving the results.
#include "GuiTestSupport.h"
#include "KelvaneRegs.h"
#include "SetEditor.h"
#include "ui_KelvaneMain.h"
#include "ui_SetEditor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A command line that writes out to standard output and err to standard
// error, byte for byte (every byte as an octal escape of printf; on Windows,
// which has no printf command, a helper copies them from two files).
#ifdef _WIN32
QString WriteCommand(const QByteArray& out, const QByteArray& err) {
    static QTemporaryDir dir;
    static int n = 0;
    const QString outFile = dir.filePath(QStringLiteral("out%1").arg(n));
    const QString errFile = dir.filePath(QStringLiteral("err%1").arg(n++));
    WriteFile(outFile, out);
    WriteFile(errFile, err);
    return QStringLiteral(KELVANE_TEST_BIN_DIR "/th_catfiles %1 %2").arg(outFile, errFile);
}
#else
QString WriteCommand(const QByteArray& out, const QByteArray& err) {
    auto octal = [](const QByteArray& bytes) {
        QString s;
        for (unsigned char b : bytes)
            s += QStringLiteral("\\%1").arg(uint(b), 3, 8, QChar(u'0'));
        return s;
    };
    return QStringLiteral("sh -c \"printf '%1'; printf '%2' >&2\"").arg(octal(out), octal(err));
}
#endif

} // namespace

class ResultsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        form = makeForm();
        setEditor = std::make_unique<TSetEditorForm>(form.get());
        TKelvaneForm::Forms forms;
        forms.SetEditorForm = setEditor.get();
        form->SetForms(forms);
        form->resize(640, 420);
        form->show();
    }
    void TearDown() override {
        // A dialog a test expected but never saw fails that test, not a later one.
        EXPECT_TRUE(waitFor([] { return PendingModals() == 0; }, 7000));
        setEditor.reset();
        form.reset();
        GuiTest::TearDown();
    }
    Ui::TKelvaneForm& ui() { return form->form(); }
    TKelvaneReg& reg() { return *form->KelvaneReg(); }

    void run(const QByteArray& out, const QByteArray& err) {
        form->RunCommand(WriteCommand(out, err));
        ASSERT_EQ(QByteArray(form->PaneBytes(ui().StdOut).data(),
                             qsizetype(form->PaneBytes(ui().StdOut).size())),
                  out);
        ASSERT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    }

    // Saves through the real dialog; confirm answers the overwrite question.
    void saveAs(const QString& path, bool confirm = false) {
        WhenModal<QFileDialog>([path, confirm](QFileDialog* dialog) {
            if (confirm)
                WhenModal<QMessageBox>(
                    [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
            TypePath(dialog, path);
        });
        form->SaveAsItemClick();
    }

    // A fake editor: writes its arguments, one a line, to a file.
    QString fakeEditor() {
        const QString script = dirPath("editor.sh");
        WriteFile(script, "#!/bin/sh\n: > \"$0.tmp\"\n"
                          "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.tmp\"; done\n"
                          "mv \"$0.tmp\" \"$0.args\"\n");
        ::chmod(QFile::encodeName(script).constData(), 0755);
        return script;
    }
    // The arguments the fake editor received, or "<none>" when it did not run.
    QStringList editorArgs(const QString& script, int timeoutMs = 5000) {
        const QString argsFile = script + ".args";
        if (!waitFor([&] { return QFile::exists(argsFile); }, timeoutMs))
            return {"<none>"};
        const QString text = QString::fromUtf8(ReadFile(argsFile));
        QFile::remove(argsFile);
        return text.split(u'\n', Qt::SkipEmptyParts);
    }
    // name in the folder that the command ran in, as the editor receives it.
    QString inFolder(const QString& name) { return QDir(form->WorkingFolder()).filePath(name); }
    void setCaretLine(OutputPane* pane, int line, int offset = 0) {
        SetPaneCaretLine(pane, line, offset);
    }

    std::unique_ptr<TKelvaneForm> form;
    std::unique_ptr<TSetEditorForm> setEditor;
};

// ---- tag jump --------------------------------------------------------------

TEST_F(ResultsTest, TagJumpStartsTheEditorOnTheCaretLine) {
    const QString editor = fakeEditor();
    // Relative names reach the editor as absolute paths in the run's folder.
    ASSERT_TRUE(QDir::isAbsolutePath(form->WorkingFolder()));
    struct Case {
        QString templ, line;
        QStringList args;
    };
    const Case cases[] = {
        {"$E $F -J$L", "foo.c(123): error: undeclared identifier", {inFolder("foo.c"), "-J123"}},
        // Placeholders in either case; the template itself is not upper-cased.
        {"$E $f /l$l", "src/main.c(45,7): warning", {inFolder("src/main.c"), "/l45"}},
        {"$E +$l $f", "main.c:8:22: error: expected ';'", {"+8", inFolder("main.c")}},
        {"$E $F -J$L",
         "Makefile:12: *** missing separator.  Stop.",
         {inFolder("Makefile"), "-J12"}},
        {"$E $F:$L", "  File \"/abs/t.py\", line 3, in <module>", {"/abs/t.py:3"}},
        // A line without a message: the whole line is the file and $L stays.
        {"$E $F -J$L", "plain words", {inFolder("plain"), "words", "-J$L"}},
        {"$E $F -J$L", "(12) note", {"-J12"}},
        {"$E $F -J$L", "foo.c(abc)", {inFolder("foo.c"), "-J"}},
        {"$E $F $F", "foo.c(1)", {inFolder("foo.c"), "$F"}},
        {"$E", "foo.c(1)", {}},
        // Quotes around $F keep a file with blanks one argument.
        {"$E \"$F\" -J$L", "  my file.c:3: note", {inFolder("my file.c"), "-J3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templ.toStdString() + " | " + c.line.toStdString());
        reg().EditorCmd = QString(c.templ).replace("$E", editor).toStdString();
        SetPaneText(ui().StdOut, "first line\n" + c.line + "\nlast line(9)");
        setCaretLine(ui().StdOut, 1, 2);
        form->TagJumpItemClick();
        EXPECT_EQ(editorArgs(editor), c.args);
    }
}

TEST_F(ResultsTest, TagJumpTakesTheWholeLineOfTheFocusedPane) {
    const QString editor = fakeEditor();
    reg().EditorCmd = (editor + " $F $L").toStdString();

    // A message wider than the pane: its later screen lines belong to it.
    QString message = "first.c:1: error:";
    for (int i = 0; i < 60; ++i)
        message += " next.c(2)";
    SetPaneText(ui().StdOut, message);
    ASSERT_GT(ui().StdOut->ScreenLineCount(), 2);
    SetPaneCaret(ui().StdOut, int(message.size()));
    form->TagJumpItemClick();
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("first.c"), "1"}));

    // The pane with the focus; the standard-output pane when neither has it.
    SetPaneText(ui().StdOut, "out.c:10: here");
    SetPaneText(ui().StdErr, "err.c:20: there");
    ui().StdErr->setFocus();
    SetPaneCaret(ui().StdErr, int(PaneText(ui().StdErr).size()));
    form->TagJumpItemClick();
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("err.c"), "20"}));
    // The line jumped to is selected, so that F8 goes on after it.
    EXPECT_EQ(ui().StdErr->SelectedText(), "err.c:20: there");
    ui().Cmdline->setFocus();
    form->TagJumpItemClick();
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("out.c"), "10"}));
}

TEST_F(ResultsTest, MessageKeysStepThroughBothPanesAndJump) {
    const QString editor = fakeEditor();
    reg().EditorCmd = (editor + " $F $L").toStdString();
    SetPaneText(ui().StdOut, "gcc -c main.c sub/b.c\nmain.c:1:2: warning: unused\nplain text\n");
    SetPaneText(ui().StdErr, "In file included from a.h:3,\n"
                             "sub/b.c:2:3: error: expected ';'\n"
                             "make: *** [Makefile:5: all] Error 1\n");
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ui().Cmdline->setFocus();

    // key: the key pressed where the focus is; then the pane and line selected, and the
    // editor's arguments.
    auto press = [&](Qt::KeyboardModifiers modifiers, OutputPane* pane, const QString& line,
                     const QStringList& args) {
        SCOPED_TRACE(line.toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8, modifiers);
        EXPECT_EQ(QApplication::focusWidget(), pane);
        EXPECT_EQ(pane->SelectedText(), line);
        EXPECT_EQ(editorArgs(editor), args);
    };
    const QString gccLine = "main.c:1:2: warning: unused";
    const QString errLine = "sub/b.c:2:3: error: expected ';'";
    const QString makeLine = "make: *** [Makefile:5: all] Error 1";
    // Forward in output order, standard output first; the include line is passed by.
    press(Qt::NoModifier, ui().StdOut, gccLine, {inFolder("main.c"), "1"});
    press(Qt::NoModifier, ui().StdErr, errLine, {inFolder("sub/b.c"), "2"});
    press(Qt::NoModifier, ui().StdErr, makeLine, {inFolder("Makefile"), "5"});
    // Round to the first, and back round to the last.
    press(Qt::NoModifier, ui().StdOut, gccLine, {inFolder("main.c"), "1"});
    press(Qt::ShiftModifier, ui().StdErr, makeLine, {inFolder("Makefile"), "5"});
    press(Qt::ShiftModifier, ui().StdErr, errLine, {inFolder("sub/b.c"), "2"});
    // From the command line it goes on where it stopped.
    ui().Cmdline->setFocus();
    press(Qt::ShiftModifier, ui().StdOut, gccLine, {inFolder("main.c"), "1"});
    // A click elsewhere in a pane is the new starting place.
    setCaretLine(ui().StdOut, 2);
    press(Qt::NoModifier, ui().StdErr, errLine, {inFolder("sub/b.c"), "2"});

    // After a run the caret stands at the start of the standard-output pane: its first
    // line is the first message.
    SetPaneText(ui().StdOut, "a.c:1: first\nb.c:2: second");
    SetPaneCaret(ui().StdOut, 0);
    ui().StdOut->setFocus();
    press(Qt::NoModifier, ui().StdOut, "a.c:1: first", {inFolder("a.c"), "1"});

    // No message in either pane: a beep, and nothing moves.
    SetPaneText(ui().StdOut, "no\nmessages");
    SetPaneText(ui().StdErr, "here: either");
    setCaretLine(ui().StdOut, 1, 2);
    ui().StdOut->setFocus();
    const int beeps = BeepCount();
    QTest::keyClick(ui().StdOut, Qt::Key_F8);
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_EQ(PaneCaret(ui().StdOut), 5);
    EXPECT_EQ(editorArgs(editor, 300), QStringList({"<none>"}));
}

TEST_F(ResultsTest, DoubleClickOnAMessageJumps) {
    const QString editor = fakeEditor();
    reg().EditorCmd = (editor + " $F $L").toStdString();
    SetPaneText(ui().StdErr, "plain words\n  --> src/main.rs:2:5\n");
    // A point a few characters into a line of the pane's viewport.
    auto lineCentre = [&](int line) {
        const int rowHeight = ui().StdErr->RowHeight();
        return QPoint(30, line * rowHeight + rowHeight / 2);
    };
    QTest::mouseDClick(ui().StdErr->viewport(), Qt::LeftButton, {}, lineCentre(1));
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("src/main.rs"), "2"}));
    EXPECT_EQ(ui().StdErr->SelectedText(), "  --> src/main.rs:2:5");

    // Elsewhere a double-click selects a word, as in any text.
    QTest::mouseDClick(ui().StdErr->viewport(), Qt::LeftButton, {}, lineCentre(0));
    EXPECT_EQ(ui().StdErr->SelectedText(), "plain");
    EXPECT_EQ(editorArgs(editor, 300), QStringList({"<none>"}));
}

TEST_F(ResultsTest, TagJumpDoesNothingWithoutTemplateOrLine) {
    const QString editor = fakeEditor();
    // An empty line under the caret.
    reg().EditorCmd = (editor + " $F").toStdString();
    SetPaneText(ui().StdOut, "foo.c(1)\n\nbar.c(2)");
    setCaretLine(ui().StdOut, 1);
    form->TagJumpItemClick();
    ui().StdOut->Clear();
    form->TagJumpItemClick();
    // No template.
    reg().EditorCmd.clear();
    SetPaneText(ui().StdOut, "foo.c(1)");
    form->TagJumpItemClick();
    EXPECT_EQ(editorArgs(editor, 500), QStringList({"<none>"}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ResultsTest, TagJumpReportsAnEditorThatCannotStart) {
    SetPaneText(ui().StdOut, "foo.c(1)");
    for (const QString& templ : {dirPath("no-such-editor") + " $F", QStringLiteral("\"\" $F")}) {
        SCOPED_TRACE(templ.toStdString());
        reg().EditorCmd = templ.toStdString();
        try {
            form->TagJumpItemClick();
            ADD_FAILURE() << "no error raised";
        } catch (const ERaiseError& e) {
            EXPECT_EQ(e.message(), "タグジャンプできません.");
        }
    }
}

TEST_F(ResultsTest, EditorSettingKeepsTheTextAsTypedOnOk) {
    reg().EditorCmd = "old $F";
    QString shown;
    WhenModal<TSetEditorForm>([&](TSetEditorForm* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "タグジャンプエディタ設定");
        EXPECT_TRUE(dialog->form().ToolEdit->hasFocus());
        shown = dialog->form().ToolEdit->text();
        dialog->form().ToolEdit->setText(" /usr/bin/vim +$l $f ");
        dialog->form().OkBtn->click();
    });
    form->EditorItemClick();
    EXPECT_EQ(shown, "old $F");
    EXPECT_EQ(reg().EditorCmd, " /usr/bin/vim +$l $f ");

    WhenModal<TSetEditorForm>([](TSetEditorForm* dialog) {
        dialog->form().ToolEdit->setText("changed");
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    form->EditorItemClick();
    EXPECT_EQ(reg().EditorCmd, " /usr/bin/vim +$l $f ");

    // Empty text is accepted: tag jumps are off.
    WhenModal<TSetEditorForm>([](TSetEditorForm* dialog) {
        dialog->form().ToolEdit->clear();
        QTest::keyClick(dialog->form().ToolEdit, Qt::Key_Return);
    });
    form->EditorItemClick();
    EXPECT_EQ(reg().EditorCmd, "");
}

TEST_F(ResultsTest, EditorBrowseReplacesTheWholeText) {
    const QString editor = fakeEditor();
    setEditor->form().ToolEdit->setText("something $F $L");
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "ファイルの参照");
        TypePath(dialog, editor);
    });
    setEditor->RefBtnClick();
    // The path as the system writes it (with backslashes on Windows).
    const QString shown = QDir::toNativeSeparators(editor);
    EXPECT_EQ(setEditor->form().ToolEdit->text(), shown);

    // Cancel leaves the text.
    WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    setEditor->RefBtnClick();
    EXPECT_EQ(setEditor->form().ToolEdit->text(), shown);
}

// ---- save ------------------------------------------------------------------

TEST_F(ResultsTest, SaveAreaItemsAreRadioGroups) {
    QAction* save[] = {ui().SaveBothItem, ui().SaveStdOutItem, ui().SaveStdErrItem};
    QAction* print[] = {ui().PrtBothItem, ui().PrtStdOutItem, ui().PrtStdErrItem};
    auto checked = [](QAction* const(&items)[3]) {
        for (int i = 0; i < 3; ++i)
            if (items[i]->isChecked())
                return i;
        return -1;
    };
    ASSERT_EQ(checked(save), 0);
    ASSERT_EQ(checked(print), 0);
    ui().SaveStdErrItem->trigger();
    EXPECT_EQ(checked(save), 2);
    EXPECT_EQ(checked(print), 0);
    ui().SaveStdErrItem->trigger(); // already checked: stays
    EXPECT_EQ(checked(save), 2);
    ui().PrtStdOutItem->trigger();
    EXPECT_EQ(checked(print), 1);
    EXPECT_EQ(checked(save), 2);
    ui().SaveBothItem->trigger();
    EXPECT_EQ(checked(save), 0);
    EXPECT_EQ(checked(print), 1);
}

TEST_F(ResultsTest, SaveWritesTheAreaWithCrLf) {
    struct Case {
        QAction* area;
        QByteArray out, err, file;
    };
    const Case cases[] = {
        {ui().SaveBothItem, "", "", "\r\n"},
        {ui().SaveStdOutItem, "", "err\n", ""},
        {ui().SaveStdErrItem, "out\n", "", ""},
        {ui().SaveBothItem, "out\n", "err", "out\r\n\r\nerr"},
        {ui().SaveBothItem, "out", "err\n", "out\r\nerr\r\n"},
        {ui().SaveStdOutItem, "a\nb\rc\r\nd", "err", "a\r\nb\r\nc\r\nd"},
        {ui().SaveStdErrItem, "out", "e1\ne2\n", "e1\r\ne2\r\n"},
        // Collected bytes that are no valid text are saved as collected.
        {ui().SaveBothItem, QByteArray("\xff\xfe\x00z\x81\x40\n", 7), QByteArray("\xe6\x97", 2),
         QByteArray("\xff\xfe\x00z\x81\x40\r\n\r\n\xe6\x97", 12)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        run(c.out, c.err);
        c.area->trigger();
        const QString path = dirPath(QStringLiteral("result%1.txt").arg(n++));
        saveAs(path);
        EXPECT_EQ(ReadFile(path), c.file);
    }
}

TEST_F(ResultsTest, SavedLinesAreRealLinesNotScreenLines) {
    QByteArray longLine;
    for (int i = 0; i < 80; ++i)
        longLine += "word ";
    run(longLine + "\n", "");
    ASSERT_GT(ui().StdOut->ScreenLineCount(), 2);
    ui().SaveStdOutItem->trigger();
    saveAs(dirPath("long.txt"));
    EXPECT_EQ(ReadFile(dirPath("long.txt")), longLine + "\r\n");
}

TEST_F(ResultsTest, EditedPanesSaveTheirTextClearedPanesNothing) {
    run("out\n", QByteArray("\xff", 1));
    SetPaneCaret(ui().StdOut, int(PaneText(ui().StdOut).size()));
    TypeIntoPane(ui().StdOut, "typed 漢字\n");
    saveAs(dirPath("edited.txt"));
    // StdErr is unedited: its byte as collected.
    EXPECT_EQ(ReadFile(dirPath("edited.txt")), "out\r\ntyped 漢字\r\n\r\n\xff");

    form->aClearItemClick();
    saveAs(dirPath("cleared.txt"));
    EXPECT_EQ(ReadFile(dirPath("cleared.txt")), "\r\n");
}

// An edited pane saves in its encoding; a character the encoding cannot hold
// is reported before the file is touched.
TEST_F(ResultsTest, EditedShiftJisPaneSavesInShiftJisOrReportsFirst) {
    QStringEncoder encoder("Shift_JIS");
    const QString text = ShiftJisSample();
    run(encoder.encode(text), "");
    ASSERT_EQ(PaneText(ui().StdOut), text);
    SetPaneCaret(ui().StdOut, int(text.size()));
    TypeIntoPane(ui().StdOut, "語");
    ui().SaveStdOutItem->trigger();
    saveAs(dirPath("sjis.txt"));
    EXPECT_EQ(ReadFile(dirPath("sjis.txt")),
              encoder.encode(QString(text + "語").replace("\n", "\r\n")));

    const QString path = dirPath("kept.txt");
    WriteFile(path, "old content");
    TypeIntoPane(ui().StdOut, "€");
    try {
        saveAs(path, true);
        ADD_FAILURE() << "no error raised";
    } catch (const ERaiseError& e) {
        EXPECT_TRUE(e.message().contains("Shift_JIS")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("€")) << e.message().toStdString();
    }
    EXPECT_EQ(ReadFile(path), "old content");
}

// Lines the user did not touch keep what the text cannot show: invalid bytes,
// NULs and escape sequences.
TEST_F(ResultsTest, EditedPaneKeepsTheBytesOfUntouchedLines) {
    const QByteArray bad("a\0b\377c", 5);
    const QByteArray bold("keep \033[1mbold\033[0m");
    run("line1\n" + bad + '\n' + bold + '\n' + bad + '\n', "");
    SetPaneCaretLine(ui().StdOut, 0, 5);
    TypeIntoPane(ui().StdOut, "X");
    ui().SaveStdOutItem->trigger();
    saveAs(dirPath("kept.txt"));
    EXPECT_EQ(ReadFile(dirPath("kept.txt")),
              "line1X\r\n" + bad + "\r\n" + bold + "\r\n" + bad + "\r\n");
}

TEST_F(ResultsTest, SaveDialogAddsTxtAndOffersTheLastName) {
    run("x", "");
    ui().SaveStdOutItem->trigger();
    QStringList filters;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "実行結果の保存");
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        filters = dialog->nameFilters();
        TypePath(dialog, dirPath("plain"));
    });
    form->SaveAsItemClick();
    EXPECT_EQ(filters, QStringList({"テキスト(*.txt)", "すべてのファイル(*)"}));
    EXPECT_EQ(ReadFile(dirPath("plain.txt")), "x");
    EXPECT_FALSE(QFile::exists(dirPath("plain")));

    // A name with an extension is kept; the next dialog offers the last name.
    QString offered;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        offered = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        TypePath(dialog, dirPath("out.log"));
    });
    form->SaveAsItemClick();
    EXPECT_EQ(offered, "plain.txt");
    EXPECT_EQ(ReadFile(dirPath("out.log")), "x");

    // Cancel writes nothing.
    WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    form->SaveAsItemClick();
    EXPECT_EQ(QDir(dirPath(".")).entryList({"*.txt", "*.log"}, QDir::Files).size(), 2);
}

TEST_F(ResultsTest, SavingOverALongerFileLeavesNoOldBytes) {
    const QString path = dirPath("old.txt");
    WriteFile(path, QByteArray(5000, 'O'));
    run("new\n", "err\n");
    saveAs(path, true);
    EXPECT_EQ(ReadFile(path), "new\r\n\r\nerr\r\n");
}

TEST_F(ResultsTest, FailedSaveLeavesTheOldFileAndReportsIt) {
    run("new\n", "err\n");
    // A read-only file cannot be replaced.
    const QString path = dirPath("readonly.txt");
    WriteFile(path, "old content");
    ::chmod(QFile::encodeName(path).constData(), 0444);
    try {
        saveAs(path, true);
        ADD_FAILURE() << "no error raised";
    } catch (const ERaiseError& e) {
        EXPECT_EQ(e.message(), "ファイル " + path + " を作成できません");
    }
    EXPECT_EQ(ReadFile(path), "old content");

    // A file that is a link to a full device: the write fails.
    if (QFile::exists("/dev/full")) {
        const QString full = dirPath("full.txt");
        ASSERT_TRUE(QFile::link("/dev/full", full));
        try {
            saveAs(full, true);
            ADD_FAILURE() << "no error raised";
        } catch (const ERaiseError& e) {
            EXPECT_EQ(e.message(), "ファイル書き込みエラー");
        }
    }
}
