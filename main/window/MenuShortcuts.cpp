/*
 * Filters the application's key events in two stages. The ShortcutOverride that Qt sends ahead of
 * a key press refreshes the menus, so an action's enabled state is current when Qt decides whether
 * its shortcut fires. A KeyPress that still arrives for a disabled action is swallowed.
 */
#include "MenuShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

MenuShortcuts::MenuShortcuts(QWidget* window, QList<QMenu*> menus, QList<QMenu*> refreshed)
    : m_window(window), m_menus(std::move(menus)), m_refreshed(std::move(refreshed)) {
    qApp->installEventFilter(this);
}

void MenuShortcuts::RefreshMenuStates() {
    for (QMenu* menu : m_refreshed)
        Q_EMIT menu->aboutToShow();
}

// Partial matches do not count. Submenus are searched one level deep, and the first match in menu
// order wins.
QAction* MenuShortcuts::MenuShortcut(const QKeyEvent* event) const {
    const QKeySequence pressed(event->keyCombination());
    for (QMenu* menu : m_menus) {
        for (QAction* a : menu->actions()) {
            if (!a->shortcut().isEmpty() &&
                a->shortcut().matches(pressed) == QKeySequence::ExactMatch)
                return a;
            if (QMenu* sub = a->menu()) {
                for (QAction* b : sub->actions())
                    if (!b->shortcut().isEmpty() &&
                        b->shortcut().matches(pressed) == QKeySequence::ExactMatch)
                        return b;
            }
        }
    }
    return nullptr;
}

bool MenuShortcuts::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    // An application-wide filter also sees other windows' keys and receivers that are not widgets;
    // both pass through.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    QAction* action = MenuShortcut(static_cast<QKeyEvent*>(event));
    if (!action)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        RefreshMenuStates();
        return true; // not accepted: the shortcut map gets the key
    }
    return !action->isEnabled(); // KeyPress of a disabled item's shortcut
}
