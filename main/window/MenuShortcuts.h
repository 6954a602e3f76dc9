// The menus' key combinations win over the edit controls' own bindings
// (Ctrl+E, Ctrl+K, ...) anywhere in the window: a menu shortcut pressed
// there first brings the menus up to date, as when they open, and the key of
// a disabled item is consumed and does nothing. It watches the application's
// key events and touches only the menus it is handed.
#pragma once

#include <QList>
#include <QObject>

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

class MenuShortcuts final : public QObject {
public:
    // menus: searched for the shortcut, with their submenus; refreshed: the
    // menus whose opening handlers set what their items enable.
    MenuShortcuts(QWidget* window, QList<QMenu*> menus, QList<QMenu*> refreshed);
    // Runs the opening handlers of the refreshed menus.
    void RefreshMenuStates();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The menu action whose key combination event is, or none.
    QAction* MenuShortcut(const QKeyEvent* event) const;

    QWidget* m_window;
    QList<QMenu*> m_menus;
    QList<QMenu*> m_refreshed;
};
