// The arrival view and the input line: standard output and standard error in
// the order they came, standard error and the sent input each in its colour,
// saving the arrival order, F8 and copy in the view; a command answered from
// the input line, Ctrl+D, and a command that does not read.
#include "GuiTestSupport.h"

#include "ArrivalView.h"
#include "CommandInput.h"
#include "FndDlg.h"
#include "RunController.h"
#include "SetEditor.h"

#include "KelvaneRegs.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

QByteArray Bytes(const OutputPane* pane) {
    const std::string bytes = pane->Bytes();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pixels of the pane's viewport drawn in colour.
int PixelsOf(OutputPane* pane, QRgb colour) {
    const QImage image = pane->viewport()->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

} // namespace

class ArrivalTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        form = makeForm();
        w = MainWidgets(form.get());
        arrivalItem = Named<QAction>(form.get(), "ArrivalItem");
        inputItem = Named<QAction>(form.get(), "InputItem");
        pane = Named<OutputPane>(form.get(), "ArrivalPane");
        inputLine = Named<QLineEdit>(form.get(), "InputLine");
        setEditor = std::make_unique<TSetEditorForm>(form.get());
        TKelvaneForm::Forms forms;
        forms.SetEditorForm = setEditor.get();
        form->SetForms(forms);
        form->resize(640, 420);
        form->show();
    }
    void TearDown() override {
        EXPECT_TRUE(waitFor([] { return PendingModals() == 0; }, 7000));
        setEditor.reset();
        form.reset();
        GuiTest::TearDown();
    }
    void saveAs(const QString& path) {
        WhenModal<QFileDialog>([path](QFileDialog* dialog) { TypePath(dialog, path); });
        form->Results().SaveAsItemClick();
    }

    std::unique_ptr<TKelvaneForm> form;
    MainWidgets w;
    QAction* arrivalItem = nullptr;
    QAction* inputItem = nullptr;
    OutputPane* pane = nullptr;
    QLineEdit* inputLine = nullptr;
    std::unique_ptr<TSetEditorForm> setEditor;
};

// Hands output to the panes and the view as the window does at each hand-over.
void HandOver(TKelvaneForm& form, const MainWidgets& w,
              const std::vector<std::pair<kelvane::ArrivalStream, std::string>>& pieces) {
    std::string out, err;
    kelvane::ArrivalLog log;
    for (const auto& [stream, bytes] : pieces) {
        (stream == kelvane::ArrivalStream::Out ? out : err) += bytes;
        log.Add(stream, bytes.size());
    }
    w.StdOut->AppendBytes(out);
    w.StdErr->AppendBytes(err);
    form.Arrival().Take(out, err, log);
}

using kelvane::ArrivalStream;

// The view shown before the output came and shown after it hold the same;
// standard error and the sent input are drawn in their colours; saving both
// writes the arrival order without the input, the other areas as before.
TEST_F(ArrivalTest, ViewFollowsTheOrderAndSavesItWithoutTheInput) {
    for (const bool shownFirst : {true, false}) {
        SCOPED_TRACE(shownFirst);
        form->Arrival().Clear();
        w.StdOut->Clear();
        w.StdErr->Clear();
        arrivalItem->setChecked(shownFirst);
        HandOver(*form, w, {{ArrivalStream::Out, "name?\n"}, {ArrivalStream::Err, "warn 1\n"}});
        form->Arrival().TakeInput("Kelvane\n");
        HandOver(*form, w,
                 {{ArrivalStream::Out, "hello Kelvane\n"},
                  {ArrivalStream::Err, "warn 2\n"},
                  {ArrivalStream::Out, "end\n"}});
        arrivalItem->setChecked(true);
        ASSERT_TRUE(pane->isVisible());
        EXPECT_EQ(Bytes(pane), "name?\nwarn 1\nKelvane\nhello Kelvane\nwarn 2\nend\n");
        // The colours by byte: output none, standard error and the input theirs.
        const struct {
            const char* text;
            QRgb tint;
        } expected[] = {{"name?", TextStyle::kDefault},         {"warn 1", ArrivalView::kErrColour},
                        {"Kelvane", ArrivalView::kInputColour}, {"hello", TextStyle::kDefault},
                        {"warn 2", ArrivalView::kErrColour},    {"end", TextStyle::kDefault}};
        for (const auto& e : expected)
            EXPECT_EQ(pane->TintAt(Bytes(pane).indexOf(e.text)), e.tint) << e.text;
        EXPECT_EQ(Bytes(w.StdOut), "name?\nhello Kelvane\nend\n");
        // Drawn so: both colours on screen, none in the two panes.
        pane->viewport()->repaint();
        EXPECT_GT(PixelsOf(pane, ArrivalView::kErrColour), 20);
        EXPECT_GT(PixelsOf(pane, ArrivalView::kInputColour), 20);
        EXPECT_EQ(PixelsOf(w.StdErr, ArrivalView::kErrColour), 0);

        const struct {
            QAction* area;
            bool shown;
            QByteArray saved;
        } saves[] = {
            {w.SaveBothItem, true, "name?\nwarn 1\nhello Kelvane\nwarn 2\nend\n"},
            {w.SaveStdOutItem, true, "name?\nhello Kelvane\nend\n"},
            {w.SaveStdErrItem, true, "warn 1\nwarn 2\n"},
            {w.SaveBothItem, false, "name?\nhello Kelvane\nend\n\nwarn 1\nwarn 2\n"},
        };
        int n = 0;
        for (const auto& save : saves) {
            SCOPED_TRACE(n);
            arrivalItem->setChecked(save.shown);
            save.area->trigger();
            const QString path = dirPath(QStringLiteral("saved%1-%2.txt").arg(shownFirst).arg(n++));
            saveAs(path);
#ifdef _WIN32
            EXPECT_EQ(ReadAll(path), QByteArray(save.saved).replace("\n", "\r\n"));
#else
            EXPECT_EQ(ReadAll(path), save.saved);
#endif
        }
        // Hidden, the view keeps no copy of the output.
        arrivalItem->setChecked(false);
        EXPECT_FALSE(pane->isVisible());
        EXPECT_TRUE(pane->Bytes().empty());
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// A CR that ends one piece and the LF that begins the next are one line break
// in the view, and so in its saved form with CR LF breaks too.
TEST_F(ArrivalTest, ACrLfSplitBetweenPiecesIsSavedAsOneBreak) {
    arrivalItem->trigger();
    HandOver(*form, w, {{ArrivalStream::Out, "a\r"}, {ArrivalStream::Err, "\nb\r"}});
    HandOver(*form, w, {{ArrivalStream::Err, "\nc\n"}});
    EXPECT_EQ(pane->LineCount(), 4);
    w.SaveBothItem->trigger();
    const QString path = dirPath(QStringLiteral("split.txt"));
    saveAs(path);
#ifdef _WIN32
    EXPECT_EQ(ReadAll(path), "a\r\nb\r\nc\r\n");
#else
    EXPECT_EQ(ReadAll(path), "a\r\nb\r\nc\n");
#endif
}

// Copy takes the view's text; Edit > Clear empties the view with the panes.
TEST_F(ArrivalTest, CopyAndClearWorkOnTheView) {
    arrivalItem->trigger();
    HandOver(*form, w, {{ArrivalStream::Err, "e\n"}, {ArrivalStream::Out, "o\n"}});
    pane->setFocus();
    w.aSelectAllItem->trigger();
    w.aCopyItem->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "e\no\n");
    w.aClearItem->trigger();
    EXPECT_TRUE(pane->Bytes().empty());
    arrivalItem->setChecked(false);
    arrivalItem->setChecked(true);
    EXPECT_TRUE(pane->Bytes().empty());
}

// Find next works in the view with the focus, from its caret.
TEST_F(ArrivalTest, FindNextSearchesTheView) {
    TFindDlg findDlg(form.get());
    TKelvaneForm::Forms forms;
    forms.FindDlg = &findDlg;
    forms.SetEditorForm = setEditor.get();
    form->SetForms(forms);
    arrivalItem->trigger();
    HandOver(*form, w, {{ArrivalStream::Out, "key one\n"}, {ArrivalStream::Err, "key two\n"}});
    Named<QComboBox>(&findDlg, "DataCombo")->setEditText(QStringLiteral("KEY"));
    pane->setFocus();
    SetPaneCaret(pane, 0);
    form->Edits().aFindNextItemClick();
    EXPECT_EQ(PaneCaret(pane), 8);
    EXPECT_EQ(PaneCaret(w.StdErr), 0);
}

// F6 goes round through the view while it is shown, and it has a name for
// screen readers.
TEST_F(ArrivalTest, F6ReachesTheViewWhileItIsShown) {
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(pane->accessibleName(), "arrival");
    const auto ring = [&] {
        w.Cmdline->setFocus();
        QList<QWidget*> seen;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
            seen << QApplication::focusWidget();
        }
        return seen;
    };
    EXPECT_EQ(ring(), (QList<QWidget*>{w.StdOut, w.StdErr, w.Cmdline, w.StdOut}));
    arrivalItem->trigger();
    EXPECT_EQ(ring(), (QList<QWidget*>{w.StdOut, w.StdErr, pane, w.Cmdline}));
}

#ifndef _WIN32
// A real run through tessaly: the two streams written in turn.
TEST_F(ArrivalTest, RunShowsTheStreamsInTheOrderTheyCame) {
    arrivalItem->trigger();
    form->RunCommand("sh -c \"echo o1; sleep 0.2; echo e1 >&2; sleep 0.2; echo o2; sleep 0.2; "
                     "echo e2 >&2\"");
    EXPECT_EQ(Bytes(pane), "o1\ne1\no2\ne2\n");
    EXPECT_EQ(Bytes(w.StdOut), "o1\no2\n");
    EXPECT_EQ(Bytes(w.StdErr), "e1\ne2\n");
    EXPECT_EQ(pane->TintAt(3), ArrivalView::kErrColour);
    EXPECT_EQ(pane->TintAt(6), TextStyle::kDefault);
}

// F8 from the view steps through its lines in arrival order.
TEST_F(ArrivalTest, MessageKeysStepThroughTheViewInArrivalOrder) {
    const QString editor = dirPath("editor.sh");
    {
        QFile f(editor);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\"; mv \"$0.tmp\" \"$0.args\"\n");
    }
    ::chmod(QFile::encodeName(editor).constData(), 0755);
    form->KelvaneReg()->EditorCmd = (editor + " $F $L").toStdString();
    arrivalItem->trigger();
    form->RunCommand("sh -c \"echo b.c:2: second >&2; sleep 0.2; echo a.c:1: first; sleep 0.2; "
                     "echo c.c:3: third >&2\"");
    ASSERT_EQ(Bytes(pane), "b.c:2: second\na.c:1: first\nc.c:3: third\n");
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    pane->setFocus();
    SetPaneCaret(pane, 0);
    const QString args = editor + ".args";
    for (const char* expected :
         {"b.c:2: second", "a.c:1: first", "c.c:3: third", "b.c:2: second"}) {
        SCOPED_TRACE(expected);
        QFile::remove(args);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
        EXPECT_EQ(QApplication::focusWidget(), pane);
        EXPECT_EQ(pane->SelectedText(), expected);
        EXPECT_TRUE(waitFor([&] { return QFile::exists(args); }, 5000));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(pane->SelectedText(), "c.c:3: third");
}

// With input kept: the line typed into the input line answers the command;
// what was sent shows in the view but is neither output nor counted.
TEST_F(ArrivalTest, InputLineAnswersTheCommandAndCtrlDEndsItsInput) {
    inputItem->trigger();
    arrivalItem->trigger();
    QTimer::singleShot(300, form.get(), [this] {
        EXPECT_TRUE(inputLine->isVisible());
        EXPECT_TRUE(inputLine->isEnabled());
        inputLine->insert(QStringLiteral("世界")); // typed through the input method
        QTest::keyClick(inputLine, Qt::Key_Return);
        QTimer::singleShot(300, form.get(), [this] {
            QTest::keyClicks(inputLine, QStringLiteral("more"));
            QTest::keyClick(inputLine, Qt::Key_Return);
            QTest::keyClick(inputLine, Qt::Key_D, Qt::ControlModifier);
            EXPECT_FALSE(inputLine->isEnabled());
        });
    });
    form->RunCommand("sh -c \"read name; echo hello $name; cat; echo end\"");
    EXPECT_EQ(Bytes(w.StdOut), "hello 世界\nmore\nend\n");
    EXPECT_EQ(form->Runner().OutTotal(), uint64_t(Bytes(w.StdOut).size()));
    EXPECT_EQ(Bytes(pane), "世界\nhello 世界\nmore\nmore\nend\n");
    EXPECT_EQ(pane->TintAt(0), ArrivalView::kInputColour);
    EXPECT_EQ(pane->TintAt(Bytes(pane).indexOf("hello")), TextStyle::kDefault);
    EXPECT_FALSE(inputLine->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// Without the item the command sees the end of its input at once, and no
// input line shows.
TEST_F(ArrivalTest, WithoutTheItemTheInputEndsAtOnce) {
    bool lineShown = false;
    QTimer::singleShot(100, form.get(), [&] { lineShown = inputLine->isVisible(); });
    form->RunCommand("sh -c \"cat; sleep 0.3; echo done\"");
    EXPECT_EQ(Bytes(w.StdOut), "done\n");
    EXPECT_FALSE(lineShown);
}

// A command that does not read: what is sent waits without blocking the
// window, and past the limit the line is refused with a message.
TEST_F(ArrivalTest, SendingToACommandThatDoesNotReadNeverBlocks) {
    inputItem->trigger();
    QElapsedTimer clock;
    bool refused = false;
    QTimer::singleShot(200, form.get(), [&] {
        clock.start();
        const std::string block(256 * 1024, 'x');
        for (int i = 0; i < 64 && !refused; ++i)
            refused = !form->Runner().SendInput(block);
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_TRUE(inputLine->isVisible());
        EXPECT_TRUE(inputLine->isEnabled());
        for (int i = 0; i < 40 && messages.isEmpty(); ++i) {
            inputLine->setText(QString(30000, u'y'));
            QTest::keyClick(inputLine, Qt::Key_Return);
        }
        // The refused line stays for another try.
        EXPECT_EQ(inputLine->text().size(), 30000);
        form->StopItemClick();
    });
    form->RunCommand(helper("th_sleep") + " 3000");
    EXPECT_TRUE(refused);
    EXPECT_FALSE(messages.isEmpty());
}
#endif
