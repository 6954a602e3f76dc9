// Text in the system's narrow encoding: the form in which the settings, the
// command lines and the core's functions take and give text.
#pragma once

#include <QString>
#include <string>

inline std::string ToNarrow(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

inline QString FromNarrow(const std::string& text) {
    return QString::fromLocal8Bit(text);
}
