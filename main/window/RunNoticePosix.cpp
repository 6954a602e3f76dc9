// The notification through the freedesktop notification service on the session bus (which
// may start the service on demand). The call is sent without waiting for its answer: a
// desktop without the service, or without a session bus, costs nothing.
#include "RunNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

bool RunNotice::Show(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The body is taken as markup by some servers: the command's <, > and & stay text.
    call << QStringLiteral("Kelvane") << uint(0) << QStringLiteral("kelvane") << summary
         << body.toHtmlEscaped() << QStringList() << QVariantMap() << int(-1);
    return bus.send(call);
}
