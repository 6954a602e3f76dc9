// Message boxes and error reporting shared by every form.
#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

class QWidget;

// The error that RaiseError throws: the operation ends there and the
// application's top-level handler shows the message.
class ERaiseError : public std::runtime_error {
public:
    explicit ERaiseError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

[[noreturn]] void RaiseError(const QString& message);

// The program file's name without folder and without everything from its
// first "." on, every character after the first in lower case.
QString ApplicationTitle(const QString& programPath);

// The application's title as caption, one OK button.
void ShowMessage(const QString& text);

// The top-level error box: a "." is added when the message's last character
// sorts after ".".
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
