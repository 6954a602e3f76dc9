// The program's look: the stand-in fonts for the Windows face names, the
// window font, a style whose menus show every caption whole, and the frame
// and placement the dialogs share.
#pragma once

#include <QProxyStyle>

class QWidget;

// The base style draws a menu item's check column as wide as about four
// fifths of the item's height but sizes the item with a fixed column, so a
// tall font (the Japanese window font) gets its captions cut with "…". The
// item is made wider by its height, which covers the column drawn.
class MenuFitStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

// Buttons and text edits that have the keyboard focus show it by a rim in
// the highlight colour, whatever the base style draws (some draw nothing, or
// the same frame as for the default button).
class FocusRimStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
};

// The Windows face names the settings and the design use, mapped to the
// installed Japanese fonts (the first fixed pitch, the second proportional)
// whose backslash is a backslash.
void SubstituteWindowsFaceNames();

// The window font of every form: "ＭＳ Ｐゴシック", 15 pixels.
QFont WindowFont();

// The result panes' font for a face name from the settings. A face that is
// not installed (or a name that the ANSI code page garbled) gives way to the
// stand-ins of "ＭＳ ゴシック", then to any fixed-pitch face: never to the
// system's proportional default.
QFont PaneFont(const QString& family);

// Applies the stand-in fonts, the window font, MenuFitStyle and
// FocusRimStyle to the application.
void SetUpApplicationLook();

// A dialog's frame: a title bar, with a close button unless withClose is
// false, and none of the other buttons a window system may add (help,
// minimise, maximise).
void SetDialogFrame(QWidget* dialog, bool withClose = true);

// Which part of the screen a window is centred on.
enum class ScreenArea {
    Whole,    // the whole screen
    Available // the screen less the panels the desktop keeps for itself
};
// Centres window's frame on the screen it is on (the primary screen before
// it is shown).
void CentreOnScreen(QWidget* window, ScreenArea area);
