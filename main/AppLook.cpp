/*
 * Registers substitute faces for two Japanese fonts, builds the fonts that name them, widens menu
 * items through a proxy style, and sets window frames and positions. SetUpApplicationLook applies
 * the font and style parts to the whole application, so a QApplication must exist by then. The
 * substitutions are registered once per process, whichever caller comes first.
 */
#include "AppLook.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QWidget>

QSize MenuFitStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                     const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // An item of 100 x 20 becomes 120 x 20; separators keep the base size.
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

QFont PaneFont(const QString& family) {
    QFont font(family);
    font.setFamilies({family, QStringLiteral("ＭＳ ゴシック")});
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

void SetUpApplicationLook() {
    SubstituteWindowsFaceNames();
    QApplication::setFont(WindowFont());
    // Over the style in use (the platform's, or one chosen with -style).
    QApplication::setStyle(new MenuFitStyle(QApplication::style()->name()));
}

void SetDialogFrame(QWidget* dialog, bool withClose) {
    // CustomizeWindowHint drops the default title bar buttons, so a close button appears only when
    // asked for.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (withClose)
        flags |= Qt::WindowCloseButtonHint;
    // Changing the flags hides a visible widget, so call this before showing the dialog.
    dialog->setWindowFlags(flags);
}

void CentreOnScreen(QWidget* window, ScreenArea area) {
    // A window not yet shown is centred on the primary screen.
    const QScreen* screen = window->isVisible() ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(area == ScreenArea::Whole ? screen->geometry().center()
                                               : screen->availableGeometry().center());
    // move() places the frame's corner, not the client area's: a 400-wide frame on a 1920-wide
    // screen at x 0 lands at x 760.
    window->move(frame.topLeft());
}

void SubstituteWindowsFaceNames() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Only fonts that draw U+005C as a backslash: the IPA fonts draw a yen sign.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"),
                               {QStringLiteral("VL Gothic"),
                                QStringLiteral("Noto Sans Mono CJK JP"),
                                QStringLiteral("Monospace")});
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP"),
                                QStringLiteral("Sans Serif")});
}
