/*
 * Builds the application title and sends every message box through ShowBox, which either calls the
 * installed hook or blocks in a modal box until it is closed.
 */
#include "Messages.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

// "/opt/TOOL.v2.bin" gives "Tool"; a name that begins with a dot gives an empty title.
QString ApplicationTitle(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

namespace {
MessageHook g_hook;

void ShowBox(const QString& kind, QMessageBox::Icon icon, const QString& caption,
             const QString& text) {
    if (g_hook) {
        g_hook(kind, text);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
} // namespace

// An empty hook brings the real boxes back.
void SetMessageHook(MessageHook hook) {
    g_hook = std::move(hook);
}

void ShowMessage(const QString& text) {
    ShowBox(QStringLiteral("notice"), QMessageBox::NoIcon, QApplication::applicationName(), text);
}

void ShowPlainBox(const QString& text) {
    ShowBox(QStringLiteral("plain"), QMessageBox::NoIcon, QString(), text);
}

QString ErrorBoxText(const QString& message) {
    // Compared by character code: "Not found" gets a full stop, "Disk full!" stays as it is
    // because "!" sorts before ".".
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void ShowErrorBox(const QString& message) {
    ShowBox(QStringLiteral("error"), QMessageBox::Critical, QApplication::applicationName(),
            ErrorBoxText(message));
}

namespace {
int g_beeps = 0;
}

// The type is ignored: each one sounds the same beep.
void MessageBeep(BeepType) {
    ++g_beeps;
    QApplication::beep();
}

int BeepCount() {
    return g_beeps;
}
