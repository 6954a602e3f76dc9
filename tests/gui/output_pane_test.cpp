// The output pane on its own: counts against what it draws, encodings,
// escape sequences, selection, find, editing and saving.
#include "AppLook.h"
#include "OutputPane.h"
#include "XorShift.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace {

QFont PaneFont() {
    SubstituteWindowsFaceNames();
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setPointSize(10);
    return font;
}

std::unique_ptr<OutputPane> MakePane(int width = 320, int height = 200) {
    auto pane = std::make_unique<OutputPane>();
    pane->setFont(PaneFont());
    pane->resize(width, height);
    pane->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    return pane;
}

std::string_view Sv(const QByteArray& b) {
    return {b.constData(), size_t(b.size())};
}

QByteArray Encode(const char* charset, const QString& text) {
    QStringEncoder encoder(charset);
    return encoder.encode(text);
}

QString RowText(const OutputPane& pane, int64_t row) {
    const auto rows = pane.LayOutRows(row, 1);
    return rows.isEmpty() ? QString() : rows.front().text;
}

// Printable ASCII characters that fill the first row of a pane of that width.
int64_t RowChars(int width) {
    auto probe = MakePane(width);
    probe->AppendBytes(std::string(1000, 'a'));
    return RowText(*probe, 0).size();
}

const QString kJapanese =
    QStringLiteral("コンパイルを開始します。\n"
                   "main.c:12: エラー: 変数「カウンタ」は宣言されていません\n"
                   "main.c:20: 警告: この関数の戻り値は使われていません\n"
                   "ファイルを保存できませんでした。ディスクの空き容量を確認してください。\n"
                   "日本語の文字コードは、シフトJISとEUC-JPが今もよく使われています。\n");

} // namespace

// ---- counts agree with the drawing ----------------------------------------

struct CountCase {
    const char* name;
    std::string bytes;
    int64_t expected; // -1: only compared with the drawing
};

TEST(OutputPaneTest, ScreenLineCountsEqualTheRowsDrawn) {
    const std::string longLine(500, 'x');
    const std::string cjk = QStringLiteral("漢字とかなの長い行はペインの幅で折り返されます。")
                                .repeated(6)
                                .toStdString();
    const CountCase cases[] = {
        {"empty", "", 0},
        {"lf", "a\nb\n", 2},
        {"no final break", "a\nb", 2},
        {"crlf", "a\r\nb", 2},
        {"lone cr", "a\rb", 2},
        {"cr cr lf", "a\r\r\nb\n", 3},
        {"empty lines", "\n\n\n", 3},
        {"tabs", "\tx\t\ty\n\t\t\t\t\t\t\t\t\t\t\t\tz\n", -1},
        {"long ascii", longLine + "\n" + longLine, -1},
        {"cjk", cjk + "\n", -1},
        {"invalid and nul", std::string("a\xc3(", 3) + std::string(1, '\0') + "b\n", 1},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto whole = MakePane();
        whole->AppendBytes(c.bytes);
        // The same bytes one at a time: CR LF and multi-byte characters split.
        auto bytewise = MakePane();
        for (char ch : c.bytes)
            bytewise->AppendBytes(std::string_view(&ch, 1));
        EXPECT_EQ(whole->Bytes(), c.bytes);
        EXPECT_EQ(whole->ScreenLineCount(), whole->CountRowsAsDrawn());
        EXPECT_EQ(bytewise->ScreenLineCount(), whole->ScreenLineCount());
        EXPECT_EQ(whole->ScreenLines().size(), whole->ScreenLineCount());
        if (c.expected >= 0) {
            EXPECT_EQ(whole->ScreenLineCount(), c.expected);
        }
    }
}

// A character cut at the end of the bytes, or an invalid byte there, is drawn
// as it stands (a replacement character, which may begin a row of its own)
// and counted so: while the bytes arrive in pieces split inside characters,
// and once they have all come. Widths where the last character wraps or just
// does not.
TEST(OutputPaneTest, CountsACutOrInvalidCharacterAtTheEndAsItIsDrawn) {
    const struct {
        const char* name;
        PaneEncoding encoding;
        std::string tail;
    } tails[] = {
        {"byte ff", PaneEncoding::Auto, "\xff"},
        {"byte f5", PaneEncoding::Utf8, "\xf5"},
        {"byte fe", PaneEncoding::Utf8, "\xfe"},
        {"two of three utf-8 bytes", PaneEncoding::Auto, "\xe3\x81"},
        {"one of three utf-8 bytes", PaneEncoding::Utf8, "\xe3"},
        {"three of four utf-8 bytes", PaneEncoding::Utf8, "\xf0\x9f\x98"},
        {"whole four-byte character", PaneEncoding::Utf8, "\xf0\x9f\x98\x80"},
        {"shift_jis lead byte", PaneEncoding::ShiftJis, "\x93"},
        {"whole shift_jis character", PaneEncoding::ShiftJis, "\x93\xfa"},
        {"euc-jp lead byte", PaneEncoding::EucJp, "\xa4"},
        {"two of three euc-jp bytes", PaneEncoding::EucJp, "\x8f\xb0"},
    };
    for (const int width : {120, 200, 333}) {
        const int64_t fill = RowChars(width);
        ASSERT_GT(fill, 4);
        for (const auto& t : tails) {
            for (const int64_t k : {fill - 1, fill}) {
                SCOPED_TRACE(testing::Message()
                             << t.name << ", width " << width << ", " << k << " letters before it");
                const std::string bytes = "x\n" + std::string(size_t(k), 'a') + t.tail;
                auto pieces = MakePane(width);
                pieces->SetEncoding(t.encoding);
                for (size_t i = 0; i < bytes.size(); ++i) {
                    pieces->AppendBytes(std::string_view(bytes).substr(i, 1));
                    ASSERT_EQ(pieces->ScreenLineCount(), pieces->CountRowsAsDrawn())
                        << "after " << i + 1 << " bytes";
                }
                auto whole = MakePane(width);
                whole->SetEncoding(t.encoding);
                whole->AppendBytes(bytes);
                EXPECT_EQ(whole->ScreenLineCount(), whole->CountRowsAsDrawn());
                EXPECT_EQ(whole->ScreenLineCount(), pieces->ScreenLineCount());
                if (k == fill) { // the last character takes a row of its own
                    EXPECT_EQ(whole->CountRowsAsDrawn(), 3);
                }
            }
        }
    }

    // Counted on workers: a large text before the cut character.
    const int64_t fill = RowChars(200);
    std::string large;
    for (int i = 0; large.size() < (5u << 20); ++i)
        large += "line " + std::to_string(i) + "\n";
    for (const auto& [encoding, tail] : {std::pair{PaneEncoding::Utf8, std::string("\xff")},
                                         std::pair{PaneEncoding::ShiftJis, std::string("\x93")}}) {
        auto pane = MakePane(200);
        pane->SetEncoding(encoding);
        pane->AppendBytes(large + std::string(size_t(fill), 'a') + tail);
        EXPECT_TRUE(pane->IsCounting());
        EXPECT_EQ(pane->WaitForCount(), pane->CountRowsAsDrawn());
    }
}

// Random bytes shown as Shift_JIS in a font whose characters nobody has
// measured yet: the window's thread measures what its budget allows and
// leaves the rest to workers, and the count comes out as the rows drawn.
TEST(OutputPaneTest, TextOfUnmeasuredCharactersIsCountedAsItIsDrawn) {
    auto pane = MakePane(400, 200);
    QFont font = PaneFont();
    font.setPointSize(19); // a size no other test measures in
    pane->setFont(font);
    pane->SetEncoding(PaneEncoding::ShiftJis);
    XorShift rng{21};
    std::string bytes(1u << 20, ' ');
    for (char& c : bytes)
        c = char(rng());
    for (size_t at = 0; at < bytes.size(); at += 64 << 10)
        pane->AppendBytes(std::string_view(bytes).substr(at, 64 << 10));
    EXPECT_EQ(pane->Bytes(), bytes);
    EXPECT_EQ(pane->WaitForCount(), pane->CountRowsAsDrawn());
}

TEST(OutputPaneTest, LongLinesWrapAtThePaneWidthWithoutLosingText) {
    auto pane = MakePane(300, 200);
    std::string line;
    for (int i = 0; i < 400; ++i)
        line += char('a' + i % 26);
    pane->AppendBytes(line + "\n");
    const QStringList rows = pane->ScreenLines();
    ASSERT_GT(rows.size(), 2);
    EXPECT_EQ(rows.join(QString()), QString::fromStdString(line));
    const QFontMetricsF fm(pane->font());
    const qreal width = pane->viewport()->width();
    for (const QString& row : rows)
        EXPECT_LE(fm.horizontalAdvance(row), width);
    // A full row leaves no room for the next character.
    EXPECT_GT(fm.horizontalAdvance(rows.front() + u'x'), width - 8);

    // Narrower, then a larger font: more rows, counted again, still what is drawn.
    const int64_t before = pane->ScreenLineCount();
    pane->resize(150, 200);
    const int64_t narrower = pane->ScreenLineCount();
    EXPECT_GT(narrower, before);
    EXPECT_EQ(narrower, pane->CountRowsAsDrawn());
    QFont larger = pane->font();
    larger.setPointSize(16);
    pane->setFont(larger);
    EXPECT_GT(pane->ScreenLineCount(), narrower);
    EXPECT_EQ(pane->ScreenLineCount(), pane->CountRowsAsDrawn());
    EXPECT_EQ(pane->ScreenLines().join(QString()), QString::fromStdString(line));
}

TEST(OutputPaneTest, NulAndInvalidBytesShowAsReplacementCharacters) {
    auto pane = MakePane();
    static const char kBytes[] = "a\0b\xc3(c\xe3\x81\n";
    // Chosen: the automatic choice reads these bytes cleanly as Shift_JIS.
    pane->SetEncoding(PaneEncoding::Utf8);
    pane->AppendBytes(std::string_view(kBytes, sizeof kBytes - 1));
    EXPECT_EQ(pane->EffectiveCharset(), Charset::Utf8);
    EXPECT_EQ(RowText(*pane, 0), QStringLiteral("a\uFFFDb\uFFFD(c\uFFFD"));
}

TEST(OutputPaneTest, AskingForTheContextMenuIsSignalled) {
    auto pane = MakePane();
    pane->AppendBytes("text\n");
    QSignalSpy spy(pane.get(), &OutputPane::contextMenuRequested);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 5),
                            pane->viewport()->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(pane->viewport(), &event);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toPoint(), pane->viewport()->mapToGlobal(QPoint(10, 5)));
}

TEST(OutputPaneTest, LargeTextsAreCountedOnWorkersAndAgreeWithTheDrawing) {
    auto pane = MakePane(400, 200);
    std::string text;
    for (int i = 0; text.size() < (6u << 20); ++i)
        text += "src/file" + std::to_string(i) + ".c:" + std::to_string(i % 900) +
                ": warning: " + std::string(size_t(i % 150), 'w') + "\n";
    // A long line without breaks in the middle, deeper than many checkpoints.
    std::string deep;
    for (int i = 0; deep.size() < 300000; ++i)
        deep += std::to_string(i) + ",";
    text += deep + "\n";
    for (size_t at = 0; at < text.size(); at += 65536)
        pane->AppendBytes(std::string_view(text).substr(at, 65536));
    const int64_t counted = pane->WaitForCount();
    pane->resize(333, 200); // relayout on worker threads
    EXPECT_TRUE(pane->IsCounting());
    const int64_t recounted = pane->WaitForCount();
    EXPECT_NE(recounted, counted);
    EXPECT_EQ(recounted, pane->CountRowsAsDrawn());
    // The rows of the long line, found through its checkpoints, give it back whole.
    const int64_t lastRow = recounted - 1;
    int64_t firstRow = lastRow;
    QString tail;
    while (tail.size() < qsizetype(deep.size())) {
        tail.prepend(RowText(*pane, firstRow));
        --firstRow;
    }
    EXPECT_EQ(tail, QString::fromStdString(deep));

    // All of it at once is counted on workers; what arrives meanwhile, the
    // rest of a line among it, is counted after them.
    auto once = MakePane(333, 200);
    const size_t cut = text.size() - 1000;
    once->AppendBytes(std::string_view(text).substr(0, cut));
    EXPECT_TRUE(once->IsCounting());
    once->AppendBytes(std::string_view(text).substr(cut));
    EXPECT_EQ(once->WaitForCount(), recounted);
    EXPECT_EQ(once->CountRowsAsDrawn(), recounted);
}

// ---- encodings ---------------------------------------------------------------

TEST(OutputPaneTest, ShiftJisAndEucJpAreShownByGuessAndByChoice) {
    const struct {
        const char* qtName;
        Charset charset;
        PaneEncoding choice;
    } cases[] = {
        {"windows-31j", Charset::ShiftJis, PaneEncoding::ShiftJis},
        {"EUC-JP", Charset::EucJp, PaneEncoding::EucJp},
    };
    const QStringList lines = kJapanese.split(u'\n');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qtName);
        const QByteArray bytes = Encode(c.qtName, kJapanese);
        auto pane = MakePane(900, 300);
        pane->AppendBytes(Sv(bytes));
        EXPECT_EQ(pane->EffectiveCharset(), c.charset);
        EXPECT_EQ(RowText(*pane, 1), lines[1]);
        EXPECT_EQ(pane->ScreenLineCount(), pane->CountRowsAsDrawn());

        pane->SetEncoding(PaneEncoding::Utf8);
        EXPECT_TRUE(RowText(*pane, 1).contains(QChar::ReplacementCharacter));
        pane->SetEncoding(c.choice);
        EXPECT_EQ(RowText(*pane, 1), lines[1]);
        EXPECT_EQ(pane->Bytes(), Sv(bytes));
    }
}

// The guess over a large sample runs beside the window: the text is shown as
// UTF-8 until it comes, then in the guessed charset with its rows counted
// anew. A guess that comes for bytes that were cleared meanwhile is dropped.
TEST(OutputPaneTest, ALargeSampleIsGuessedOnAWorkerAndShownWhenTheGuessComes) {
    QByteArray bytes;
    while (bytes.size() < (64 << 10))
        bytes += Encode("windows-31j", kJapanese);
    const QStringList lines = kJapanese.split(u'\n');
    auto pane = MakePane(900, 300);
    pane->AppendBytes(Sv(bytes));
    EXPECT_EQ(pane->EffectiveCharset(), Charset::Utf8);
    EXPECT_TRUE(RowText(*pane, 1).contains(QChar::ReplacementCharacter));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->EffectiveCharset() == Charset::ShiftJis; }));
    EXPECT_EQ(RowText(*pane, 1), lines[1]);
    EXPECT_EQ(pane->WaitForCount(), pane->CountRowsAsDrawn());

    auto cleared = MakePane(900, 300);
    cleared->AppendBytes(Sv(bytes));
    cleared->Clear();
    cleared->AppendBytes("\xff plain text\n"); // no UTF-8, guessed at once
    const Charset shown = cleared->EffectiveCharset();
    ASSERT_NE(shown, Charset::ShiftJis);
    QTest::qWait(300);
    EXPECT_EQ(cleared->EffectiveCharset(), shown);
}

// Short output that is not UTF-8 but reads cleanly as Shift_JIS or EUC-JP is
// shown so, however few its bytes: the detector alone is unsure there. Where
// the bytes are valid in both, the comment says why the one wins.
TEST(OutputPaneTest, ShortShiftJisAndEucJpAreGuessedAtAnyLength) {
    const auto sjis = [](const QString& text) { return Encode("windows-31j", text).toStdString(); };
    const auto euc = [](const QString& text) { return Encode("EUC-JP", text).toStdString(); };
    QStringDecoder sjisDecoder("windows-31j");
    const QString e0a1 = sjisDecoder.decode(QByteArray("\xe0\xa1"));
    const struct {
        const char* name;
        std::string bytes;
        Charset expected;
        QString shown; // the first row
    } cases[] = {
        {"one Shift_JIS kanji", sjis(u"日"_s), Charset::ShiftJis, u"日"_s},
        {"a Shift_JIS word", "\x93\xfa\x96\x7b\x8c\xea\n", Charset::ShiftJis, u"日本語"_s},
        // The last character still arriving: the reading ends cut, not invalid.
        {"a Shift_JIS word cut in its last character", "\x93\xfa\x96\x7b\x8c", Charset::ShiftJis,
         u"日本\uFFFD"_s},
        // Both: half-width katakana in Shift_JIS; the full-width kana win.
        {"one EUC-JP kana", euc(u"こ"_s), Charset::EucJp, u"こ"_s},
        {"two EUC-JP kana in four bytes", "\xa4\xb3\xa4\xec", Charset::EucJp, u"これ"_s},
        // Shift_JIS would read half-width katakana and end cut.
        {"EUC-JP kanji alone", euc(u"漢字"_s), Charset::EucJp, u"漢字"_s},
        {"gcc naming a Shift_JIS file", sjis(u"設定.c:3:1: warning: unused variable 'y'\n"_s),
         Charset::ShiftJis, u"設定.c:3:1: warning: unused variable 'y'"_s},
        {"gcc naming an EUC-JP file", euc(u"日本語.c:1:5: error: 'x' undeclared\n"_s),
         Charset::EucJp, u"日本語.c:1:5: error: 'x' undeclared"_s},
        // Both: two kanji in EUC-JP; neither has kana, Shift_JIS wins the tie.
        {"Shift_JIS half-width katakana", sjis(u"ｶﾀｶﾅ\n"_s), Charset::ShiftJis, u"ｶﾀｶﾅ"_s},
        // Both: four kanji in Shift_JIS; the half-width katakana win.
        {"EUC-JP half-width katakana", euc(u"ｶﾀｶﾅ\n"_s), Charset::EucJp, u"ｶﾀｶﾅ"_s},
        {"Shift_JIS after invalid bytes", "\x80\x80\x80" + sjis(u"日本語\n"_s), Charset::ShiftJis,
         u"\uFFFD\uFFFD\uFFFD日本語"_s},
        {"EUC-JP after invalid bytes", "\xff\xff" + euc(u"日本語です\n"_s), Charset::EucJp,
         u"\uFFFD\uFFFD日本語です"_s},
        // Both: one kanji each, nothing else to tell them apart; Shift_JIS.
        {"a kanji in either", "\xe0\xa1\n", Charset::ShiftJis, e0a1},
        // Valid UTF-8 (C3 A9 is also an EUC-JP kanji) stays UTF-8.
        {"bytes that are UTF-8 too", "\xc3\xa9\n", Charset::Utf8, u"é"_s},
        // An icon of the private use area is a character in UTF-8, and the
        // broken one after it does not turn the text into Shift_JIS.
        {"UTF-8 icons with a broken character", "\xee\x82\xa0 main \xee\x82\xa0 \xe3\x81\n",
         Charset::Utf8, u"\ue0a0 main \ue0a0 \uFFFD"_s},
        // Clean as Shift_JIS, but only UTF-8 reads the kana.
        {"UTF-8 with a broken character", "あい\xe3\x81\n", Charset::Utf8, u"あい\uFFFD"_s},
        {"one invalid byte", "aaa\xff\n", Charset::Utf8, u"aaa\uFFFD"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GuessCharset(c.bytes), c.expected);
        auto pane = MakePane(900, 100);
        pane->AppendBytes(c.bytes);
        EXPECT_EQ(pane->EffectiveCharset(), c.expected);
        EXPECT_EQ(RowText(*pane, 0), c.shown);
        EXPECT_EQ(pane->Bytes(), c.bytes);
    }
}

TEST(OutputPaneTest, Utf8StaysUtf8AndStatefulEncodingsAreDecodedWhole) {
    auto pane = MakePane(900, 300);
    pane->AppendBytes(kJapanese.toStdString());
    EXPECT_EQ(pane->EffectiveCharset(), Charset::Utf8);
    EXPECT_EQ(RowText(*pane, 2), kJapanese.split(u'\n')[2]);

    // Characters cut between appends are still UTF-8.
    auto bytewise = MakePane(900, 300);
    for (char ch : kJapanese.toStdString())
        bytewise->AppendBytes(std::string_view(&ch, 1));
    EXPECT_EQ(bytewise->EffectiveCharset(), Charset::Utf8);
    EXPECT_EQ(RowText(*bytewise, 4), kJapanese.split(u'\n')[4]);

    // 7-bit ISO-2022-JP is valid UTF-8 but is not meant as such.
    auto jis = MakePane(900, 300);
    jis->AppendBytes(Sv(Encode("ISO-2022-JP", kJapanese)));
    EXPECT_EQ(jis->EffectiveCharset(), Charset::Iso2022Jp);
    EXPECT_EQ(RowText(*jis, 1), kJapanese.split(u'\n')[1]);

    auto wide = MakePane(900, 300);
    QByteArray utf16("\xff\xfe");
    utf16 += QByteArray(reinterpret_cast<const char*>(kJapanese.utf16()), kJapanese.size() * 2);
    wide->AppendBytes(Sv(utf16));
    EXPECT_EQ(wide->EffectiveCharset(), Charset::Utf16Le);
    EXPECT_EQ(RowText(*wide, 3), kJapanese.split(u'\n')[3]);
    EXPECT_EQ(wide->Bytes(), Sv(utf16));
    // Read as Shift_JIS the bytes have lines of their own, then UTF-16 again.
    wide->verticalScrollBar()->setValue(wide->verticalScrollBar()->maximum());
    wide->SetEncoding(PaneEncoding::ShiftJis);
    EXPECT_EQ(wide->ScreenLineCount(), wide->CountRowsAsDrawn());
    wide->SetEncoding(PaneEncoding::Auto);
    EXPECT_EQ(RowText(*wide, 3), kJapanese.split(u'\n')[3]);
}

// ---- escape sequences --------------------------------------------------------

TEST(OutputPaneTest, SgrColoursAreDrawnAndEscapesNeverShown) {
    auto pane = MakePane(900, 200);
    const std::string gcc =
        "\x1b[01m\x1b[Kmain.c:3:5:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror: \x1b[m\x1b[Kbad\n"
        "\x1b[38;5;196mA\x1b[38;2;1;2;3mB\x1b[0mC\x1b[42mD\x1b[49m\x1b]8;;file:///x\x07"
        "E\x1b]8;;\x07\n";
    pane->AppendBytes(gcc);
    EXPECT_EQ(pane->Bytes(), gcc);
    const auto rows = pane->LayOutRows(0, 2);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].text, QStringLiteral("main.c:3:5: error: bad"));
    ASSERT_EQ(rows[0].runs.size(), 4);
    EXPECT_EQ(rows[0].text.mid(rows[0].runs[0].start, rows[0].runs[0].length), u"main.c:3:5:");
    EXPECT_TRUE(rows[0].runs[0].style.bold);
    EXPECT_EQ(rows[0].runs[0].style.fg, TextStyle::kDefault);
    EXPECT_EQ(rows[0].text.mid(rows[0].runs[2].start, rows[0].runs[2].length), u"error: ");
    EXPECT_TRUE(rows[0].runs[2].style.bold);
    EXPECT_EQ(rows[0].runs[2].style.fg, PaletteColour(1));
    EXPECT_FALSE(rows[0].runs[3].style.bold);

    EXPECT_EQ(rows[1].text, QStringLiteral("ABCDE"));
    ASSERT_EQ(rows[1].runs.size(), 5);
    EXPECT_EQ(rows[1].runs[0].style.fg, PaletteColour(196));
    EXPECT_EQ(rows[1].runs[1].style.fg, qRgb(1, 2, 3));
    EXPECT_EQ(rows[1].runs[2].style, TextStyle());
    EXPECT_EQ(rows[1].runs[3].style.bg, PaletteColour(2));
    EXPECT_EQ(rows[1].runs[4].style, TextStyle());
    EXPECT_EQ(pane->ScreenLines(), QStringList({rows[0].text, rows[1].text}));
}

// ---- selection, copy, find ------------------------------------------------

TEST(OutputPaneTest, MouseAndKeyboardSelectAndCopy) {
    auto pane = MakePane(400, 200);
    pane->AppendBytes("first line\r\n\x1b[31msecond\x1b[m line\nthird\n");
    pane->setFocus();
    const int h = pane->RowHeight();
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, QPoint(4, h / 2));
    EXPECT_EQ(pane->CaretPosition(), 0);
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(390, h + h / 2));
    EXPECT_EQ(pane->SelectedText(), QStringLiteral("first line\nsecond line"));
    QTest::keyClick(pane.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first line\nsecond line"));

    QTest::keyClick(pane.get(), Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(pane.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(pane->SelectedText(), QStringLiteral("first"));
    QTest::keyClick(pane.get(), Qt::Key_Down);
    QTest::keyClick(pane.get(), Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(pane->SelectedText(), QStringLiteral("d line"));
    EXPECT_EQ(pane->CaretOutputLine(), QStringLiteral("second line"));
    EXPECT_FALSE(pane->IsEdited());

    QTest::keyClick(pane.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(pane->SelectedText(), QStringLiteral("first line\nsecond line\nthird\n"));
}

TEST(OutputPaneTest, FindSelectsTheMatchAndScrollsItIntoView) {
    auto pane = MakePane(400, 150);
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + (i == 300 || i == 350 ? " Needle here\n" : "\n");
    pane->AppendBytes(text);
    pane->verticalScrollBar()->setValue(0);
    pane->SetSelection(0, 0);
    ASSERT_TRUE(pane->FindNext(QStringLiteral("nEEDLE")));
    EXPECT_EQ(pane->SelectedText(), QStringLiteral("Needle"));
    EXPECT_EQ(pane->CaretScreenLine(), QStringLiteral("line 300 Needle here"));
    const int64_t top = pane->TopRow();
    EXPECT_LE(top, 300);
    EXPECT_GT(top + pane->viewport()->height() / pane->RowHeight(), 300);
    ASSERT_TRUE(pane->FindNext(QStringLiteral("needle")));
    EXPECT_EQ(pane->CaretOutputLine(), QStringLiteral("line 350 Needle here"));
    const int64_t start = pane->SelectionStart();
    EXPECT_FALSE(pane->FindNext(QStringLiteral("needle"))); // no wrap
    EXPECT_EQ(pane->SelectionStart(), start);

    // A match right after the caret's character, as find next counts.
    auto small = MakePane();
    small->AppendBytes("aaaa");
    ASSERT_TRUE(small->FindNext(QStringLiteral("aa")));
    EXPECT_EQ(small->SelectionStart(), 1);
    ASSERT_TRUE(small->FindNext(QStringLiteral("aa")));
    EXPECT_EQ(small->SelectionStart(), 2);
    EXPECT_FALSE(small->FindNext(QStringLiteral("aa")));
}

TEST(OutputPaneTest, FollowsTheEndUntilTheUserScrollsUp) {
    auto pane = MakePane(300, 120);
    for (int i = 0; i < 100; ++i)
        pane->AppendBytes("line " + std::to_string(i) + "\n");
    QScrollBar* bar = pane->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(10);
    pane->AppendBytes("more\n");
    EXPECT_EQ(bar->value(), 10);
    bar->setValue(bar->maximum());
    pane->AppendBytes("more\n");
    EXPECT_EQ(bar->value(), bar->maximum());

    // A large piece is counted on workers; the view follows once it is.
    pane->AppendBytes(std::string(6 << 20, 'x'));
    pane->WaitForCount();
    EXPECT_GT(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// ---- editing and saving ------------------------------------------------------

TEST(OutputPaneTest, EditingTurnsThePaneEditableAndUndoWorks) {
    auto pane = MakePane();
    pane->AppendBytes("abc\n\x1b[32mdef\x1b[m\n");
    pane->setFocus();
    pane->SetSelection(9, 9); // before "d", after the escape bytes
    QTest::keyClick(pane.get(), Qt::Key_Right);
    EXPECT_EQ(pane->CaretPosition(), 10);
    QTest::keyClick(pane.get(), Qt::Key_X);
    ASSERT_TRUE(pane->IsEdited());
    EXPECT_EQ(pane->Editor()->toPlainText(), QStringLiteral("abc\ndxef\n"));
    EXPECT_TRUE(pane->CanUndo());
    QTest::keyClick(pane->Editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pane->Editor()->toPlainText(), QStringLiteral("abc\ndef\n"));
    EXPECT_EQ(pane->Bytes(), "abc\n\x1b[32mdef\x1b[m\n");

    pane->Clear();
    EXPECT_FALSE(pane->IsEdited());
    EXPECT_TRUE(pane->hasFocus());
    // Tab types a tab rather than leaving the pane.
    QTest::keyClick(pane.get(), Qt::Key_Tab);
    ASSERT_TRUE(pane->IsEdited());
    EXPECT_EQ(pane->Editor()->toPlainText(), QStringLiteral("\t"));
    pane->Clear();
    EXPECT_TRUE(pane->Editor()->toPlainText().isEmpty());
    EXPECT_TRUE(pane->Bytes().empty());
    EXPECT_EQ(pane->ScreenLineCount(), 0);
}

// What Save writes for a pane, piece by piece as it is handed over; "<error>"
// and the error when the text cannot be encoded.
static QByteArray SavedBytes(const OutputPane* pane, QString* error,
                             kelvane::SavedBreaks breaks = kelvane::SavedBreaks::AsCollected) {
    QByteArray saved;
    error->clear();
    if (!pane->WriteSaveBytes(
            [&saved](std::string_view piece) {
                saved.append(piece.data(), qsizetype(piece.size()));
            },
            breaks, error))
        return "<error>";
    return saved;
}

TEST(OutputPaneTest, SavingKeepsBytesOrEncodesTheEditedText) {
    // Unedited: the bytes as they came, invalid ones and CR LF included.
    auto pane = MakePane();
    static const char kRaw[] = "ok\r\nbad \xff\xfe\0 end\rx";
    const std::string raw(kRaw, sizeof kRaw - 1);
    pane->AppendBytes(raw);
    QString error;
    EXPECT_EQ(SavedBytes(pane.get(), &error), QByteArray::fromStdString(raw));
    EXPECT_EQ(SavedBytes(pane.get(), &error, kelvane::SavedBreaks::CrLf),
              QByteArray("ok\r\nbad \xff\xfe\0 end\r\nx", 18));
    EXPECT_TRUE(error.isEmpty());

    // Edited Shift_JIS: saved in Shift_JIS.
    auto sjis = MakePane(900, 300);
    sjis->AppendBytes(Sv(Encode("windows-31j", kJapanese)));
    ASSERT_EQ(sjis->EffectiveCharset(), Charset::ShiftJis);
    sjis->setFocus();
    sjis->SetSelection(0, 0);
    QTest::sendKeyEvent(QTest::Click, sjis.get(), Qt::Key_unknown, QStringLiteral("新"), {});
    ASSERT_TRUE(sjis->IsEdited());
    EXPECT_EQ(SavedBytes(sjis.get(), &error), Encode("windows-31j", u'新' + kJapanese));
    EXPECT_TRUE(error.isEmpty());

    // A character Shift_JIS cannot hold is named with its line.
    QApplication::clipboard()->setText(QStringLiteral("é"));
    QTest::keyClick(sjis->Editor(), Qt::Key_Down);
    QTest::keyClick(sjis->Editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(SavedBytes(sjis.get(), &error), "<error>");
    EXPECT_TRUE(error.contains(QStringLiteral("2 行目"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("é")));
}

// ---- what a user sees --------------------------------------------------------

// Renders gcc-like coloured output, Shift_JIS text and a long line; the
// picture goes to KELVANE_PANE_SHOT when set, to be looked at.
TEST(OutputPaneTest, DrawsColouredJapaneseAndWrappedText) {
    auto pane = MakePane(520, 260);
    pane->AppendBytes(
        "\x1b[01m\x1b[Kmain.c:\x1b[m\x1b[K In function '\x1b[01m\x1b[Kmain\x1b[m\x1b[K':\n"
        "\x1b[01m\x1b[Kmain.c:3:5:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror: \x1b[m\x1b[K'x' undeclared\n"
        "\x1b[01m\x1b[Kmain.c:4:9:\x1b[m\x1b[K \x1b[01;35m\x1b[Kwarning: \x1b[m\x1b[Kunused\n"
        "\ttab\tstops\there\n");
    std::string longLine;
    for (int i = 0; i < 300; ++i)
        longLine += std::to_string(i % 10);
    pane->AppendBytes(longLine + "\n");
    auto sjis = MakePane(520, 160);
    sjis->AppendBytes(Sv(Encode("windows-31j", kJapanese)));
    ASSERT_EQ(sjis->EffectiveCharset(), Charset::ShiftJis);

    pane->setFocus();
    pane->SetSelection(0, 0);
    ASSERT_TRUE(pane->FindNext(QStringLiteral("undeclared")));
    const QImage image = pane->grab().toImage();
    const QImage japanese = sjis->grab().toImage();
    if (const QByteArray path = qgetenv("KELVANE_PANE_SHOT"); !path.isEmpty()) {
        image.save(QString::fromLocal8Bit(path) + QStringLiteral("-sgr.png"));
        japanese.save(QString::fromLocal8Bit(path) + QStringLiteral("-sjis.png"));
    }
    // The error word is drawn in red on the second row and nowhere above it.
    const auto redOnRow = [&](int row) {
        for (int y = row * pane->RowHeight(); y < (row + 1) * pane->RowHeight(); ++y) {
            for (int x = 0; x < pane->viewport()->width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(redOnRow(0));
    EXPECT_TRUE(redOnRow(1));
    EXPECT_EQ(RowText(*pane, 4) + RowText(*pane, 5) + RowText(*pane, 6),
              QString::fromStdString(longLine).left(RowText(*pane, 4).size() * 3));
}

// A click below the text puts the caret at the end of the text, whatever the
// charset and however the last line ends.
TEST(OutputPaneTest, ClickBelowTheTextPutsTheCaretAtItsEnd) {
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea\n\x83\x65\x83\x4c\x83\x58\x83\x67\nabc\n";
    for (const std::string& text :
         {std::string("one\ntwo\nthree\n"), std::string("one\ntwo"), sjis}) {
        auto pane = MakePane(400, 300);
        pane->AppendBytes(text);
        pane->setFocus();
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, QPoint(200, 250));
        EXPECT_EQ(pane->CaretPosition(), int64_t(text.size())) << text;
    }
}
