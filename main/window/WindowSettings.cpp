/*
 * Moves the window's settings from the settings object into the widgets and back. Loading applies
 * the font, then the size before the state, then the checked targets, and hands the pane height
 * back to the caller instead of applying it. Storing changes only fields of the object; writing
 * them out is left to the object. Errors gathered there are shown in a separate step.
 */
#include "WindowSettings.h"

#include "AppLook.h"
#include "Messages.h"
#include "NarrowText.h"
#include "OutputPane.h"

#include "KelvaneRegs.h"

#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

namespace {

// A stored size no larger than the screen's available area.
QSize FitToScreen(QSize size) {
    // Without a screen the size is kept; otherwise 3000 by 500 on a 1920 by 1040 area becomes 1920
    // by 500.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    return size;
}

// 0, 1 or 2: which of the three items is checked (the first when none is).
int CheckedTarget(const std::array<QAction*, 3>& items) {
    return items[1]->isChecked() ? 1 : items[2]->isChecked() ? 2 : 0;
}

} // namespace

int LoadWindowSettings(const TKelvaneReg& reg, const WindowSettingsWidgets& w) {
    QFont paneFont = PaneFont(FromNarrow(reg.FontName));
    if (reg.FontSize > 0)
        paneFont.setPointSize(reg.FontSize);
    w.stdOut->setFont(paneFont);
    w.stdErr->setFont(paneFont);

    int paneHeight = 0;
    // A negative state means no stored window: width, height and pane height are ignored and 0 is
    // returned.
    if (reg.WindowState < 0) {
        w.window->setWindowState(Qt::WindowNoState);
    } else {
        // Qt drops a maximised state on a later resize, so the stored size
        // goes in first and becomes the normal size behind the state.
        if (reg.Width > 0 || reg.Height > 0)
            w.window->resize(FitToScreen(QSize(reg.Width > 0 ? reg.Width : w.window->width(),
                                               reg.Height > 0 ? reg.Height : w.window->height())));
        if (reg.PaneHeight > 0)
            paneHeight = reg.PaneHeight;
        switch (reg.WindowState) {
        case 1:
            w.window->setWindowState(Qt::WindowMinimized);
            break;
        case 2:
            w.window->setWindowState(Qt::WindowMaximized);
            break;
        default:
            w.window->setWindowState(Qt::WindowNoState);
            break;
        }
    }

    // The range check guards the array index; a value outside 0 to 2 leaves the items as they are.
    if (reg.SaveTarget >= 0 && reg.SaveTarget <= 2)
        w.saveItems[size_t(reg.SaveTarget)]->setChecked(true);
    if (reg.PrintTarget >= 0 && reg.PrintTarget <= 2)
        w.printItems[size_t(reg.PrintTarget)]->setChecked(true);
    return paneHeight;
}

void StoreWindowSettings(TKelvaneReg& reg, const WindowSettingsWidgets& w) {
    const Qt::WindowStates state = w.window->windowState();
    // A minimised or maximised window does not have its normal size, so the object then keeps the
    // sizes it already holds.
    if (!(state & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        reg.Width = w.window->width();
        reg.Height = w.window->height();
        reg.PaneHeight = w.stdErr->height();
    }
    if (state & Qt::WindowMinimized)
        reg.WindowState = 1;
    else if (state & Qt::WindowMaximized)
        reg.WindowState = 2;
    else
        reg.WindowState = 0;
    reg.SaveTarget = CheckedTarget(w.saveItems);
    reg.PrintTarget = CheckedTarget(w.printItems);
}

void ReportSettingsErrors(TKelvaneReg& reg) {
    // Taking the errors empties them, so a second call shows no box for the same ones.
    const std::string errors = reg.TakeErrors();
    if (!errors.empty())
        ShowErrorBox(QStringLiteral("設定ファイルを読み書きできません\n") + FromNarrow(errors));
}
