// Printing the result panes: printed to PDF and read back with poppler's
// pdftotext (word positions) and pdfinfo (page count).
#include "AppLook.h"
#include "GuiTestSupport.h"
#include "KelvaneRegs.h"
#include "PrintChannel.h"
#include "onprt.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

namespace {

// Drives the form's print command and checks what ends up on paper. A fixture supplies the printer
// through a hook, so no dialog opens. The finished PDF is read back as words, which are sorted,
// merged into rows and compared with the pane text. Expected positions come from font metrics
// taken on the same printer and turned into points, the unit of the PDF positions. A print engine
// that refuses its second page stands in where a job has to fail part-way.
struct PdfWord {
    int page;
    double x, y; // top-left, in points
    QString text;
};

// The words of a PDF with their positions (pdftotext -bbox).
QList<PdfWord> PdfWords(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QList<PdfWord> words;
    QXmlStreamReader xml(p.readAllStandardOutput());
    // Pages count from 0: the first page element raises this to 0 before any of its words are
    // read.
    int page = -1;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"page") {
            ++page;
        } else if (xml.name() == u"word") {
            const auto a = xml.attributes();
            const double x = a.value(QStringLiteral("xMin")).toDouble();
            const double y = a.value(QStringLiteral("yMin")).toDouble();
            // The position is taken from the attributes first, because readElementText moves the
            // reader on to the end of the element.
            words.append({page, x, y, xml.readElementText()});
        }
    }
    // Reading order as printed: pdftotext may group aligned words into columns.
    std::stable_sort(words.begin(), words.end(), [](const PdfWord& a, const PdfWord& b) {
        // Heights less than half a point apart count as one line, so small differences between
        // words do not break the left-to-right order.
        if (a.page != b.page)
            return a.page < b.page;
        if (std::abs(a.y - b.y) >= 0.5)
            return a.y < b.y;
        return a.x < b.x;
    });
    return words;
}

int PdfPages(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(p.waitForFinished(30000));
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(u"Pages:"))
            return line.mid(6).trimmed().toInt();
    // Without a "Pages:" line the result is -1, which matches no expected page count.
    return -1;
}

// Printed lines: words of one page and one height, left to right.
struct PdfRow {
    int page;
    double x, y;
    QString text; // the words, joined by one blank
};

// Relies on the order PdfWords leaves: only the last row is compared, so the words of a line must
// follow each other. A row keeps the position of its leftmost word, and later words are measured
// against that one, not against their neighbour.
QList<PdfRow> PdfRows(const QList<PdfWord>& words) {
    QList<PdfRow> rows;
    for (const PdfWord& w : words) {
        if (!rows.isEmpty() && rows.back().page == w.page && std::abs(rows.back().y - w.y) < 0.5) {
            rows.back().text += u' ' + w.text;
            continue;
        }
        rows.append({w.page, w.x, w.y, w.text});
    }
    return rows;
}

QStringList Texts(const QList<PdfRow>& rows) {
    QStringList texts;
    for (const PdfRow& r : rows)
        texts << r.text;
    return texts;
}

// A print engine whose pages cannot be started: the second page fails.
class FailingEngine final : public QPaintEngine, public QPrintEngine {
public:
    FailingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override {
        m_state = QPrinter::Active;
        return true;
    }
    bool end() override {
        m_state = QPrinter::Idle;
        return true;
    }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }

    void setProperty(PrintEnginePropertyKey, const QVariant&) override {}
    QVariant property(PrintEnginePropertyKey) const override { return {}; }
    bool newPage() override { return false; }
    bool abort() override { return false; }
    // The sizes agree with each other at 72 units an inch: 400 units are 400 / 72 * 25.4 = 141 mm
    // and 60 units are 21 mm. One unit is therefore one point.
    int metric(QPaintDevice::PaintDeviceMetric m) const override {
        switch (m) {
        case QPaintDevice::PdmWidth:
            return 400;
        case QPaintDevice::PdmHeight:
            return 60; // a few lines a page
        case QPaintDevice::PdmWidthMM:
            return 141;
        case QPaintDevice::PdmHeightMM:
            return 21;
        case QPaintDevice::PdmDpiX:
        case QPaintDevice::PdmDpiY:
        case QPaintDevice::PdmPhysicalDpiX:
        case QPaintDevice::PdmPhysicalDpiY:
            return 72;
        case QPaintDevice::PdmDevicePixelRatioScaled:
            // Qt divides this value by the same scale to get the pixel ratio, so returning the
            // scale itself means a ratio of 1. The default of 1 would give a ratio close to zero.
            return int(QPaintDevice::devicePixelRatioFScale());
        case QPaintDevice::PdmDepth:
            return 32;
        default:
            return 1;
        }
    }
    QPrinter::PrinterState printerState() const override { return m_state; }

    QStringList texts;

private:
    QPrinter::PrinterState m_state = QPrinter::Idle;
};

class FailingPrinter final : public QPrinter {
public:
    // One object serves as both engines, so the page starts, the drawn text and the job state all
    // meet in it. As a member it is already constructed when this body runs.
    FailingPrinter() { setEngines(&engine, &engine); }
    FailingEngine engine;
};

} // namespace

// Holds a form whose print command goes to a PDF printer owned by the test. The helpers below work
// out where text should land, in points from the page's edge.
class PrintTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        form = makeForm();
        w = MainWidgets(form.get());
        onPrt = std::make_unique<TOnPrtForm>();
        TKelvaneForm::Forms forms;
        forms.OnPrtForm = onPrt.get();
        form->SetForms(forms);
        // The width decides where long lines wrap on the screen, which the wrapping test depends
        // on.
        form->resize(640, 420);
        form->show();
        // Every character of this face is equally wide, so tests can count characters per line and
        // treat the margin as three of them.
        font = QFont(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSize(10);
        w.StdOut->setFont(font);
        w.StdErr->setFont(font);

        pdf = dirPath(QStringLiteral("out.pdf"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // With a hook set, its printer is used in place of the dialog's. The printer stays the
        // test's own, so a test can change its page or file before printing.
        form->Results().PrintDialogHook = [this] { return &printer; };
    }
    void TearDown() override {
        // The form was given a plain pointer to the printing window, so it goes first. Left to the
        // members' own destruction, the window would go before the form.
        form.reset();
        onPrt.reset();
        GuiTest::TearDown();
    }

    // Device units of the printer in points.
    double points(double deviceUnits) const { return deviceUnits * 72.0 / printer.resolution(); }
    // Measured on the printer, not the screen, since widths and line heights depend on the
    // device's resolution.
    QFontMetricsF metrics() { return QFontMetricsF(font, &printer); }
    double lineSpacing() { return points(metrics().lineSpacing()); }
    double advance(const QString& s) { return points(metrics().horizontalAdvance(s)); }
    // Left edge of the printable area, in points.
    double left() const { return printer.pageLayout().paintRect(QPageLayout::Point).left(); }
    // A printed line starts behind three blanks, counted from the printable area and not from the
    // paper's edge.
    double marginX() { return left() + advance(QStringLiteral("   ")); }

    // The job is over when the click handler returns, so the PDF can be read at once. The window
    // must then be usable again and the progress window gone, whatever was printed.
    void print() {
        form->Results().PrintItemClick();
        EXPECT_TRUE(form->isEnabled());
        EXPECT_FALSE(onPrt->isVisible());
    }

    std::unique_ptr<TKelvaneForm> form;
    MainWidgets w;
    std::unique_ptr<TOnPrtForm> onPrt;
    QFont font;
    QPrinter printer{QPrinter::HighResolution};
    QString pdf;
};

TEST_F(PrintTest, BothPanesWithAnEmptyLineBetween) {
    SetPaneText(w.StdOut, QStringLiteral("x\ny\n"));
    SetPaneText(w.StdErr, QStringLiteral("z\n"));
    print();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    EXPECT_EQ(PdfPages(pdf), 1);
    const QList<PdfRow> rows = PdfRows(PdfWords(pdf));
    ASSERT_EQ(Texts(rows), QStringList({"x", "y", "z"}));
    const double step = lineSpacing();
    EXPECT_NEAR(rows[1].y - rows[0].y, step, 0.5);
    EXPECT_NEAR(rows[2].y - rows[0].y, 3 * step, 0.5); // the empty line between
    for (const PdfRow& r : rows)
        EXPECT_NEAR(r.x, marginX(), 0.5) << r.text.toStdString();
}

TEST_F(PrintTest, TheAreaChoosesThePanes) {
    SetPaneText(w.StdOut, QStringLiteral("out1\nout2"));
    SetPaneText(w.StdErr, QStringLiteral("err1\nerr2\n"));
    w.PrtStdOutItem->trigger();
    print();
    EXPECT_EQ(Texts(PdfRows(PdfWords(pdf))), QStringList({"out1", "out2"}));
    // The second job writes to the same file, so the rows read afterwards are those of standard
    // error alone.
    w.PrtStdErrItem->trigger();
    print();
    const QList<PdfRow> rows = PdfRows(PdfWords(pdf));
    ASSERT_EQ(Texts(rows), QStringList({"err1", "err2"}));
    EXPECT_NEAR(rows[1].y - rows[0].y, lineSpacing(), 0.5);
}

TEST_F(PrintTest, EmptyPanesGiveABlankPage) {
    print();
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_TRUE(PdfWords(pdf).isEmpty());
    w.PrtStdErrItem->trigger();
    // Text in the pane that was not chosen must not reach the page, even when the chosen one is
    // empty.
    SetPaneText(w.StdOut, QStringLiteral("not printed"));
    print();
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_TRUE(PdfWords(pdf).isEmpty());
}

TEST_F(PrintTest, StdErrPrintsInStdOutsFont) {
    QFont big = font;
    big.setPointSize(24);
    w.StdErr->setFont(big);
    SetPaneText(w.StdErr, QStringLiteral("e1\ne2"));
    w.PrtStdErrItem->trigger();
    print();
    const QList<PdfRow> rows = PdfRows(PdfWords(pdf));
    ASSERT_EQ(Texts(rows), QStringList({"e1", "e2"}));
    // lineSpacing() still measures the 10 point font, as only a copy was enlarged. Lines set in 24
    // points would lie more than twice as far apart.
    EXPECT_NEAR(rows[1].y - rows[0].y, lineSpacing(), 0.5);
}

TEST_F(PrintTest, WrappedScreenLinesPrintEachBehindTheMargin) {
    QString line;
    for (int i = 0; i < 60; ++i)
        line += QStringLiteral("w%1 ").arg(i, 2, 10, QChar(u'0'));
    line = line.trimmed();
    SetPaneText(w.StdOut, line);
    w.PrtStdOutItem->trigger();
    const int screenLines = int(w.StdOut->ScreenLineCount());
    // Makes sure that the line really wraps; with a single screen line the checks below would
    // prove little.
    ASSERT_GE(screenLines, 3);
    print();
    const QList<PdfRow> rows = PdfRows(PdfWords(pdf));
    ASSERT_EQ(rows.size(), screenLines);
    for (const PdfRow& r : rows)
        EXPECT_NEAR(r.x, marginX(), 0.5) << r.text.toStdString();
    // Each printed line is one of the pane's screen lines, and together they hold the line.
    const QStringList screen = w.StdOut->ScreenLines();
    // The screen lines keep the blanks at which they break, so joining them with nothing between
    // gives the whole line back. Those blanks leave no trace in the PDF words, hence the trimming
    // below.
    EXPECT_EQ(screen.join(QString()), line);
    QStringList expected;
    for (const QString& l : screen)
        expected << l.trimmed();
    EXPECT_EQ(Texts(rows), expected);
}

TEST_F(PrintTest, TextWiderThanThePageContinuesWithoutMargin) {
    // The printable width is 40 - 5 - 5 = 30 mm, too narrow for the 60 digits. left() and
    // marginX() read the page layout anew and follow the change.
    printer.setPageSize(QPageSize(QSizeF(40, 80), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
    const QString token = QStringLiteral("0123456789").repeated(6);
    SetPaneText(w.StdOut, token + QStringLiteral("\nnext"));
    w.PrtStdOutItem->trigger();
    print();
    const QList<PdfRow> rows = PdfRows(PdfWords(pdf));
    const double width = points(printer.width());
    const int perLine = int(std::floor(width / advance(QStringLiteral("0"))));
    ASSERT_GT(rows.size(), 3);
    EXPECT_EQ(rows.back().text, "next");
    EXPECT_NEAR(rows.back().x, marginX(), 0.5);
    EXPECT_NEAR(rows[0].x, marginX(), 0.5);
    // The margin takes three characters from the first row only. If 14 fit on a line, the 60
    // digits fall into rows of 11, 14, 14, 14 and 7.
    EXPECT_EQ(rows[0].text.size(), perLine - 3);
    QString joined;
    // The last row is "next" and is left out, so the joined rows should give exactly the token,
    // with no digit lost or doubled at a break.
    for (int i = 0; i + 1 < rows.size(); ++i) {
        joined += rows[i].text;
        if (i == 0)
            continue;
        EXPECT_NEAR(rows[i].x, left(), 0.5) << i;
        // The last piece of the token may be shorter than a full line, so its length is not
        // checked.
        if (i + 2 < rows.size()) {
            EXPECT_EQ(rows[i].text.size(), perLine) << i;
        }
        EXPECT_NEAR(rows[i].y - rows[i - 1].y, lineSpacing(), 0.5);
    }
    EXPECT_EQ(joined, token);
}

TEST_F(PrintTest, TabsAdvanceToMultiplesOfEightAverageWidths) {
    SetPaneText(w.StdOut, QStringLiteral("a\tb\nabcdefghij\tc\n\tlead"));
    w.PrtStdOutItem->trigger();
    print();
    const QList<PdfWord> words = PdfWords(pdf);
    ASSERT_EQ(words.size(), 5);
    const double tab = points(8 * metrics().averageCharWidth());
    // Stops count from the left edge of the printable area, so the margin's three blanks use up
    // part of the first one. In character columns, "   a" ends at 4 and goes on to 8, and "
    // abcdefghij" ends at 13 and goes on to 16. Text ending exactly on a stop would move to the
    // one after it.
    auto stopAfter = [&](const QString& before) {
        return left() + (std::floor(advance(before) / tab) + 1) * tab;
    };
    EXPECT_EQ(words[1].text, "b");
    EXPECT_NEAR(words[1].x, stopAfter("   a"), 0.5);
    EXPECT_EQ(words[3].text, "c");
    EXPECT_NEAR(words[3].x, stopAfter("   abcdefghij"), 0.5);
    EXPECT_EQ(words[4].text, "lead");
    EXPECT_NEAR(words[4].x, stopAfter("   "), 0.5);
}

TEST_F(PrintTest, FullPagesContinueOnNewPagesWithoutATrailingBlankOne) {
    const int perPage = int(std::floor(printer.height() / metrics().lineSpacing()));
    ASSERT_GT(perPage, 10);
    w.PrtStdOutItem->trigger();
    // An exactly full page must not open a second one for its final line break. The other case
    // fills two pages and leaves one line for a third.
    for (int total : {perPage, 2 * perPage + 1}) {
        SCOPED_TRACE(total);
        QStringList lines;
        for (int i = 0; i < total; ++i)
            lines << QStringLiteral("line%1").arg(i);
        SetPaneText(w.StdOut, lines.join(u'\n') + u'\n');
        print();
        // Rounds up: with 60 lines a page, 60 lines give 119 / 60 = 1 page and 121 lines give 180
        // / 60 = 3.
        EXPECT_EQ(PdfPages(pdf), (total + perPage - 1) / perPage);
        const QList<PdfRow> rows = PdfRows(PdfWords(pdf));
        ASSERT_EQ(Texts(rows), lines);
        if (total > perPage) {
            EXPECT_EQ(rows[perPage - 1].page, 0);
            EXPECT_EQ(rows[perPage].page, 1);
            // The first line of the second page must start at the same height as that of the
            // first.
            EXPECT_NEAR(rows[perPage].y, rows[0].y, 0.5);
        }
    }
}

TEST_F(PrintTest, StopButtonEndsThePaneBeingPrinted) {
    QStringList out;
    for (int i = 0; i < 300; ++i)
        out << QStringLiteral("out%1").arg(i);
    SetPaneText(w.StdOut, out.join(u'\n'));
    SetPaneText(w.StdErr, QStringLiteral("err1\nerr2"));

    // Pending events run before every line: count them and press the button
    // part-way through StdOut, checking the window's state meanwhile.
    int ticks = 0;
    bool disabledWhilePrinting = true;
    bool progressShown = true;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        // Each tick can only turn these flags false, so one wrong moment during the job is enough
        // to fail the test.
        disabledWhilePrinting = disabledWhilePrinting && !form->isEnabled();
        progressShown = progressShown && onPrt->isVisible();
        if (ticks == 40)
            QTest::mouseClick(Named<QPushButton>(onPrt.get(), "CanBtn"), Qt::LeftButton);
    });
    // A zero interval fires each time pending events are processed, so the ticks follow the
    // progress of the printing.
    tick.start(0);
    print();
    tick.stop();
    // Fewer ticks would mean that the button was never pressed and the flags were hardly tested.
    EXPECT_GE(ticks, 40);
    EXPECT_TRUE(disabledWhilePrinting);
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(messages.isEmpty());

    const QStringList printed = Texts(PdfRows(PdfWords(pdf)));
    ASSERT_GT(printed.size(), 0);
    ASSERT_LT(printed.size(), out.size());
    // Compares all printed rows, so it also fails if err1 or err2 came after the point where
    // standard output was cut off.
    EXPECT_EQ(printed, out.mid(0, printed.size()));

    // The next job starts afresh.
    SetPaneText(w.StdOut, QStringLiteral("again"));
    print();
    EXPECT_EQ(Texts(PdfRows(PdfWords(pdf))), QStringList({"again", "err1", "err2"}));
}

TEST_F(PrintTest, EscapeInThePrintingWindowStopsAndKeepsItOpen) {
    onPrt->ShowProgress();
    EXPECT_EQ(onPrt->windowTitle(), "印刷中...");
    EXPECT_EQ(Named<QPushButton>(onPrt.get(), "CanBtn")->text(), "印刷中止");
    EXPECT_TRUE(onPrt->windowFlags() & Qt::WindowStaysOnTopHint);
    // Without a request the check is false, so the true one further down comes from the Escape
    // key.
    EXPECT_FALSE(onPrt->CheckCancel());
    QTest::keyClick(onPrt.get(), Qt::Key_Escape);
    EXPECT_TRUE(onPrt->isVisible());
    // Seen at the next check, and cleared by the next job.
    EXPECT_TRUE(onPrt->CheckCancel());
    onPrt->ShowProgress();
    EXPECT_FALSE(onPrt->CheckCancel());
    onPrt->hide();
}

TEST_F(PrintTest, ChannelFailuresAreReportedAsPrintErrorAfterTheCleanUp) {
    FailingPrinter failing;
    form->Results().PrintDialogHook = [&] { return &failing; };
    // Nine lines need more than the engine's 60 units of height, so the job has to ask for the
    // second page, which is refused.
    SetPaneText(w.StdOut, QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
    // Disabling the form during the job takes the focus away from its widgets. Set here, it can be
    // checked for its return at the end.
    w.Cmdline->setFocus();
    form->Results().PrintItemClick();
    EXPECT_EQ(takeErrorBox(), ErrorBoxText("印刷エラー"));
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(onPrt->isVisible());
    // The engine is idle before a job as well; together with the recorded text below, this shows
    // that the job was opened and then closed.
    EXPECT_EQ(failing.printerState(), QPrinter::Idle); // the job was closed
    EXPECT_FALSE(failing.engine.texts.isEmpty());      // the first page was written
    EXPECT_EQ(form->focusWidget(), w.Cmdline);
}

TEST_F(PrintTest, AJobThatCannotStartReportsItsOwnMessage) {
    // The folder does not exist, so the output file cannot be created and the job fails at its
    // start instead of at a later page. The message has to name this path.
    const QString bad = dirPath(QStringLiteral("no-such-folder/out.pdf"));
    printer.setOutputFileName(bad);
    SetPaneText(w.StdOut, QStringLiteral("x"));
    form->Results().PrintItemClick();
    const QString error = takeErrorBox();
    EXPECT_NE(error, ErrorBoxText("印刷エラー"));
    EXPECT_TRUE(error.contains(bad)) << error.toStdString();
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(onPrt->isVisible());
}

TEST_F(PrintTest, CancelledPrintDialogPrintsNothing) {
    form->Results().PrintDialogHook = nullptr;
    SetPaneText(w.StdOut, QStringLiteral("x"));
    bool rangeShown = false;
    auto* timer = new QTimer(form.get());
    // The click below does not return while the dialog is open, so the timer has to be running
    // beforehand. It looks every 10 ms until the dialog is the active modal window, then reads the
    // option and rejects it.
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        rangeShown = dialog->testOption(QAbstractPrintDialog::PrintPageRange);
        dialog->reject();
    });
    timer->start(10);
    // Keeps a dialog that nobody closed from blocking the test run for good. Tied to the form,
    // this timer ends with it and cannot fire into a later test.
    QTimer::singleShot(10000, form.get(), [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "the print dialog was left open";
            w->close();
        }
    });
    form->Results().PrintItemClick();
    // Also fails if the dialog never appeared, as the flag is set only from inside it.
    EXPECT_TRUE(rangeShown);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(onPrt->isVisible());
    EXPECT_FALSE(QFile::exists(pdf));
}

// The printout uses the panes' font: the stand-in for the default face name,
// which draws a backslash, not the IPA font with its yen sign.
TEST_F(PrintTest, TheDefaultFaceIsPrintedWithItsStandIn) {
    SubstituteWindowsFaceNames();
    QFont standIn(QString::fromUtf8(TKelvaneReg::DefaultFontName));
    standIn.setPointSize(10);
    w.StdOut->setFont(standIn);
    w.StdErr->setFont(standIn);
    SetPaneText(w.StdOut, QStringLiteral("C:\\dir\\file.c \u6F22\u5B57\n"));
    print();
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {pdf});
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString fonts = QString::fromUtf8(p.readAllStandardOutput());
    // Asks for the family that is really used, since the requested name is only replaced by
    // another face.
    const QString family = QFontInfo(standIn).family();
    // The name is looked up with hyphens for blanks, as in "DejaVu-Sans-Mono" for "DejaVu Sans
    // Mono". The replacement works in place, hence the copy.
    EXPECT_TRUE(fonts.contains(QString(family).replace(u' ', u'-'))) << fonts.toStdString();
    EXPECT_FALSE(fonts.contains(QStringLiteral("IPA"))) << fonts.toStdString();
    EXPECT_EQ(Texts(PdfRows(PdfWords(pdf))), QStringList({"C:\\dir\\file.c \u6F22\u5B57"}));
}

#ifndef _WIN32
// While the arrival view is shown, printing both prints the arrival order
// (the sent input as shown); the other areas print their pane.
TEST_F(PrintTest, BothPrintsTheArrivalOrderWhileTheViewIsShown) {
    Named<QAction>(form.get(), "ArrivalItem")->trigger();
    // The two outputs are separate streams, and the pauses keep their lines far enough apart to
    // arrive in a known order. Printed pane by pane, out2 would come before err1.
    form->RunCommand("sh -c \"echo out1; sleep 0.2; echo err1 >&2; sleep 0.2; echo out2\"");
    print();
    EXPECT_EQ(Texts(PdfRows(PdfWords(pdf))), QStringList({"out1", "err1", "out2"}));
    w.PrtStdErrItem->trigger();
    print();
    EXPECT_EQ(Texts(PdfRows(PdfWords(pdf))), QStringList({"err1"}));
}
#endif
