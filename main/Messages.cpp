/*
 * Turns messages into exceptions, modal boxes and beeps. RaiseError only throws; showing the text
 * is left to whoever catches it, while the box functions block until the user closes them.
 */
#include "Messages.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

void RaiseError(const QString& message) {
    throw ERaiseError(message);
}

QString ApplicationTitle(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    // "KELVANE.v2.exe" becomes "Kelvane"; the first character keeps its case.
    return name.left(1) + name.mid(1).toLower();
}

void ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

QString ErrorBoxText(const QString& message) {
    // Compares character codes: a final letter or kana gains a full stop, while "!" and "." sort
    // too low and stay unchanged.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void ShowErrorBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), ErrorBoxText(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

namespace {
int g_beeps = 0;
}

void MessageBeep(BeepType) {
    // Counts calls, whether or not a sound is heard.
    ++g_beeps;
    QApplication::beep();
}

int BeepCount() {
    return g_beeps;
}
