// What assistive technology reads of the main window: the panes' text,
// caret and selection through their text interface, the announcements of new
// output and caret moves, the controls' names, and the keys that move the
// focus without a mouse.
#include "About.h"
#include "CmdDlg.h"
#include "FndDlg.h"
#include "GuiTestSupport.h"
#include "HelpView.h"
#include "PaneAccessible.h"
#include "PaneAnnouncer.h"
#include "PrtForm.h"
#include "SetCmd.h"
#include "SetEditor.h"
#include "XorShift.h"
#include "onprt.h"

#include <QAccessible>
#include <QLabel>
#include <QStatusBar>
#include <QTextBoundaryFinder>

namespace {

std::unique_ptr<OutputPane> MakeAccessiblePane(const QString& name, int width = 300) {
    auto pane = std::make_unique<OutputPane>();
    MakePaneAccessible(pane.get(), name, QString());
    pane->resize(width, 200);
    pane->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    return pane;
}

QAccessibleInterface* Iface(QObject* o) {
    return QAccessible::queryAccessibleInterface(o);
}

QAccessibleTextInterface* TextOf(QObject* o) {
    QAccessibleInterface* i = Iface(o);
    return i ? i->textInterface() : nullptr;
}

// Output as a command writes it, in pieces of every size, so that lines and
// characters are cut between two appends; the count is asked after each
// piece, as a screen reader may, and must be the shown text's each time.
void AppendInPieces(OutputPane* pane, const QByteArray& bytes, unsigned seed) {
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(pane)->textInterface();
    XorShift random{seed == 0 ? 1u : seed};
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype n = std::min<qsizetype>(bytes.size() - at, 1 + random() % 13);
        pane->AppendBytes({bytes.constData() + at, size_t(n)});
        at += n;
        ASSERT_EQ(text->characterCount(), PaneText(pane).size()) << "after " << at << " bytes";
    }
}

// Announcements, recorded in place of assistive technology (Qt's own
// accessibility stays inactive offscreen).
struct Recorder {
    static std::vector<std::pair<QAccessible::Event, QString>>& Events() {
        static std::vector<std::pair<QAccessible::Event, QString>> events;
        return events;
    }
    static void Handle(QAccessibleEvent* e) {
        QString detail;
        if (e->type() == QAccessible::TextInserted)
            detail = static_cast<QAccessibleTextInsertEvent*>(e)->textInserted();
        else if (e->type() == QAccessible::TextUpdated)
            detail = static_cast<QAccessibleTextUpdateEvent*>(e)->textInserted();
        else if (e->type() == QAccessible::TextCaretMoved)
            detail = QString::number(static_cast<QAccessibleTextCursorEvent*>(e)->cursorPosition());
        Events().emplace_back(e->type(), detail);
    }
    Recorder() {
        Events().clear();
        PaneAnnouncer::SetSink(&Handle);
    }
    ~Recorder() { PaneAnnouncer::SetSink(nullptr); }
};

QByteArray JapaneseUtf8() {
    return QStringLiteral("コンパイルを開始します。\nmain.c:12: エラー: 変数「カウンタ」\n")
        .toUtf8();
}

} // namespace

// The text as shown: encodings, escape sequences, invalid bytes, tabs, CR LF,
// characters beyond the BMP; many lines, so that the counts kept every few
// dozen lines are crossed; appended in pieces.
TEST(PaneTextInterface, TextAndCountAreThoseShown) {
    QString many;
    for (int i = 0; i < 300; ++i)
        many += QStringLiteral("行 %1 %2\n").arg(i).arg(QString(i % 7, u'x'));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"ascii", "first line\nsecond line\nthird"},
        {"trailing break", "one\ntwo\n"},
        {"crlf and lone cr", "a\r\nb\rc\r\n"},
        {"utf8 japanese", JapaneseUtf8()},
        {"shift_jis", ShiftJisSampleBytes()},
        {"escapes", "\x1b[31mred\x1b[0m plain\n\x1b[1;32mbold green\x1b[m"},
        {"invalid and controls", "bad \xff\xfe byte\x01\x7f\tend"},
        {"beyond the bmp", "emoji \xf0\x9f\x98\x80 here\n\xf0\x9f\x8d\xa3"},
        {"many lines", many.toUtf8()},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pane = MakeAccessiblePane(QStringLiteral("stdout"));
        AppendInPieces(pane.get(), c.bytes, 7);
        if (::testing::Test::HasFatalFailure())
            continue;
        QAccessibleTextInterface* text = TextOf(pane.get());
        ASSERT_NE(text, nullptr);
        const QString shown = PaneText(pane.get());
        ASSERT_EQ(text->characterCount(), shown.size());
        EXPECT_EQ(text->text(0, int(shown.size())), shown);
        XorShift random{11};
        for (int i = 0; i < 40 && !shown.isEmpty(); ++i) {
            const int a = int(random() % (shown.size() + 1));
            const int b = a + int(random() % (shown.size() + 1 - a));
            ASSERT_EQ(text->text(a, b), shown.mid(a, b - a)) << a << ".." << b;
        }
    }
}

// The count follows output that grows, a new run and another encoding.
TEST(PaneTextInterface, CountFollowsAppendClearAndEncoding) {
    auto pane = MakeAccessiblePane(QStringLiteral("stdout"));
    QAccessibleTextInterface* text = TextOf(pane.get());
    pane->AppendBytes("abc");
    EXPECT_EQ(text->characterCount(), 3);
    pane->AppendBytes("\xe6\x97"); // half of 日
    EXPECT_EQ(text->characterCount(), PaneText(pane.get()).size());
    pane->AppendBytes("\xa5\nx");
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("abc日\nx"));
    pane->Clear();
    EXPECT_EQ(text->characterCount(), 0);
    pane->AppendBytes(
        std::string_view(ShiftJisSampleBytes().constData(), size_t(ShiftJisSampleBytes().size())));
    pane->SetEncoding(PaneEncoding::ShiftJis);
    EXPECT_EQ(text->text(0, text->characterCount()), ShiftJisSample());
    pane->SetEncoding(PaneEncoding::Utf8);
    EXPECT_EQ(text->characterCount(), PaneText(pane.get()).size());
    EXPECT_NE(text->text(0, text->characterCount()), ShiftJisSample());
}

// Text at, before and after an offset by character, word, line (the screen
// line of a wrapped pane) and paragraph (the output line).
TEST(PaneTextInterface, TextAroundAnOffsetByBoundary) {
    auto pane = MakeAccessiblePane(QStringLiteral("stdout"), 160);
    const QString first = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota");
    SetPaneText(pane.get(), first + QStringLiteral("\nkappa lambda 日本語\nlast"));
    QAccessibleTextInterface* text = TextOf(pane.get());
    const QString all = PaneText(pane.get());
    int a = -1;
    int b = -1;
    struct Case {
        const char* name;
        int offset;
        QAccessible::TextBoundaryType type;
        QString at, before, after;
    };
    const int kappa = int(first.size()) + 1;
    const Case cases[] = {
        {"char", 1, QAccessible::CharBoundary, "l", "a", "p"},
        {"word", 7, QAccessible::WordBoundary, "beta", " ", " "},
        {"word on the next line", kappa + 8, QAccessible::WordBoundary, "lambda", " ", " "},
        {"line break", kappa + 16, QAccessible::CharBoundary, "\n", "語", "l"},
        {"paragraph", kappa + 2, QAccessible::ParagraphBoundary, "kappa lambda 日本語\n",
         first + "\n", "last"},
        {"first paragraph", 3, QAccessible::ParagraphBoundary, first + "\n", "",
         "kappa lambda 日本語\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text->textAtOffset(c.offset, c.type, &a, &b), c.at);
        EXPECT_EQ(all.mid(a, b - a), c.at);
        EXPECT_EQ(text->textBeforeOffset(c.offset, c.type, &a, &b), c.before);
        EXPECT_EQ(text->textAfterOffset(c.offset, c.type, &a, &b), c.after);
    }
    // Lines are the rows the pane draws: the first output line wraps.
    const QList<OutputPane::DrawnRow> rows = pane->LayOutRows(0, 3);
    ASSERT_GE(pane->ScreenLineCount(), 5);
    EXPECT_EQ(text->textAtOffset(0, QAccessible::LineBoundary, &a, &b), rows[0].text);
    EXPECT_EQ(text->textAfterOffset(0, QAccessible::LineBoundary, &a, &b), rows[1].text);
    EXPECT_EQ(a, rows[0].text.size());
    EXPECT_EQ(text->textBeforeOffset(a, QAccessible::LineBoundary, &a, &b), rows[0].text);
    // Every offset's line holds it, and the lines cover the text in order.
    QString joined;
    for (int at = 0; at < all.size(); at = b) {
        text->textAtOffset(at, QAccessible::LineBoundary, &a, &b);
        ASSERT_EQ(a, at);
        ASSERT_GT(b, a);
        joined += all.mid(a, b - a);
    }
    EXPECT_EQ(joined, all);
    EXPECT_EQ(text->textAtOffset(int(all.size()), QAccessible::LineBoundary, &a, &b),
              QStringLiteral("last"));
}

// Caret and selection: read as the pane has them, set through the interface.
TEST(PaneTextInterface, CaretAndSelectionBothWays) {
    auto pane = MakeAccessiblePane(QStringLiteral("stdout"));
    SetPaneText(pane.get(), QStringLiteral("日本語 text\nsecond"));
    QAccessibleTextInterface* text = TextOf(pane.get());
    EXPECT_EQ(text->cursorPosition(), 0);
    EXPECT_EQ(text->selectionCount(), 0);
    pane->setFocus();
    QTest::keyClick(pane.get(), Qt::Key_Right);
    QTest::keyClick(pane.get(), Qt::Key_Right);
    EXPECT_EQ(text->cursorPosition(), 2);
    QTest::keyClick(pane.get(), Qt::Key_Down);
    EXPECT_EQ(text->cursorPosition(), PaneCaret(pane.get()));
    EXPECT_GT(text->cursorPosition(), 8);
    text->setCursorPosition(4);
    EXPECT_EQ(PaneCaret(pane.get()), 4);
    text->setSelection(0, 1, 6);
    EXPECT_EQ(pane->SelectedText(), QStringLiteral("本語 te"));
    int a = 0;
    int b = 0;
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &a, &b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(1, 6));
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
}

// Role, name and states; an edited pane serves its editor's text, and the
// editor is named like the pane.
TEST(PaneTextInterface, NamedReadOnlyTextUntilEdited) {
    auto pane = MakeAccessiblePane(QStringLiteral("stderr"));
    SetPaneText(pane.get(), QStringLiteral("error: one\n"));
    QAccessibleInterface* iface = Iface(pane.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("stderr"));
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_TRUE(iface->state().multiLine);
    TypeIntoPane(pane.get(), QStringLiteral("typed "));
    EXPECT_FALSE(iface->state().readOnly);
    EXPECT_EQ(iface->textInterface()->text(0, iface->textInterface()->characterCount()),
              pane->Editor()->toPlainText());
    QAccessibleInterface* editor = Iface(pane->Editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(QAccessible::Name), QStringLiteral("stderr"));
    ASSERT_NE(editor->textInterface(), nullptr);
    EXPECT_EQ(editor->textInterface()->cursorPosition(), int(QStringLiteral("typed ").size()));
}

// New output is announced at most every kAnnounceMs, as one insertion of
// what came meanwhile; a new run as an update; caret moves at once.
TEST(PaneAnnouncements, OutputIsAnnouncedThrottledAndCaretMovesAtOnce) {
    auto pane = MakeAccessiblePane(QStringLiteral("stdout"));
    Recorder recorder;
    auto& events = Recorder::Events();
    const auto of = [&](QAccessible::Event type) {
        std::vector<QString> found;
        for (const auto& [t, detail] : events)
            if (t == type)
                found.push_back(detail);
        return found;
    };
    pane->AppendBytes("first\n");
    QTest::qWait(PaneAnnouncer::kAnnounceMs + 100);
    ASSERT_EQ(of(QAccessible::TextUpdated), std::vector<QString>{QStringLiteral("first\n")});
    events.clear();
    QElapsedTimer clock;
    clock.start();
    QString sent;
    for (int i = 0; i < 200; ++i) {
        const QByteArray line = QByteArray::number(i) + " line\n";
        pane->AppendBytes({line.constData(), size_t(line.size())});
        sent += QString::fromLatin1(line);
        QTest::qWait(2);
    }
    const qint64 took = clock.elapsed();
    QTest::qWait(PaneAnnouncer::kAnnounceMs + 100);
    const std::vector<QString> inserted = of(QAccessible::TextInserted);
    // 200 appends, a handful of announcements that hold all of it in order.
    EXPECT_LE(int64_t(inserted.size()), took / PaneAnnouncer::kAnnounceMs + 2);
    EXPECT_GE(inserted.size(), 1u);
    QString joined;
    for (const QString& s : inserted)
        joined += s;
    EXPECT_EQ(joined, sent);

    events.clear();
    pane->setFocus();
    QTest::keyClick(pane.get(), Qt::Key_Down);
    QTest::qWait(20);
    EXPECT_EQ(of(QAccessible::TextCaretMoved), std::vector<QString>{QStringLiteral("6")});
}

// Past an int's reach (made small here) the text served is a stretch around
// the caret: its offsets stay in range, the caret's line reads right wherever
// the caret is, the stretch follows the caret down and back, and its move is
// announced as new text.
TEST(PaneTextInterface, AVeryLongTextIsServedAroundTheCaret) {
    constexpr int kReach = 1000;
    struct ReachGuard {
        ReachGuard() { PaneAccessible::SetReachForTest(kReach); }
        ~ReachGuard() { PaneAccessible::SetReachForTest(0); }
    } guard;
    auto pane = MakeAccessiblePane(QStringLiteral("stdout"), 2000);
    QByteArray bytes;
    QStringList lines; // as shown
    std::vector<int64_t> starts;
    for (int i = 0; i < 400; ++i) {
        lines << QStringLiteral("line %1 of the output %2").arg(i).arg(i % 10);
        starts.push_back(bytes.size());
        bytes +=
            QStringLiteral("line %1 of the output \x1b[31m%2\x1b[0m\n").arg(i).arg(i % 10).toUtf8();
    }
    pane->AppendBytes({bytes.constData(), size_t(bytes.size())});
    const QString shown = PaneText(pane.get());
    ASSERT_GT(shown.size(), 5 * kReach);
    Recorder recorder;
    QAccessibleTextInterface* text = TextOf(pane.get());
    ASSERT_NE(text, nullptr);
    pane->setFocus();
    for (const int line : {3, 390, 217, 218, 60, 399, 0}) {
        SCOPED_TRACE(line);
        pane->SetSelection(starts[size_t(line)] + 5, starts[size_t(line)] + 5);
        const int count = text->characterCount();
        EXPECT_LE(count, kReach);
        const int caret = text->cursorPosition();
        ASSERT_GE(caret, 0);
        ASSERT_LE(caret, count);
        int a = -1;
        int b = -1;
        const QString read = text->textAtOffset(caret, QAccessible::ParagraphBoundary, &a, &b);
        EXPECT_EQ(read, lines[line] + u'\n');
        EXPECT_EQ(text->text(a, b), read);
        EXPECT_EQ(text->textAtOffset(caret, QAccessible::CharBoundary, &a, &b),
                  lines[line].mid(5, 1));
        // The line after, read as a screen reader reads on.
        if (line + 1 < lines.size()) {
            const QString after =
                text->textAfterOffset(caret, QAccessible::ParagraphBoundary, &a, &b);
            EXPECT_TRUE(after.isEmpty() || after == lines[line + 1] + u'\n') << after.toStdString();
        }
        // An offset set from outside moves the caret within the stretch.
        text->setCursorPosition(caret + 1);
        EXPECT_EQ(text->cursorPosition(), caret + 1);
        QTest::qWait(10);
    }
    // Each move of the stretch was told as new text: the lines around the caret.
    int updates = 0;
    for (const auto& [type, detail] : Recorder::Events())
        if (type == QAccessible::TextUpdated) {
            ++updates;
            EXPECT_LE(detail.size(), kReach);
        }
    EXPECT_GE(updates, 4);
}

// ---- the main window -------------------------------------------------------

class KeyboardAccessTest : public GuiTest {};

TEST_F(KeyboardAccessTest, EveryControlHasAName) {
    auto form = makeForm();
    MainWidgets w(form.get());
    form->show();
    const struct {
        QWidget* widget;
        const char* name;
    } named[] = {
        {w.Cmdline, "コマンドライン"}, {w.BlueBtn, "コマンドモード"}, {w.YellowBtn, "編集モード"},
        {w.ExecBtn, "実行"},           {w.StdOut, "stdout"},          {w.StdErr, "stderr"},
    };
    for (const auto& n : named) {
        QAccessibleInterface* iface = Iface(n.widget);
        ASSERT_NE(iface, nullptr) << n.name;
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(n.name));
    }
    // A count panel is read with its stream.
    form->RunCommand(QStringLiteral("sh -c \"printf 'a\\nb\\n'; printf 'e\\n' >&2\""));
    auto* bytes = Named<QLabel>(form.get(), "StsPanel1");
    auto* errLines = Named<QLabel>(form.get(), "StsPanel5");
    EXPECT_EQ(Iface(bytes)->text(QAccessible::Name), QStringLiteral("stdout 4 bytes"));
    EXPECT_EQ(Iface(errLines)->text(QAccessible::Name), QStringLiteral("stderr 1 lines"));
    auto* outcome = Named<QLabel>(form.get(), "StsPanel7");
    EXPECT_TRUE(Iface(outcome)->text(QAccessible::Name).startsWith(QStringLiteral("終了コード 0")));
    EXPECT_EQ(Iface(outcome)->text(QAccessible::Description), QStringLiteral("実行結果"));
    // The pane's text after the run, as a screen reader reads it.
    QAccessibleTextInterface* out = TextOf(w.StdOut);
    EXPECT_EQ(out->text(0, out->characterCount()), QStringLiteral("a\nb\n"));
}

TEST_F(KeyboardAccessTest, KeysMoveTheFocusAndSwitchTheMode) {
    auto form = makeForm();
    MainWidgets w(form.get());
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), w.Cmdline); // where typing goes at start
    w.Cmdline->setText(QStringLiteral("echo hi"));
    w.StdErr->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(w.Cmdline->hasFocus());
    EXPECT_EQ(w.Cmdline->selectedText(), QStringLiteral("echo hi"));
    // F6 goes round command line, stdout, stderr; Shift+F6 back.
    const QWidget* forward[] = {w.StdOut, w.StdErr, w.Cmdline, w.StdOut};
    for (const QWidget* next : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.Cmdline);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.StdErr);
    // An edited pane: F6 leaves its editor for the next.
    TypeIntoPane(w.StdOut, QStringLiteral("x"));
    w.StdOut->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), w.StdErr);

    // Tab: command line, 実行, stdout; in stdout Tab types a tab; from
    // stderr on to the mode button and round to the command line.
    const bool command = w.BlueBtn->isVisible();
    QAbstractButton* mode = command ? static_cast<QAbstractButton*>(w.BlueBtn) : w.YellowBtn;
    w.StdErr->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), mode);
    const QWidget* order[] = {w.Cmdline, w.ExecBtn, FocusTarget(w.StdOut)};
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), FocusTarget(w.StdOut));
    // Space on the mode button switches the mode and the focus stays on the
    // button shown; Ctrl+M switches it back.
    mode->setFocus(Qt::TabFocusReason);
    QTest::keyClick(mode, Qt::Key_Space);
    EXPECT_EQ(w.BlueBtn->isVisible(), !command);
    EXPECT_EQ(QApplication::focusWidget(), command ? w.YellowBtn : w.BlueBtn);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(w.BlueBtn->isVisible(), command);
}

// Every control of every dialog that the focus can reach has a name (its
// label's, by the label's buddy, or its own).
TEST(DialogNames, EveryFocusableControlIsNamed) {
    TSetCmdForm setCmd;
    THelpView help(QStringLiteral("missing.html"));
    std::vector<std::unique_ptr<QWidget>> dialogs;
    dialogs.push_back(std::make_unique<TAboutDlg>());
    dialogs.push_back(std::make_unique<TCmdForm>(setCmd, &help));
    dialogs.push_back(std::make_unique<TFindDlg>());
    dialogs.push_back(std::make_unique<TPrintDlg>());
    dialogs.push_back(std::make_unique<TSetEditorForm>());
    dialogs.push_back(std::make_unique<TOnPrtForm>());
    QWidget* all[] = {&setCmd,          &help,
                      dialogs[0].get(), dialogs[1].get(),
                      dialogs[2].get(), dialogs[3].get(),
                      dialogs[4].get(), dialogs[5].get()};
    for (QWidget* dialog : all) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        int checked = 0;
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
                continue;
            QAccessibleInterface* iface = Iface(w);
            ASSERT_NE(iface, nullptr);
            EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty())
                << dialog->metaObject()->className() << ": " << w->metaObject()->className() << " "
                << w->objectName().toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 0) << dialog->metaObject()->className();
        dialog->hide();
    }
}
