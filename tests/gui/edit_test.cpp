// The Edit menu and its pop-up twins, find and find next, clear, and the font command.
#include "FndDlg.h"
#include "GuiTestSupport.h"
#include "KelvaneRegs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

namespace {

// Fails the test and closes any modal dialog that opens while it lives.
class NoModalGuard {
public:
    // The check runs from a timer, so it also fires inside the nested event loop of a modal
    // dialog. A test whose key press opened one would otherwise sit in that loop; closing the
    // dialog lets the blocked call return and the test go on to its other checks.
    NoModalGuard() {
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                // ADD_FAILURE records the failure without leaving the lambda, so the close below
                // still runs.
                ADD_FAILURE() << "unexpected dialog " << w->windowTitle().toStdString();
                w->close();
            }
        });
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};

} // namespace

// Fixture with a fresh form and find dialog per test. The form works on the same dialog object the
// tests hold, so text put in its box through setSearchText is what the find commands read, with no
// need to open the dialog.
class EditTest : public GuiTest {
protected:
    // The order matters: the clipboard is shared by the whole process and must be empty before a
    // test counts on it, the dialog is handed to the form before the form is shown, and activation
    // comes last because it needs a visible window.
    void SetUp() override {
        GuiTest::SetUp();
        QGuiApplication::clipboard()->clear();
        form = makeForm();
        w = MainWidgets(form.get());
        findDlg = std::make_unique<TFindDlg>(form.get());
        TKelvaneForm::Forms forms;
        forms.FindDlg = findDlg.get();
        form->SetForms(forms);
        form->show();
        activate();
    }
    // Focus checks and key shortcuts need an active window. ASSERT_TRUE returns only from this
    // helper, not from its caller.
    void activate() {
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // The dialog was constructed with the form's pointer, so it goes while the form still exists.
    // The clipboard is emptied so that no text leaks into the next test.
    void TearDown() override {
        findDlg.reset();
        form.reset();
        QGuiApplication::clipboard()->clear();
        GuiTest::TearDown();
    }

    QMenu* areaPopup() { return form->findChild<QMenu*>(QStringLiteral("AreaPopup")); }

    // A pane may pass the focus on to another widget, so the result is compared with
    // FocusTarget(widget) and not with the widget itself. A failed check ends only this helper.
    void focus(QWidget* widget) {
        widget->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), FocusTarget(widget));
    }
    static int caret(OutputPane* pane) { return PaneCaret(pane); }
    // The caret comes first and the anchor second: (6, 0) selects the first six characters and
    // leaves the caret at 6. Tests that want no selection leave the anchor out.
    static void setCaret(OutputPane* pane, int pos, int anchor = -1) {
        SetPaneCaret(pane, pos, anchor);
    }
    QComboBox* searchBox() { return Named<QComboBox>(findDlg.get(), "DataCombo"); }
    // setEditText changes only the edit field and adds nothing to the drop-down list, so the
    // search history stays as it was.
    void setSearchText(const QString& text) { searchBox()->setEditText(text); }

    // Members are destroyed in reverse order, so the dialog would go before the form even without
    // TearDown. Keep findDlg declared after form.
    std::unique_ptr<TKelvaneForm> form;
    // Holds pointers to widgets of the current form. A test that replaces form must rebuild this
    // too, or the pointers dangle.
    MainWidgets w;
    std::unique_ptr<TFindDlg> findDlg;
};

TEST_F(EditTest, EnablingFollowsTheActiveControl) {
    // The values index the targets array in the loop below, so both must keep the same order.
    enum Target { Cmdline, StdOut, StdErr, ExecBtn };
    struct Case {
        Target target;
        bool clipboard, selection, undo;
        bool expectUndo, expectCutCopy, expectPaste, expectFind;
    };
    // Each row gives the active control, the state set up, then the enabling expected. {StdOut,
    // true, false, false, ...} has only clipboard text, so paste is enabled and undo, cut and copy
    // are not; find is on because a pane is active. The ExecBtn rows expect all four flags off
    // even with text, selection and undo at hand.
    const Case cases[] = {
        {Cmdline, false, false, false, false, false, false, false},
        {Cmdline, true, false, false, false, false, true, false},
        {Cmdline, false, true, false, false, true, false, false},
        {Cmdline, false, false, true, true, false, false, false},
        {Cmdline, true, true, true, true, true, true, false},
        {StdOut, false, false, false, false, false, false, true},
        {StdOut, true, false, false, false, false, true, true},
        {StdOut, false, true, false, false, true, false, true},
        {StdOut, false, false, true, true, false, false, true},
        {StdOut, true, true, true, true, true, true, true},
        {StdErr, true, true, true, true, true, true, true},
        {StdErr, false, false, false, false, false, false, true},
        {ExecBtn, true, true, true, false, false, false, false},
        {ExecBtn, false, false, false, false, false, false, false},
    };
    QMenu* popup = areaPopup();
    ASSERT_NE(popup, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "target " << c.target << " clipboard " << c.clipboard
                                          << " selection " << c.selection << " undo " << c.undo);
        // The same state in every control; only the active one counts.
        if (c.clipboard)
            QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
        else
            QGuiApplication::clipboard()->clear();
        // setText drops the line's undo history, so each case starts with nothing to undo. The
        // insert that follows makes one undoable step.
        w.Cmdline->setText(QStringLiteral("abc"));
        if (c.undo)
            w.Cmdline->insert(QStringLiteral("d"));
        if (c.selection)
            w.Cmdline->setSelection(0, 2);
        else
            w.Cmdline->deselect();
        for (OutputPane* pane : {w.StdOut, w.StdErr}) {
            SetPaneText(pane, QStringLiteral("abc\ndef"));
            if (c.undo)
                TypeIntoPane(pane, QStringLiteral("x"));
            // Set after the typing, which would itself move the caret or replace a selection.
            // Caret 2 with anchor 0 selects "two characters"; caret 0 with anchor 0 selects
            // nothing.
            setCaret(pane, c.selection ? 2 : 0, 0);
        }
        QWidget* targets[] = {w.Cmdline, w.StdOut, w.StdErr, w.ExecBtn};
        focus(targets[c.target]);

        // Emitting aboutToShow by hand runs the enabling code without popping up a menu, which
        // could take the focus from the control under test.
        Q_EMIT w.EditItem->aboutToShow();
        Q_EMIT popup->aboutToShow();
        // Each main menu item is paired with its pop-up twin, and both must show the same state.
        // Select all and clear are expected enabled in every case, even with the execute button
        // active.
        const struct {
            QAction* item;
            QAction* twin;
            bool expected;
        } checks[] = {
            {w.aUndoItem, w.UndoItem, c.expectUndo},
            {w.aCutItem, w.CutItem, c.expectCutCopy},
            {w.aCopyItem, w.CopyItem, c.expectCutCopy},
            {w.aPasteItem, w.PasteItem, c.expectPaste},
            {w.aFindItem, w.FindItem, c.expectFind},
            {w.aFindNextItem, w.FindNextItem, c.expectFind},
            {w.aSelectAllItem, w.SelectAllItem, true},
            {w.aClearItem, w.ClearItem, true},
        };
        for (const auto& check : checks) {
            EXPECT_EQ(check.item->isEnabled(), check.expected)
                << check.item->objectName().toStdString();
            EXPECT_EQ(check.twin->isEnabled(), check.expected)
                << check.twin->objectName().toStdString();
        }
    }
}

TEST_F(EditTest, EditCommandsActOnTheActiveControlOnly) {
    w.Cmdline->setText(QStringLiteral("command"));
    SetPaneText(w.StdOut, QStringLiteral("output text"));
    SetPaneText(w.StdErr, QStringLiteral("error text"));

    // Copy and cut in StdOut; Cmdline and StdErr stay as they are.
    focus(w.StdOut);
    // Selects "output", so the cut leaves " text" with its leading space. The undo then restores
    // the full text for the later checks.
    setCaret(w.StdOut, 6, 0);
    form->Edits().aCopyItemClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "output");
    form->Edits().aCutItemClick();
    EXPECT_EQ(PaneText(w.StdOut), " text");
    form->Edits().aUndoItemClick();
    EXPECT_EQ(PaneText(w.StdOut), "output text");

    // Paste into Cmdline replaces its selection.
    focus(w.Cmdline);
    // Selects "com" of "command". The clipboard still holds "output" from the cut, since undoing
    // the cut does not touch it, so the paste gives "output" + "mand".
    w.Cmdline->setSelection(0, 3);
    form->Edits().aPasteItemClick();
    EXPECT_EQ(w.Cmdline->text(), "outputmand");
    form->Edits().aSelectAllItemClick();
    EXPECT_EQ(w.Cmdline->selectedText(), "outputmand");

    // With the execute button active, nothing is touched.
    focus(w.ExecBtn);
    // The clipboard still holds "output" and all of Cmdline is still selected, so a command that
    // fell through to the last used control would change its text and show up below.
    form->Edits().aPasteItemClick();
    form->Edits().aCutItemClick();
    form->Edits().aUndoItemClick();
    form->Edits().aSelectAllItemClick();
    EXPECT_EQ(w.Cmdline->text(), "outputmand");
    EXPECT_EQ(PaneText(w.StdOut), "output text");
    EXPECT_EQ(PaneText(w.StdErr), "error text");
    // Select all changes no text, so a stray one in StdErr could only be seen through its
    // selection.
    EXPECT_FALSE(w.StdErr->HasSelection());
}

// The keys go through the window as a user presses them: a disabled item's
// key is consumed, an enabled one runs its command.
TEST_F(EditTest, MenuShortcutsFollowTheEnabling) {
    // Ctrl+F3 in the edit line must not open the find dialog. If it did, the key press would
    // block, and the guard turns that into a failure.
    NoModalGuard guard;
    SetPaneText(w.StdOut, QStringLiteral("aaa bbb"));
    // With this text set, an F3 that did run would either move StdOut's caret to 4 or beep. Both
    // are checked, so doing nothing is told apart from searching in vain.
    setSearchText(QStringLiteral("bbb"));
    w.Cmdline->setText(QStringLiteral("abc"));
    focus(w.Cmdline);
    w.Cmdline->setCursorPosition(1);
    const int beeps = BeepCount();

    // Nothing to undo, nothing in the clipboard, and find is for panes only.
    QTest::keyClick(w.Cmdline, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(w.Cmdline, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w.Cmdline, Qt::Key_F3);
    QTest::keyClick(w.Cmdline, Qt::Key_F3, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Cmdline->text(), "abc");
    EXPECT_EQ(caret(w.StdOut), 0);
    EXPECT_EQ(BeepCount(), beeps);
    EXPECT_EQ(QApplication::focusWidget(), w.Cmdline);

    // In a pane: Ctrl+V with no text in the clipboard does nothing; with text it pastes.
    focus(w.StdOut);
    QTest::keyClick(w.StdOut, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(PaneText(w.StdOut), "aaa bbb");
    QGuiApplication::clipboard()->setText(QStringLiteral("X"));
    QTest::keyClick(w.StdOut, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(PaneText(w.StdOut), "Xaaa bbb");
    QTest::keyClick(w.StdOut, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(PaneText(w.StdOut), "aaa bbb");

    // F3 in the pane finds.
    setCaret(w.StdOut, 0);
    QTest::keyClick(w.StdOut, Qt::Key_F3);
    EXPECT_EQ(caret(w.StdOut), 4);

    // Ctrl+C with a selection in Cmdline copies it.
    focus(w.Cmdline);
    // QLineEdit takes a start and a length here, so this selects "bc" and not just "b".
    w.Cmdline->setSelection(1, 2);
    QTest::keyClick(w.Cmdline, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "bc");
}

TEST_F(EditTest, ClearEmptiesLineAndPanesAndSetsTheMode) {
    // One round with an active command and one without. Clearing keeps the active command and its
    // index, and the command decides the mode: on for "make $1", off for the empty one.
    for (const QString& activeCmd : {QStringLiteral("make $1"), QString()}) {
        SCOPED_TRACE(activeCmd.toStdString());
        form->Compose().ActiveCmd = activeCmd;
        form->Compose().ActiveCmdIndex = activeCmd.isEmpty() ? -1 : 3;
        // Starts in the mode opposite to the one expected after clearing, so the final check can
        // pass only if clearing sets it.
        form->Compose().SetCommandMode(activeCmd.isEmpty());
        w.Cmdline->setText(QStringLiteral("ls -l"));
        SetPaneText(w.StdOut, QStringLiteral("out"));
        SetPaneText(w.StdErr, QStringLiteral("err"));
        // Panels 0 and 3 are left out: they carry the pane names, which must survive the clearing.
        for (int i : {1, 2, 4, 5})
            form->StatusPanel(i)->setText(QStringLiteral("12 bytes"));
        focus(w.Cmdline);

        // Ctrl+K is the edit line's own key binding on X11; the menu's wins.
        QTest::keyClick(w.Cmdline, Qt::Key_K, Qt::ControlModifier);

        EXPECT_TRUE(w.Cmdline->text().isEmpty());
        EXPECT_TRUE(PaneText(w.StdOut).isEmpty());
        EXPECT_TRUE(PaneText(w.StdErr).isEmpty());
        for (int i : {1, 2, 4, 5})
            EXPECT_TRUE(form->StatusPanel(i)->text().isEmpty()) << i;
        EXPECT_EQ(form->StatusPanel(0)->text(), "stdout");
        EXPECT_EQ(form->StatusPanel(3)->text(), "stderr");
        EXPECT_EQ(form->Compose().IsCommandMode(), !activeCmd.isEmpty());
        EXPECT_EQ(form->Compose().ActiveCmd, activeCmd);
        EXPECT_EQ(form->Compose().ActiveCmdIndex, activeCmd.isEmpty() ? -1 : 3);
    }
}

TEST_F(EditTest, FindNextWalksForwardWithoutWrap) {
    struct Step {
        int caretAfter;
        bool beep;
    };
    struct Case {
        QString text, needle;
        int caret;
        // The steps run one after another without resetting the caret, so each starts where the
        // one before ended.
        std::vector<Step> steps;
    };
    // The search begins one position after the caret. In "aaaa" from 0 it finds "aa" at 1, then at
    // 2; from 3 only one character is left, so it beeps and stays. Positions are QString units:
    // U+2000B takes two and the "a" one, so the second U+2000B is at 3. In "ab\ncd\nab" each line
    // takes three, which puts the last "AB" at 6.
    const Case cases[] = {
        // A match at the caret is never found again: 1, 2, then nothing.
        {"aaaa", "aa", 0, {{1, false}, {2, false}, {2, true}}},
        // The first character of a fresh pane is skipped; no wrap at the end.
        {"abc abc", "abc", 0, {{4, false}, {4, true}}},
        // Letter case is ignored both ways.
        {"x Hello hello", "HELLO", 0, {{2, false}, {8, false}}},
        {"x WORLD", "world", 0, {{2, false}}},
        {"Ｆｕｌｌ ｆｕｌｌ", "ＦＵＬＬ", 0, {{5, false}}},
        // A multi-byte character under the caret is one character.
        {"漢字漢字", "漢", 0, {{2, false}, {2, true}}},
        {"\U0002000Ba\U0002000B", "\U0002000B", 0, {{3, false}, {3, true}}},
        // Positions are characters of the pane's text, line breaks included.
        {"ab\ncd\nab", "AB", 0, {{6, false}}},
    };
    focus(w.StdOut);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + c.needle.toStdString());
        SetPaneText(w.StdOut, c.text);
        setCaret(w.StdOut, c.caret);
        setSearchText(c.needle);
        for (const Step& step : c.steps) {
            const int beeps = BeepCount();
            form->Edits().aFindNextItemClick();
            EXPECT_EQ(caret(w.StdOut), step.caretAfter);
            // A match is marked only by the caret at its start; it is not selected.
            EXPECT_FALSE(w.StdOut->HasSelection());
            EXPECT_EQ(BeepCount(), beeps + (step.beep ? 1 : 0));
        }
    }
}

TEST_F(EditTest, FindNextSearchesFromTheSelectionStartInTheActivePane) {
    SetPaneText(w.StdOut, QStringLiteral("key key key"));
    SetPaneText(w.StdErr, QStringLiteral("key key"));
    setSearchText(QStringLiteral("key"));
    // The active pane is searched, here StdErr; StdOut keeps its caret.
    focus(w.StdErr);
    // Selects the first "key", so the selection starts at 0 and the next match is at 4.
    setCaret(w.StdErr, 3, 0);
    form->Edits().aFindNextItemClick();
    EXPECT_EQ(caret(w.StdErr), 4);
    EXPECT_EQ(caret(w.StdOut), 0);
    EXPECT_EQ(QApplication::focusWidget(), w.StdErr);

    // Not found: the caret and the selection stay.
    setCaret(w.StdErr, 6, 4);
    const int beeps = BeepCount();
    form->Edits().aFindNextItemClick();
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_EQ(PaneSelection(w.StdErr), std::make_pair(4, 6));
}

TEST_F(EditTest, EmptySearchTextBeepsOtherControlsDoNothing) {
    SetPaneText(w.StdOut, QStringLiteral("abc abc"));
    focus(w.StdOut);
    setSearchText(QString());
    int beeps = BeepCount();
    form->Edits().aFindNextItemClick();
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_EQ(caret(w.StdOut), 0);

    setSearchText(QStringLiteral("abc"));
    // The casts give both pointers one type, which the braced list needs. Unlike a failed search
    // in a pane, find next from these controls makes no beep.
    for (QWidget* target : {static_cast<QWidget*>(w.Cmdline), static_cast<QWidget*>(w.ExecBtn)}) {
        focus(target);
        beeps = BeepCount();
        form->Edits().aFindNextItemClick();
        EXPECT_EQ(BeepCount(), beeps);
        EXPECT_EQ(caret(w.StdOut), 0);
        EXPECT_EQ(QApplication::focusWidget(), target);
    }
}

TEST_F(EditTest, FindDialogSearchesAndKeepsItsHistory) {
    EXPECT_EQ(findDlg->windowTitle(), "検索");
    SetPaneText(w.StdOut, QStringLiteral("x word WORD other word"));
    focus(w.StdOut);
    QComboBox* combo = searchBox();

    // Typing and Enter: the default button searches and records the text.
    auto search = [&](const QString& text) {
        // Set up before the command, because aFindItemClick returns only after the dialog has
        // closed; nothing after it could answer the dialog.
        WhenModal([&, text](QWidget* dialog) {
            EXPECT_EQ(dialog, findDlg.get());
            EXPECT_TRUE(combo->hasFocus());
            combo->lineEdit()->clear();
            QTest::keyClicks(combo->lineEdit(), text);
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        });
        form->Edits().aFindItemClick();
    };
    // In "x word WORD other word" the matches start at 2, 7, 12 and 18. Each search goes on from
    // the caret the last one left, and case is ignored, so "WORD" at 7 follows "word" at 2.
    search(QStringLiteral("word"));
    EXPECT_EQ(caret(w.StdOut), 2);
    search(QStringLiteral("WORD"));
    EXPECT_EQ(caret(w.StdOut), 7);
    search(QStringLiteral("other"));
    EXPECT_EQ(caret(w.StdOut), 12);
    // An older entry searched again stays where it is.
    search(QStringLiteral("word"));
    EXPECT_EQ(caret(w.StdOut), 18);
    QStringList history;
    for (int i = 0; i < combo->count(); ++i)
        history << combo->itemText(i);
    // New entries go to the front. "WORD" matched "word" regardless of case and was not added, and
    // the last "word" was not moved up.
    EXPECT_EQ(history, QStringList({"other", "word"}));
    EXPECT_EQ(findDlg->SearchText(), "word");
}

TEST_F(EditTest, FindDialogCancelKeepsTheTypedText) {
    SetPaneText(w.StdOut, QStringLiteral("old new old new"));
    focus(w.StdOut);
    QComboBox* combo = searchBox();
    combo->addItem(QStringLiteral("old"));
    setSearchText(QStringLiteral("old"));

    const int beeps = BeepCount();
    WhenModal([&](QWidget*) {
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("new"));
        Named<QPushButton>(findDlg.get(), "CanBtn")->click();
    });
    form->Edits().aFindItemClick();
    EXPECT_EQ(caret(w.StdOut), 0);
    EXPECT_EQ(BeepCount(), beeps);
    EXPECT_EQ(combo->count(), 1);
    // Cancelling drops neither the typed text nor the history: no search ran and the list keeps
    // its one entry, but the box now holds "new".
    EXPECT_EQ(findDlg->SearchText(), "new");

    // F3 afterwards searches for the new text.
    activate(); // the offscreen platform gives the activation back to no window
    QTest::keyClick(w.StdOut, Qt::Key_F3);
    // "new" is at 4, while the earlier text "old" would have been found at 8, so the position
    // shows which one was used.
    EXPECT_EQ(caret(w.StdOut), 4);

    // Escape cancels as well, and the box shows the text when it opens again.
    WhenModal([&](QWidget* dialog) {
        EXPECT_EQ(combo->currentText(), "new");
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    form->Edits().aFindItemClick();
    EXPECT_EQ(caret(w.StdOut), 4);
}

TEST_F(EditTest, FindShortcutOpensTheDialogOnlyInAPane) {
    SetPaneText(w.StdOut, QStringLiteral("abc abc"));
    setSearchText(QStringLiteral("abc"));
    focus(w.StdOut);
    bool opened = false;
    // The flag is needed because a handler that never runs would fail nothing by itself. Return
    // accepts the text already in the box, and the search moves the caret from 0 to 4.
    WhenModal([&](QWidget* dialog) {
        opened = dialog == findDlg.get();
        QTest::keyClick(searchBox()->lineEdit(), Qt::Key_Return);
    });
    QTest::keyClick(w.StdOut, Qt::Key_F3, Qt::ControlModifier);
    EXPECT_TRUE(opened);
    EXPECT_EQ(caret(w.StdOut), 4);
}

TEST_F(EditTest, FontAppliesToBothPanesAndStoresFaceAndSize) {
    SetPaneText(w.StdOut, QStringLiteral("some output"));
    SetPaneText(w.StdErr, QStringLiteral("some errors"));
    setCaret(w.StdOut, 9, 5);
    setCaret(w.StdErr, 8, 2);
    const int charSet = form->KelvaneReg()->CharSet;

    QFont chosen(QStringLiteral("DejaVu Sans Mono"));
    chosen.setPointSize(14);
    // Bold tells the two effects apart: the panes take the whole font, while only face and size
    // are stored and come back after a restart.
    chosen.setBold(true);
    WhenModal([&](QWidget* dialog) {
        auto* fontDialog = qobject_cast<QFontDialog*>(dialog);
        ASSERT_NE(fontDialog, nullptr);
        // No effect options to choose.
        for (QCheckBox* box : fontDialog->findChildren<QCheckBox*>())
            EXPECT_FALSE(box->isVisibleTo(fontDialog)) << box->text().toStdString();
        fontDialog->setCurrentFont(chosen);
        fontDialog->accept();
    });
    form->Edits().FontItemClick();

    for (OutputPane* pane : {w.StdOut, w.StdErr}) {
        EXPECT_EQ(pane->font().family(), "DejaVu Sans Mono");
        EXPECT_EQ(pane->font().pointSize(), 14);
        EXPECT_TRUE(pane->font().bold());
    }
    EXPECT_EQ(form->KelvaneReg()->FontName, "DejaVu Sans Mono");
    EXPECT_EQ(form->KelvaneReg()->FontSize, 14);
    EXPECT_EQ(form->KelvaneReg()->CharSet, charSet);
    // StdOut's selection collapses to its start; StdErr's stays.
    EXPECT_FALSE(w.StdOut->HasSelection());
    EXPECT_EQ(caret(w.StdOut), 5);
    EXPECT_EQ(PaneSelection(w.StdErr), std::make_pair(2, 8));

    // Cancel changes nothing.
    WhenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    form->Edits().FontItemClick();
    EXPECT_EQ(w.StdOut->font().pointSize(), 14);

    // After a restart the face and size come back, the style does not.
    form->close();
    findDlg.reset();
    form = makeForm();
    w = MainWidgets(form.get());
    for (OutputPane* pane : {w.StdOut, w.StdErr}) {
        EXPECT_EQ(pane->font().family(), "DejaVu Sans Mono");
        EXPECT_EQ(pane->font().pointSize(), 14);
        EXPECT_FALSE(pane->font().bold());
    }
}

TEST_F(EditTest, FindBoxSearchesExactlyWhatWasTyped) {
    QComboBox* box = searchBox();
    // Entries go in front, so the list starts as "aa", "error". Both could complete the shorter
    // texts typed below.
    for (const char* entry : {"error", "aa"}) {
        setSearchText(entry);
        findDlg->AddToHistory();
    }
    // An editable combo box completes from its list by default, ignoring case: "a" could become
    // "aa" and "er" could become "error". The text searched must stay as typed, also in its case.
    const std::pair<QString, QString> cases[] = {
        {"a", "a"}, {"ERROR", "ERROR"}, {"er", "er"}, {"aa", "aa"}};
    for (const auto& [typed, searched] : cases) {
        SCOPED_TRACE(typed.toStdString());
        WhenModal([&](QWidget* dialog) {
            EXPECT_EQ(dialog, findDlg.get());
            QLineEdit* edit = box->lineEdit();
            edit->selectAll();
            QTest::keyClicks(edit, typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // The dialog is run directly and not through the Edit command, so only its text and
        // history are tested and no pane is searched.
        EXPECT_EQ(findDlg->exec(), QDialog::Accepted);
        EXPECT_EQ(findDlg->SearchText(), searched);
    }
    // The history rule is unchanged: "ERROR" matched "error", "a" was new.
    QStringList history;
    for (int i = 0; i < box->count(); ++i)
        history << box->itemText(i);
    // From "aa", "error": "a" is new and goes in front, "ERROR" matches "error", "er" goes in
    // front, and "aa" is already there.
    EXPECT_EQ(history, QStringList({"er", "a", "aa", "error"}));
}

TEST_F(EditTest, FontDialogOpensOnThePanesFontAndAnUntouchedOKChangesNothing) {
    // The empty entry keeps the form from SetUp, with no face set by this test. The other one goes
    // through a restart with a stored face.
    const QString stored[] = {QString(), QStringLiteral("DejaVu Sans Mono")};
    for (const QString& face : stored) {
        SCOPED_TRACE(face.isEmpty() ? "first start" : face.toStdString());
        if (!face.isEmpty()) {
            form->close();
            findDlg.reset();
            // This form only carries the face into the settings: it is written here and stored by
            // closing, and the second form made below starts with it.
            form = makeForm();
            form->KelvaneReg()->FontName = face.toStdString();
            form->close();
            form = makeForm();
            w = MainWidgets(form.get());
            form->show();
        }
        const QFont before = w.StdOut->font();
        const std::string storedName = form->KelvaneReg()->FontName;
        // QFontInfo describes the font really used, which can differ from the one asked for when a
        // face is missing. The dialog is therefore compared by what is drawn, not by the requested
        // name.
        const QFontInfo drawn(before);
        QFont offered;
        WhenModal([&](QWidget* dialog) {
            auto* fontDialog = qobject_cast<QFontDialog*>(dialog);
            ASSERT_NE(fontDialog, nullptr);
            offered = fontDialog->currentFont();
            fontDialog->accept();
        });
        form->Edits().FontItemClick();
        const QFontInfo shown(offered);
        EXPECT_EQ(shown.family(), drawn.family());
        EXPECT_EQ(shown.styleName(), drawn.styleName());
        EXPECT_EQ(shown.italic(), drawn.italic());
        EXPECT_EQ(shown.weight(), drawn.weight());
        EXPECT_EQ(shown.pointSize(), drawn.pointSize());
        EXPECT_EQ(w.StdOut->font(), before);
        EXPECT_EQ(w.StdErr->font(), before);
        // An untouched OK must not replace the stored name with that of the face found for it.
        EXPECT_EQ(form->KelvaneReg()->FontName, storedName);
    }
}

// Typing turns a pane into its editable document, with the focus in it; the
// Edit menu then offers and performs the undo.
TEST_F(EditTest, TypingMakesThePaneEditableAndTheMenuUndoes) {
    SetPaneText(w.StdOut, QStringLiteral("out"));
    focus(w.StdOut);
    // The caret goes to the end of "out", so the three keys make "output".
    SetPaneCaret(w.StdOut, 3);
    // Each key goes where the focus is, as a user's keys do.
    for (char c : {'p', 'u', 't'})
        QTest::keyClick(QApplication::focusWidget(), c);
    ASSERT_TRUE(w.StdOut->IsEdited());
    EXPECT_EQ(QApplication::focusWidget(), w.StdOut->Editor());
    EXPECT_EQ(PaneText(w.StdOut), "output");

    // The enabling is worked out when the menu is about to show, so the signal comes before the
    // item is checked and triggered.
    Q_EMIT w.EditItem->aboutToShow();
    ASSERT_TRUE(w.aUndoItem->isEnabled());
    EXPECT_TRUE(w.aFindItem->isEnabled()) << "the edited pane is still a pane";
    // One undo takes back all three typed characters, not just the last.
    w.aUndoItem->trigger();
    EXPECT_EQ(PaneText(w.StdOut), "out");
    // StdErr was not touched.
    EXPECT_FALSE(w.StdErr->IsEdited());
}

// The encoding items act on the pane with the focus (standard output when
// neither has it) and show its choice.
TEST_F(EditTest, EncodingItemsFollowTheFocusedPane) {
    const QString text = ShiftJisSample();
    const QByteArray sjis = ShiftJisSampleBytes();
    for (OutputPane* pane : {w.StdOut, w.StdErr}) {
        pane->Clear();
        // The panes get raw bytes and not text, because choosing another encoding must decode the
        // same bytes again.
        pane->AppendBytes(sjis.toStdString());
    }
    QAction* automatic = w.EncAutoItem;
    QAction* eucJp = w.EncEucJpItem;
    EXPECT_EQ(w.EncodingItem->title(), "文字コード(&M)");
    EXPECT_EQ(automatic->text(), "自動(&A)");
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_EQ(PaneText(w.StdErr), text);

    focus(w.StdErr);
    eucJp->trigger();
    EXPECT_EQ(w.StdErr->Encoding(), PaneEncoding::EucJp);
    // The Shift_JIS bytes read as EUC-JP give different text, which shows that the pane was
    // decoded anew. StdOut keeps its own choice.
    EXPECT_NE(PaneText(w.StdErr), text);
    EXPECT_EQ(w.StdOut->Encoding(), PaneEncoding::Auto);
    EXPECT_TRUE(eucJp->isChecked());

    // The check mark follows the focus.
    focus(w.StdOut);
    EXPECT_TRUE(automatic->isChecked());
    focus(w.StdErr);
    EXPECT_TRUE(eucJp->isChecked());

    // From the command line the items act on standard output.
    focus(w.Cmdline);
    Q_EMIT w.EditItem->aboutToShow();
    EXPECT_TRUE(automatic->isChecked());
    w.EncShiftJisItem->trigger();
    EXPECT_EQ(w.StdOut->Encoding(), PaneEncoding::ShiftJis);
    // Naming the encoding outright gives the same text as the automatic choice did, and StdErr
    // keeps EUC-JP although it had the focus before the command line.
    EXPECT_EQ(PaneText(w.StdOut), text);
    EXPECT_EQ(w.StdErr->Encoding(), PaneEncoding::EucJp);
}
