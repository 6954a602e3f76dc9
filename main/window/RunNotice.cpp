/*
 * Adds a checkable menu item, on from the start, and decides when a run's end is told; RunEnded
 * asks Due first and reaches the platform's Show only when that agrees.
 */
#include "RunNotice.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

RunNotice::RunNotice(QWidget* window, QMenu* menu, QAction* before) : m_window(window) {
    m_item = new QAction(QStringLiteral("長い実行の終了を通知(&W)"), window);
    m_item->setObjectName(QStringLiteral("RunNoticeItem"));
    m_item->setCheckable(true);
    m_item->setChecked(true);
    menu->insertAction(before, m_item);
}

bool RunNotice::IsEnabled() const {
    return m_item->isChecked();
}

void RunNotice::SetEnabled(bool enabled) {
    m_item->setChecked(enabled);
}

qint64 RunNotice::AfterMs() {
    bool ok = false;
    const qint64 ms = qEnvironmentVariable("KELVANE_NOTIFY_AFTER_MS").toLongLong(&ok);
    // Unset or non-numeric text leaves ok false and a negative number is refused, so each gives
    // 10000; "0" is accepted.
    return ok && ms >= 0 ? ms : kDefaultAfterMs;
}

bool RunNotice::Due(qint64 elapsedMs) const {
    return IsEnabled() && elapsedMs > AfterMs() && !m_window->isActiveWindow();
}

bool RunNotice::RunEnded(const QString& command, const QString& outcome, qint64 elapsedMs) {
    if (!Due(elapsedMs))
        return false;
    return Show(QStringLiteral("実行が終わりました"), command + u'\n' + outcome);
}
