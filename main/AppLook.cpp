#include "AppLook.h"

#include "PaneText.h"

#include <QApplication>
#include <QStyleOptionMenuItem>

QSize MenuFitStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                     const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->menuItemType != QStyleOptionMenuItem::Separator)
            result.rwidth() += result.height();
    }
    return result;
}

QFont WindowFont() {
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPixelSize(15);
    return font;
}

void SetUpApplicationLook() {
    SubstituteWindowsFaceNames();
    QApplication::setFont(WindowFont());
    // Over the style in use (the platform's, or one chosen with -style).
    QApplication::setStyle(new MenuFitStyle(QApplication::style()->name()));
}
