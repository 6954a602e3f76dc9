// The notification through the freedesktop notification service on the session bus (which
// may start the service on demand). The call is sent without waiting for its answer: a
// desktop without the service, or without a session bus, costs nothing.
#include "RunNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

// The body is taken as markup by some servers and as plain text by others: only <, > and &
// are escaped, which both show as the command wrote them (an escaped quote would stand as
// "&quot;" where the server shows text).
static QString MarkupText(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else
            escaped += c;
    }
    return escaped;
}

bool RunNotice::Show(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Kelvane") << uint(0) << QStringLiteral("kelvane") << summary
         << MarkupText(body) << QStringList() << QVariantMap() << int(-1);
    return bus.send(call);
}
