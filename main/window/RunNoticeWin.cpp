// The notification as the message of an icon in the system tray, shown for the message and
// removed a while later.
#include "RunNotice.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <QtWidgets/qtwidgetsglobal.h>
#if QT_CONFIG(systemtrayicon)
#include <QSystemTrayIcon>
#endif

bool RunNotice::Show(const QString& summary, const QString& body) {
#if QT_CONFIG(systemtrayicon)
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    const QIcon icon =
        m_window->windowIcon().isNull() ? QApplication::windowIcon() : m_window->windowIcon();
    auto* tray = new QSystemTrayIcon(icon, this);
    tray->show();
    tray->showMessage(summary, body, QSystemTrayIcon::Information, 10000);
    QTimer::singleShot(15000, tray, &QObject::deleteLater);
    return true;
#else
    Q_UNUSED(summary);
    Q_UNUSED(body);
    return false;
#endif
}
