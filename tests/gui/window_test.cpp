// What the main window shows: its size on the screen, its caption, the
// captions of its menus and their entries, the About box's place and the
// fonts that stand in for the Windows face names.
#include "About.h"
#include "AppLook.h"
#include "GuiTestSupport.h"
#include "KelvaneRegs.h"
#include "RegFileStore.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QWindow>

namespace {

// A settings file whose options hold the window size width x height, in the
// normal state, with a pane height of 80.
QByteArray Options(int width, int height) {
    return "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Halvern\\Kelvane\\1.0\\Options]\r\n"
           "\"Tool\"=\"\"\r\n\"Editor\"=\"\"\r\n\"FontName\"=\"DejaVu Sans Mono\"\r\n"
           "\"FontSize\"=dword:0000000b\r\n\"CharSet\"=dword:00000080\r\n"
           "\"State\"=dword:00000000\r\n" +
           QStringLiteral("\"Width\"=dword:%1\r\n\"Height\"=dword:%2\r\n")
               .arg(width, 8, 16, QChar(u'0'))
               .arg(height, 8, 16, QChar(u'0'))
               .toLatin1() +
           "\"Pane\"=dword:00000050\r\n\"SaveTarget\"=dword:00000000\r\n"
           "\"PrintTarget\"=dword:00000000\r\n";
}

// A paint device that records the texts drawn on it and nothing else.
class TextRecorder final : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QStringList& texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 2000 * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    struct Engine final : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return User; }
        QStringList texts;
    };
    mutable Engine m_engine;
};

// A caption as a menu shows it: "&x" is x with its access key, "&&" is "&".
QString Shown(const QString& caption) {
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        shown += caption[i];
    }
    return shown;
}

// The captions of menu's entries that were not drawn whole. A caption is
// drawn in pieces (by script, the access key apart), one after the other.
QStringList CutCaptions(QMenu* menu) {
    menu->adjustSize();
    TextRecorder recorder;
    menu->render(&recorder);
    const QString drawn = recorder.texts().join(QString());
    QStringList cut;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        const QString caption = Shown(a->text());
        if (!drawn.contains(caption))
            cut << caption;
    }
    return cut;
}

// Where the ink of one character lies: the mean column of its upper and
// of its lower quarter, as parts of the drawn width.
struct Ink {
    double top = 0;
    double bottom = 0;
};

Ink InkOf(const QFont& font, QChar c) {
    QFont big = font;
    big.setPixelSize(96);
    QImage image(160, 160, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(big);
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignCenter, QString(c));
    }
    int left = image.width();
    int right = -1;
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                first = first < 0 ? y : first;
                last = y;
            }
    if (right < 0)
        return {};
    const int quarter = std::max(1, (last - first + 1) / 4);
    auto meanColumn = [&](int from, int to) {
        double sum = 0;
        int n = 0;
        for (int y = from; y < to; ++y)
            for (int x = left; x <= right; ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    sum += x;
                    ++n;
                }
        return n ? (sum / n - left) / std::max(1, right - left) : 0.0;
    };
    return {meanColumn(first, first + quarter), meanColumn(last + 1 - quarter, last + 1)};
}

// A backslash runs from the upper left to the lower right; a yen sign's
// arms and stem stand around its middle.
bool DrawsABackslash(const QFont& font) {
    const Ink ink = InkOf(font, u'\\');
    return ink.bottom - ink.top > 0.4;
}

} // namespace

class WindowTest : public GuiTest {};

TEST_F(WindowTest, StoredSizeLargerThanTheScreenIsFitted) {
    writeSettings(Options(0x1000, 0x100000));
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    {
        auto form = makeForm();
        const MainWidgets w(form.get());
        form->show();
        QTest::qWait(20);
        EXPECT_LE(form->width(), room.width());
        EXPECT_LE(form->height(), room.height());
        EXPECT_EQ(w.StdErr->height(), 80);
        form->close();
    }
    // The value written back is the fitted one.
    TKelvaneReg stored(
        std::make_unique<RegFileStore>(std::filesystem::path(settingsPath().toStdString())));
    EXPECT_LE(stored.Width, room.width());
    EXPECT_LE(stored.Height, room.height());
    EXPECT_GT(stored.Height, 0);
    stored.discard();

    // A size that fits stays as it was.
    writeSettings(Options(500, 300));
    auto form = makeForm();
    EXPECT_EQ(form->size(), QSize(500, 300));
}

TEST_F(WindowTest, CaptionShowsTheCommandAsItIs) {
    auto form = makeForm();
    form->show();
    const QString templates[] = {"echo [*] done", "[*]", "a[*][*]b", "x [*"};
    for (const QString& tpl : templates) {
        SCOPED_TRACE(tpl.toStdString());
        form->Compose().ActiveCmd = tpl;
        form->Compose().ActiveCmdIndex = -1;
        form->Compose().UpdateCaption();
        ASSERT_NE(form->windowHandle(), nullptr);
        EXPECT_EQ(form->windowHandle()->title(), tpl);
    }
    // A registered command's title too.
    form->KelvaneReg()->ToolTitles = {"Build [*]"};
    form->KelvaneReg()->ToolCmds = {"make"};
    form->Compose().WMCommand(200);
    EXPECT_EQ(form->windowHandle()->title(), "Build [*]");
    form->close();
}

TEST_F(WindowTest, MenuEntriesShowTheirTextAsItIs) {
    auto form = makeForm();
    const MainWidgets w(form.get());
    TKelvaneReg& reg = *form->KelvaneReg();
    const QStringList texts = {"make 2>&1", "a && b", "&x", "R&D | tee log"};
    for (const QString& t : texts) {
        reg.AddRecent(t.toStdString());
        reg.ToolTitles.push_back(t.toStdString());
        reg.ToolCmds.push_back("cmd");
    }
    form->Compose().RebuildRecentMenu();
    form->Compose().RebuildToolMenu();
    QStringList recent;
    QStringList tools;
    for (QAction* a : w.RecentArgItem->actions())
        if (a->isVisible())
            recent << Shown(a->text());
    for (QAction* a : w.ToolItem->actions())
        if (a->isVisible())
            tools << Shown(a->text());
    QStringList newestFirst(texts.rbegin(), texts.rend());
    EXPECT_EQ(recent, newestFirst);
    EXPECT_EQ(tools, texts);
    // Choosing an entry still uses the stored text.
    w.BlueBtn->click(); // edit mode: the entry only fills the line
    w.RecentArgItem->actions().last()->trigger();
    EXPECT_EQ(w.Cmdline->text(), "make 2>&1");
}

TEST_F(WindowTest, EveryMenuCaptionIsShownWhole) {
    // The program's own font and style, restored afterwards for other tests.
    const QFont savedFont = QApplication::font();
    const QString savedStyle = QApplication::style()->name();
    SetUpApplicationLook();
    {
        auto form = makeForm();
        TKelvaneReg& reg = *form->KelvaneReg();
        reg.AddRecent("make 2>&1 | tee build.log");
        reg.ToolTitles.push_back("タグジャンプエディタ設定の確認");
        reg.ToolCmds.push_back("cmd");
        form->show();
        const MainWidgets w(form.get());
        form->Compose().RebuildRecentMenu();
        form->Compose().RebuildToolMenu();
        QList<QMenu*> menus = {w.FileMenu,      w.EditItem, w.ToolMenu,       w.HelpMenu,
                               w.RecentArgItem, w.ToolItem, w.SaveTargetItem, w.PrtTargetItem};
        menus << form->findChild<QMenu*>(QStringLiteral("AreaPopup"));
        for (QMenu* menu : menus) {
            ASSERT_NE(menu, nullptr);
            SCOPED_TRACE(menu->title().toStdString());
            EXPECT_EQ(CutCaptions(menu), QStringList());
        }
        form->close();
    }
    QApplication::setStyle(QStyleFactory::create(savedStyle));
    QApplication::setFont(savedFont);
}

TEST_F(WindowTest, AboutBoxIsCentredOnTheScreen) {
    auto form = makeForm();
    const MainWidgets w(form.get());
    TAboutDlg about(form.get());
    TKelvaneForm::Forms forms;
    forms.AboutDlg = &about;
    form->SetForms(forms);
    form->show();
    form->move(0, 0);
    QRect frame;
    WhenModal([&](QWidget* dialog) {
        EXPECT_EQ(dialog, &about);
        frame = dialog->frameGeometry();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    w.AboutItem->trigger();
    const QPoint centre = form->screen()->geometry().center();
    EXPECT_LE((frame.center() - centre).manhattanLength(), 2)
        << frame.center().x() << "," << frame.center().y();
    EXPECT_EQ(about.size(), QSize(387, 146));
    form->close();
}

TEST(StandInFonts, DrawABackslashAndJapanese) {
    SubstituteWindowsFaceNames();
    // The method tells the two glyphs apart.
    const QFont reference(QStringLiteral("DejaVu Sans Mono"));
    ASSERT_EQ(QFontInfo(reference).family(), "DejaVu Sans Mono");
    EXPECT_TRUE(DrawsABackslash(reference));
    const Ink yen = InkOf(reference, QChar(0xA5));
    EXPECT_LT(std::abs(yen.bottom - yen.top), 0.2) << "a yen sign is upright";

    for (const QString& face :
         {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("ＭＳ Ｐゴシック")}) {
        SCOPED_TRACE(face.toStdString());
        const QFont font(face);
        const QString family = QFontInfo(font).family();
        EXPECT_TRUE(DrawsABackslash(font)) << family.toStdString();
        // Japanese comes from the stand-in itself, not from a fallback.
        const QFontMetrics metrics(font);
        EXPECT_TRUE(metrics.inFont(QChar(0x6F22))) << family.toStdString(); // 漢
        EXPECT_TRUE(metrics.inFont(QChar(0x30AB))) << family.toStdString(); // カ
    }
    // The pane font keeps Latin text in fixed columns.
    const QFontMetricsF pane{QFont(QStringLiteral("ＭＳ ゴシック"))};
    EXPECT_EQ(pane.horizontalAdvance(u'i'), pane.horizontalAdvance(u'M'));
    EXPECT_EQ(pane.horizontalAdvance(u'\\'), pane.horizontalAdvance(u'M'));
}

// A face that cannot be found (one not installed, or a name that a code page
// garbled) still gives the panes fixed columns and Japanese; a face that is
// there is taken as it is.
TEST(StandInFonts, PaneFontFallsBackToAFixedPitchFace) {
    SubstituteWindowsFaceNames();
    const QString garbled =
        QString::fromLatin1("\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e");
    for (const QString& face :
         {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("No Such Face"), garbled}) {
        SCOPED_TRACE(face.toStdString());
        const QFont font = PaneFont(face);
        const QString family = QFontInfo(font).family();
        const QFontMetricsF metrics(font);
        EXPECT_EQ(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'M'))
            << family.toStdString();
        EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x6F22))) << family.toStdString(); // 漢
    }
    EXPECT_EQ(QFontInfo(PaneFont(QStringLiteral("DejaVu Sans"))).family(), "DejaVu Sans");
}
