// A word when a long run ends: a run that took longer than a threshold (10 s; the
// environment variable KELVANE_NOTIFY_AFTER_MS sets another, for tests) and ends while the
// window is not the active one gives a desktop notification with the command and its
// outcome. The window's request for attention after a run is the window's own. The Tools
// menu's item turns it on and off; the window keeps that in the settings. Each system's half
// shows the notification: RunNoticePosix.cpp (the notification service on the session bus),
// RunNoticeWin.cpp (the message of an icon in the system tray).
#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QWidget;

class RunNotice final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kDefaultAfterMs = 10000;

    // The item is added to menu before `before` (at its end when none).
    RunNotice(QWidget* window, QMenu* menu, QAction* before);

    QAction* Item() const { return m_item; }
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    // How long a run must have taken.
    static qint64 AfterMs();

    // Whether a run that took elapsedMs and ends now is told: on, longer than AfterMs(), and
    // the window is not the active one.
    bool Due(qint64 elapsedMs) const;
    // A run of command ended with outcome after elapsedMs: true when the notification went out.
    bool RunEnded(const QString& command, const QString& outcome, qint64 elapsedMs);

private:
    // The system's half: shows summary and body; true when it could be handed on.
    bool Show(const QString& summary, const QString& body);

    QWidget* m_window;
    QAction* m_item;
};
