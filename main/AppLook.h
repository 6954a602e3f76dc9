// The program's look: the stand-in fonts for the Windows face names, the
// window font, and a style whose menus show every caption whole.
#pragma once

#include <QProxyStyle>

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

// The window font of every form: "ＭＳ Ｐゴシック", 15 pixels.
QFont WindowFont();

// Applies the stand-in fonts, the window font and MenuFitStyle to the
// application.
void SetUpApplicationLook();
