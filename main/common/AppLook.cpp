/*
 * Sets the application's fonts and style and places its dialogs. SetUpApplicationLook registers
 * the font substitutions, sets the window font and stacks two proxy styles: FocusRimStyle outside,
 * MenuFitStyle inside, the base style at the bottom. Each proxy lets the style below do its work
 * first and then widens the result or paints over it.
 */
#include "AppLook.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QWidget>

QSize MenuFitStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                     const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // An item of 120 x 20 becomes 140 x 20; separators keep their size.
        if (item && item->menuItemType != QStyleOptionMenuItem::Separator)
            result.rwidth() += result.height();
    }
    return result;
}

namespace {

void DrawFocusRim(const QStyleOption* option, QPainter* painter) {
    if (!(option->state & QStyle::State_HasFocus))
        return;
    // The painter belongs to the caller and goes on being used, so its pen, brush and hints are
    // restored.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(option->palette.highlight().color(), 2));
    painter->setBrush(Qt::NoBrush);
    // A 2 pixel pen reaches 1 pixel to either side of its line. Inset by 1, the rim of a 100 x 30
    // control runs from 1,1 to 99,29 and stays wholly inside it.
    painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
    painter->restore();
}

} // namespace

void FocusRimStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    // Buttons, and the frame of a text edit (an edited result pane).
    if (element == CE_PushButton ||
        (element == CE_ShapedFrame && qobject_cast<const QAbstractScrollArea*>(widget)))
        DrawFocusRim(option, painter);
}

void FocusRimStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
    // The base draws first, or it would paint over the rim.
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ToolButton)
        DrawFocusRim(option, painter);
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

// Needs the QApplication to exist. The base style is handed on by name, not by pointer: setStyle
// deletes the old style object, while the proxy creates its own from the name.
void SetUpApplicationLook() {
    SubstituteWindowsFaceNames();
    QApplication::setFont(WindowFont());
    // Over the style in use (the platform's, or one chosen with -style).
    QApplication::setStyle(new FocusRimStyle(new MenuFitStyle(QApplication::style()->name())));
}

// Call this before the dialog is shown, as setWindowFlags hides a visible window.
void SetDialogFrame(QWidget* dialog, bool withClose) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (withClose)
        flags |= Qt::WindowCloseButtonHint;
    dialog->setWindowFlags(flags);
}

void CentreOnScreen(QWidget* window, ScreenArea area) {
    const QScreen* screen = window->isVisible() ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen the window stays where it is.
    if (!screen)
        return;
    // The frame includes the title bar, and move() places the frame's corner, so the two agree.
    QRect frame = window->frameGeometry();
    frame.moveCenter(area == ScreenArea::Whole ? screen->geometry().center()
                                               : screen->availableGeometry().center());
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
