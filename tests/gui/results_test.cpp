// Tag jump, stepping through messages, the editor setting, and saving the results.
#include "GuiTestSupport.h"
#include "KelvaneRegs.h"
#include "SetEditor.h"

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

// A saved file as this system writes it, from the same text with LF line
// breaks: unchanged here; with every LF as CR LF on Windows.
QByteArray Native(QByteArray lfText) {
#ifdef _WIN32
    return lfText.replace("\n", "\r\n");
#else
    return lfText;
#endif
}

} // namespace

class ResultsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        form = makeForm();
        w = MainWidgets(form.get());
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
    TKelvaneReg& reg() { return *form->KelvaneReg(); }
    // The editor setting's command-line box.
    static QLineEdit* editorLine(const QWidget* dialog) {
        return Named<QLineEdit>(dialog, "ToolEdit");
    }

    void run(const QByteArray& out, const QByteArray& err) {
        form->RunCommand(WriteCommand(out, err));
        const std::string bytes = form->PaneBytes(w.StdOut);
        ASSERT_EQ(QByteArray(bytes.data(), qsizetype(bytes.size())), out);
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
        form->Results().SaveAsItemClick();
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
    MainWidgets w;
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
        // A line without a message: the whole line is the file, one argument, and $L stays.
        {"$E $F -J$L", "plain words", {inFolder("plain words"), "-J$L"}},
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
        SetPaneText(w.StdOut, "first line\n" + c.line + "\nlast line(9)");
        setCaretLine(w.StdOut, 1, 2);
        form->TagJumps().TagJumpItemClick();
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
    SetPaneText(w.StdOut, message);
    ASSERT_GT(w.StdOut->ScreenLineCount(), 2);
    SetPaneCaret(w.StdOut, int(message.size()));
    form->TagJumps().TagJumpItemClick();
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("first.c"), "1"}));

    // The pane with the focus; the standard-output pane when neither has it.
    SetPaneText(w.StdOut, "out.c:10: here");
    SetPaneText(w.StdErr, "err.c:20: there");
    w.StdErr->setFocus();
    SetPaneCaret(w.StdErr, int(PaneText(w.StdErr).size()));
    form->TagJumps().TagJumpItemClick();
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("err.c"), "20"}));
    // The line jumped to is selected, so that F8 goes on after it.
    EXPECT_EQ(w.StdErr->SelectedText(), "err.c:20: there");
    w.Cmdline->setFocus();
    form->TagJumps().TagJumpItemClick();
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("out.c"), "10"}));
}

TEST_F(ResultsTest, MessageKeysStepThroughBothPanesAndJump) {
    const QString editor = fakeEditor();
    reg().EditorCmd = (editor + " $F $L").toStdString();
    SetPaneText(w.StdOut, "gcc -c main.c sub/b.c\nmain.c:1:2: warning: unused\nplain text\n");
    SetPaneText(w.StdErr, "In file included from a.h:3,\n"
                          "sub/b.c:2:3: error: expected ';'\n"
                          "make: *** [Makefile:5: all] Error 1\n");
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    w.Cmdline->setFocus();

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
    press(Qt::NoModifier, w.StdOut, gccLine, {inFolder("main.c"), "1"});
    press(Qt::NoModifier, w.StdErr, errLine, {inFolder("sub/b.c"), "2"});
    press(Qt::NoModifier, w.StdErr, makeLine, {inFolder("Makefile"), "5"});
    // Round to the first, and back round to the last.
    press(Qt::NoModifier, w.StdOut, gccLine, {inFolder("main.c"), "1"});
    press(Qt::ShiftModifier, w.StdErr, makeLine, {inFolder("Makefile"), "5"});
    press(Qt::ShiftModifier, w.StdErr, errLine, {inFolder("sub/b.c"), "2"});
    // From the command line it goes on where it stopped.
    w.Cmdline->setFocus();
    press(Qt::ShiftModifier, w.StdOut, gccLine, {inFolder("main.c"), "1"});
    // A click elsewhere in a pane is the new starting place.
    setCaretLine(w.StdOut, 2);
    press(Qt::NoModifier, w.StdErr, errLine, {inFolder("sub/b.c"), "2"});

    // After a run the caret stands at the start of the standard-output pane: its first
    // line is the first message.
    SetPaneText(w.StdOut, "a.c:1: first\nb.c:2: second");
    SetPaneCaret(w.StdOut, 0);
    w.StdOut->setFocus();
    press(Qt::NoModifier, w.StdOut, "a.c:1: first", {inFolder("a.c"), "1"});

    // No message in either pane: a beep, and nothing moves.
    SetPaneText(w.StdOut, "no\nmessages");
    SetPaneText(w.StdErr, "here: either");
    setCaretLine(w.StdOut, 1, 2);
    w.StdOut->setFocus();
    const int beeps = BeepCount();
    QTest::keyClick(w.StdOut, Qt::Key_F8);
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_EQ(PaneCaret(w.StdOut), 5);
    EXPECT_EQ(editorArgs(editor, 300), QStringList({"<none>"}));
}

TEST_F(ResultsTest, DoubleClickOnAMessageJumps) {
    const QString editor = fakeEditor();
    reg().EditorCmd = (editor + " $F $L").toStdString();
    SetPaneText(w.StdErr, "plain words\n  --> src/main.rs:2:5\n");
    // A point a few characters into a line of the pane's viewport.
    auto lineCentre = [&](int line) {
        const int rowHeight = w.StdErr->RowHeight();
        return QPoint(30, line * rowHeight + rowHeight / 2);
    };
    QTest::mouseDClick(w.StdErr->viewport(), Qt::LeftButton, {}, lineCentre(1));
    EXPECT_EQ(editorArgs(editor), QStringList({inFolder("src/main.rs"), "2"}));
    EXPECT_EQ(w.StdErr->SelectedText(), "  --> src/main.rs:2:5");

    // Elsewhere a double-click selects a word, as in any text.
    QTest::mouseDClick(w.StdErr->viewport(), Qt::LeftButton, {}, lineCentre(0));
    EXPECT_EQ(w.StdErr->SelectedText(), "plain");
    EXPECT_EQ(editorArgs(editor, 300), QStringList({"<none>"}));
}

TEST_F(ResultsTest, TagJumpDoesNothingWithoutTemplateOrLine) {
    const QString editor = fakeEditor();
    // An empty line under the caret.
    reg().EditorCmd = (editor + " $F").toStdString();
    SetPaneText(w.StdOut, "foo.c(1)\n\nbar.c(2)");
    setCaretLine(w.StdOut, 1);
    form->TagJumps().TagJumpItemClick();
    w.StdOut->Clear();
    form->TagJumps().TagJumpItemClick();
    // No template.
    reg().EditorCmd.clear();
    SetPaneText(w.StdOut, "foo.c(1)");
    form->TagJumps().TagJumpItemClick();
    EXPECT_EQ(editorArgs(editor, 500), QStringList({"<none>"}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ResultsTest, TagJumpReportsAnEditorThatCannotStart) {
    SetPaneText(w.StdOut, "foo.c(1)");
    for (const QString& templ : {dirPath("no-such-editor") + " $F", QStringLiteral("\"\" $F")}) {
        SCOPED_TRACE(templ.toStdString());
        reg().EditorCmd = templ.toStdString();
        form->TagJumps().TagJumpItemClick();
        EXPECT_EQ(takeErrorBox(), "タグジャンプできません.");
    }
}

TEST_F(ResultsTest, EditorSettingKeepsTheTextAsTypedOnOk) {
    reg().EditorCmd = "old $F";
    QString shown;
    WhenModal<TSetEditorForm>([&](TSetEditorForm* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "タグジャンプエディタ設定");
        EXPECT_TRUE(editorLine(dialog)->hasFocus());
        shown = editorLine(dialog)->text();
        editorLine(dialog)->setText(" /usr/bin/vim +$l $f ");
        Named<QPushButton>(dialog, "OkBtn")->click();
    });
    form->TagJumps().EditorItemClick();
    EXPECT_EQ(shown, "old $F");
    EXPECT_EQ(reg().EditorCmd, " /usr/bin/vim +$l $f ");

    WhenModal<TSetEditorForm>([](TSetEditorForm* dialog) {
        editorLine(dialog)->setText("changed");
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    form->TagJumps().EditorItemClick();
    EXPECT_EQ(reg().EditorCmd, " /usr/bin/vim +$l $f ");

    // Empty text is accepted: tag jumps are off.
    WhenModal<TSetEditorForm>([](TSetEditorForm* dialog) {
        editorLine(dialog)->clear();
        QTest::keyClick(editorLine(dialog), Qt::Key_Return);
    });
    form->TagJumps().EditorItemClick();
    EXPECT_EQ(reg().EditorCmd, "");
}

TEST_F(ResultsTest, EditorBrowseReplacesTheWholeText) {
    const QString editor = fakeEditor();
    editorLine(setEditor.get())->setText("something $F $L");
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "ファイルの参照");
        TypePath(dialog, editor);
    });
    setEditor->RefBtnClick();
    // The path as the system writes it (with backslashes on Windows).
    const QString shown = QDir::toNativeSeparators(editor);
    EXPECT_EQ(editorLine(setEditor.get())->text(), shown);

    // Cancel leaves the text.
    WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    setEditor->RefBtnClick();
    EXPECT_EQ(editorLine(setEditor.get())->text(), shown);
}

// ---- save ------------------------------------------------------------------

TEST_F(ResultsTest, SaveAreaItemsAreRadioGroups) {
    QAction* save[] = {w.SaveBothItem, w.SaveStdOutItem, w.SaveStdErrItem};
    QAction* print[] = {w.PrtBothItem, w.PrtStdOutItem, w.PrtStdErrItem};
    auto checked = [](QAction* const(&items)[3]) {
        for (int i = 0; i < 3; ++i)
            if (items[i]->isChecked())
                return i;
        return -1;
    };
    ASSERT_EQ(checked(save), 0);
    ASSERT_EQ(checked(print), 0);
    w.SaveStdErrItem->trigger();
    EXPECT_EQ(checked(save), 2);
    EXPECT_EQ(checked(print), 0);
    w.SaveStdErrItem->trigger(); // already checked: stays
    EXPECT_EQ(checked(save), 2);
    w.PrtStdOutItem->trigger();
    EXPECT_EQ(checked(print), 1);
    EXPECT_EQ(checked(save), 2);
    w.SaveBothItem->trigger();
    EXPECT_EQ(checked(save), 0);
    EXPECT_EQ(checked(print), 1);
}

// The panes are joined by one line break; on POSIX the bytes are written as
// they came, on Windows every line break as CR LF.
TEST_F(ResultsTest, SaveWritesTheAreaAsCollected) {
    struct Case {
        QAction* area;
        QByteArray out, err, posix, windows;
    };
    const Case cases[] = {
        {w.SaveBothItem, "", "", "\n", "\r\n"},
        {w.SaveStdOutItem, "", "err\n", "", ""},
        {w.SaveStdErrItem, "out\n", "", "", ""},
        {w.SaveBothItem, "out\n", "err", "out\n\nerr", "out\r\n\r\nerr"},
        {w.SaveBothItem, "out", "err\n", "out\nerr\n", "out\r\nerr\r\n"},
        {w.SaveBothItem, "a\nb\n", "", "a\nb\n\n", "a\r\nb\r\n\r\n"},
        {w.SaveStdOutItem, "a\nb\rc\r\nd", "err", "a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd"},
        {w.SaveStdErrItem, "out", "e1\ne2\r\n", "e1\ne2\r\n", "e1\r\ne2\r\n"},
        // Collected bytes that are no valid text are saved as collected.
        {w.SaveBothItem, QByteArray("\xff\xfe\x00z\x81\x40\n", 7), QByteArray("\xe6\x97", 2),
         QByteArray("\xff\xfe\x00z\x81\x40\n\n\xe6\x97", 10),
         QByteArray("\xff\xfe\x00z\x81\x40\r\n\r\n\xe6\x97", 12)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        run(c.out, c.err);
        c.area->trigger();
        const QString path = dirPath(QStringLiteral("result%1.txt").arg(n++));
        saveAs(path);
#ifdef _WIN32
        EXPECT_EQ(ReadFile(path), c.windows);
#else
        EXPECT_EQ(ReadFile(path), c.posix);
#endif
    }
}

TEST_F(ResultsTest, SavedLinesAreRealLinesNotScreenLines) {
    QByteArray longLine;
    for (int i = 0; i < 80; ++i)
        longLine += "word ";
    run(longLine + "\n", "");
    ASSERT_GT(w.StdOut->ScreenLineCount(), 2);
    w.SaveStdOutItem->trigger();
    saveAs(dirPath("long.txt"));
    EXPECT_EQ(ReadFile(dirPath("long.txt")), Native(longLine + "\n"));
}

TEST_F(ResultsTest, EditedPanesSaveTheirTextClearedPanesNothing) {
    run("out\n", QByteArray("\xff", 1));
    SetPaneCaret(w.StdOut, int(PaneText(w.StdOut).size()));
    TypeIntoPane(w.StdOut, "typed 漢字\n");
    saveAs(dirPath("edited.txt"));
    // StdErr is unedited: its byte as collected.
    EXPECT_EQ(ReadFile(dirPath("edited.txt")), Native("out\ntyped 漢字\n\n\xff"));

    form->Edits().aClearItemClick();
    saveAs(dirPath("cleared.txt"));
    EXPECT_EQ(ReadFile(dirPath("cleared.txt")), Native("\n"));
}

// An edited pane saves in its encoding; a character the encoding cannot hold
// is reported before the file is touched.
TEST_F(ResultsTest, EditedShiftJisPaneSavesInShiftJisOrReportsFirst) {
    const QString text = ShiftJisSample();
    run(ShiftJisSampleBytes(), "");
    ASSERT_EQ(PaneText(w.StdOut), text);
    SetPaneCaret(w.StdOut, int(text.size()));
    TypeIntoPane(w.StdOut, "語");
    w.SaveStdOutItem->trigger();
    saveAs(dirPath("sjis.txt"));
    EXPECT_EQ(ReadFile(dirPath("sjis.txt")),
              Native(ShiftJisSampleBytes()) + "\x8c\xea"); // 語

    const QString path = dirPath("kept.txt");
    WriteFile(path, "old content");
    TypeIntoPane(w.StdOut, "€");
    saveAs(path, true);
    const QString error = takeErrorBox();
    EXPECT_TRUE(error.contains("Shift_JIS")) << error.toStdString();
    EXPECT_TRUE(error.contains("€")) << error.toStdString();
    EXPECT_EQ(ReadFile(path), "old content");
}

// Lines the user did not touch keep what the text cannot show: invalid bytes,
// NULs and escape sequences.
TEST_F(ResultsTest, EditedPaneKeepsTheBytesOfUntouchedLines) {
    const QByteArray bad("a\0b\377c", 5);
    const QByteArray bold("keep \033[1mbold\033[0m");
    run("line1\n" + bad + '\n' + bold + '\n' + bad + '\n', "");
    SetPaneCaretLine(w.StdOut, 0, 5);
    TypeIntoPane(w.StdOut, "X");
    w.SaveStdOutItem->trigger();
    saveAs(dirPath("kept.txt"));
    EXPECT_EQ(ReadFile(dirPath("kept.txt")),
              Native("line1X\n" + bad + '\n' + bold + '\n' + bad + '\n'));
}

// An edited pane keeps each line's break as it came (on Windows every break is
// CR LF); a line the user makes ends with LF.
TEST_F(ResultsTest, EditedPaneKeepsEachLinesBreak) {
    run("one\r\ntwo\rthree\nfour\r\n", "");
    SetPaneCaretLine(w.StdOut, 0, 3);
    TypeIntoPane(w.StdOut, "!");
    SetPaneCaretLine(w.StdOut, 2, 5);
    TypeIntoPane(w.StdOut, "\nnew");
    ASSERT_EQ(PaneText(w.StdOut), "one!\ntwo\nthree\nnew\nfour\n");
    w.SaveStdOutItem->trigger();
    saveAs(dirPath("breaks.txt"));
#ifdef _WIN32
    EXPECT_EQ(ReadFile(dirPath("breaks.txt")), "one!\r\ntwo\r\nthree\r\nnew\r\nfour\r\n");
#else
    EXPECT_EQ(ReadFile(dirPath("breaks.txt")), "one!\r\ntwo\rthree\nnew\nfour\r\n");
#endif
}

// Untouched lines keep their bytes also when lines before them were removed.
TEST_F(ResultsTest, EditedPaneKeepsHiddenBytesWhenLinesMove) {
    const QByteArray bad("b\0d\377", 4);
    run("first\n" + bad + "\nplain\n", "");
    SetPaneCaret(w.StdOut, 6, 0);
    w.StdOut->cut();
    ASSERT_TRUE(w.StdOut->IsEdited());
    w.SaveStdOutItem->trigger();
    saveAs(dirPath("moved.txt"));
    EXPECT_EQ(ReadFile(dirPath("moved.txt")), Native(bad + "\nplain\n"));
}

TEST_F(ResultsTest, SaveDialogOpensInTheWorkingFolder) {
    ASSERT_TRUE(QDir(dirPath(".")).mkdir("work"));
    form->SetWorkingFolder(dirPath("work"));
    run("x", "");
    w.SaveStdOutItem->trigger();
    QString opened;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        opened = dialog->directory().absolutePath();
        TypePath(dialog, "here");
    });
    form->Results().SaveAsItemClick();
    EXPECT_EQ(opened, QDir(dirPath("work")).absolutePath());
    EXPECT_EQ(ReadFile(dirPath("work/here.txt")), "x");
}

TEST_F(ResultsTest, SaveDialogAddsTxtAndOffersTheLastName) {
    run("x", "");
    w.SaveStdOutItem->trigger();
    QStringList filters;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "実行結果の保存");
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        filters = dialog->nameFilters();
        TypePath(dialog, dirPath("plain"));
    });
    form->Results().SaveAsItemClick();
    EXPECT_EQ(filters, QStringList({"テキスト(*.txt)", "すべてのファイル(*)"}));
    EXPECT_EQ(ReadFile(dirPath("plain.txt")), "x");
    EXPECT_FALSE(QFile::exists(dirPath("plain")));

    // A name with an extension is kept; the next dialog offers the last name.
    QString offered;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        offered = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        TypePath(dialog, dirPath("out.log"));
    });
    form->Results().SaveAsItemClick();
    EXPECT_EQ(offered, "plain.txt");
    EXPECT_EQ(ReadFile(dirPath("out.log")), "x");

    // Cancel writes nothing.
    WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    form->Results().SaveAsItemClick();
    EXPECT_EQ(QDir(dirPath(".")).entryList({"*.txt", "*.log"}, QDir::Files).size(), 2);
}

TEST_F(ResultsTest, SavingOverALongerFileLeavesNoOldBytes) {
    const QString path = dirPath("old.txt");
    WriteFile(path, QByteArray(5000, 'O'));
    run("new\n", "err\n");
    saveAs(path, true);
    EXPECT_EQ(ReadFile(path), Native("new\n\nerr\n"));
}

TEST_F(ResultsTest, FailedSaveLeavesTheOldFileAndReportsIt) {
    run("new\n", "err\n");
    // A read-only file cannot be replaced.
    const QString path = dirPath("readonly.txt");
    WriteFile(path, "old content");
    ::chmod(QFile::encodeName(path).constData(), 0444);
    saveAs(path, true);
    EXPECT_EQ(takeErrorBox(), ErrorBoxText("ファイル " + path + " を作成できません"));
    EXPECT_EQ(ReadFile(path), "old content");

    // A file that is a link to a full device: the write fails.
    if (QFile::exists("/dev/full")) {
        const QString full = dirPath("full.txt");
        ASSERT_TRUE(QFile::link("/dev/full", full));
        saveAs(full, true);
        EXPECT_EQ(takeErrorBox(), ErrorBoxText("ファイル書き込みエラー"));
    }
}
