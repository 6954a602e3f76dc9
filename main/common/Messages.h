// Message boxes and error reporting shared by every form.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// The program file's name without folder and without everything from its
// first "." on, every character after the first in lower case.
QString ApplicationTitle(const QString& programPath);

// The application's title as caption, one OK button.
void ShowMessage(const QString& text);

// The error box, shown where an operation fails: a "." is added when the
// message's last character sorts after ".".
QString ErrorBoxText(const QString& message);
void ShowErrorBox(const QString& message);

// A box without a caption of its own and without an icon ("Spawn Error #n").
void ShowPlainBox(const QString& text);

// Every box above goes through one place; tests replace the modal box with
// a recorder. kind: "notice", "error" or "plain".
using MessageHook = std::function<void(const QString& kind, const QString& text)>;
void SetMessageHook(MessageHook hook);

enum class BeepType { Exclamation = 0x30, Information = 0x40 };
void MessageBeep(BeepType type);
int BeepCount(); // beeps sounded so far, for tests
